#pragma once
// An in-process TPM behind the TPM layer, for what a software TPM cannot be
// made to do: answer a handle list in small pages, fail one command with a
// chosen response code, hand back a signature of another scheme, or lose
// its connection. It is a transmission interface of its own, installed with
// zrsrv::tpm::SetTctiProvider, so every command still travels through the
// stack's marshalling and the layer's response handling.
//
//   faketpm::FakeTpm tpm;              // installed until it goes
//   tpm.failures[TPM2_CC_Hash] = 0x101;
//   ... code under test ...
//   EXPECT_EQ(tpm.Count(TPM2_CC_Sign), 0);
#include "tpm/tpmtbsdevice.h"

#include <tss2/tss2_mu.h>
#include <tss2/tss2_tcti.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace faketpm {

class FakeTpm {
public:
    // Commands answered with this response code instead of their result.
    std::map<uint32_t, TSS2_RC> failures;
    // Commands answered with TPM_RC_RETRY this many times before they run.
    std::map<uint32_t, int> retries;
    // FlushContext of these handles fails with the code.
    std::map<uint32_t, TSS2_RC> flushFailures;
    // The loaded transient objects, listed by GetCapability in order, at
    // most pageSize per answer (moreData when more follow).
    std::vector<uint32_t> transientHandles;
    uint32_t pageSize = 3;
    // Answer every GetCapability with another capability than asked.
    bool wrongCapability = false;
    // Sign answers an ECDSA signature instead of an RSASSA one.
    bool ecdsaSignature = false;
    // Sign answers an RSASSA signature holding no bytes.
    bool emptySignature = false;
    // Every transmission fails as a broken connection would.
    bool disconnected = false;
    // Opening the interface fails (no TPM device).
    bool absent = false;
    // Random bytes count up from here; at most randomChunk per answer.
    uint8_t nextRandom = 0x10;
    uint16_t randomChunk = 64;

    // What the TPM was asked.
    std::vector<uint32_t> commands;
    std::vector<uint32_t> flushed;
    std::vector<std::pair<uint32_t, uint32_t>> capabilityRequests; // property, count
    int opened = 0;
    int closed = 0;

    FakeTpm()
    {
        m_provider.open = &FakeTpm::Open;
        m_provider.close = &FakeTpm::Close;
        m_provider.user = this;
        zrsrv::tpm::SetTctiProvider(&m_provider);
    }
    ~FakeTpm() { zrsrv::tpm::SetTctiProvider(nullptr); }
    FakeTpm(const FakeTpm &) = delete;
    FakeTpm &operator=(const FakeTpm &) = delete;

    int Count(uint32_t commandCode) const
    {
        return static_cast<int>(std::count(commands.begin(), commands.end(), commandCode));
    }

    // The 256 signature bytes that Sign answers: 0x00, 0x01, ... 0xFF.
    static std::vector<uint8_t> SignatureBytes()
    {
        std::vector<uint8_t> bytes(256);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i);
        return bytes;
    }

private:
    struct Context {
        TSS2_TCTI_CONTEXT_COMMON_V2 common;
        FakeTpm *tpm;
        std::vector<uint8_t> response;
    };

    typedef std::vector<uint8_t> Bytes;

    static TSS2_TCTI_CONTEXT *Open(const std::string &, void *user)
    {
        FakeTpm *tpm = static_cast<FakeTpm *>(user);
        if (tpm->absent)
            return nullptr;
        Context *context = new Context();
        std::memset(&context->common, 0, sizeof(context->common));
        context->common.v1.magic = 0xFA4E7F3Du;
        context->common.v1.version = 2;
        context->common.v1.transmit = &FakeTpm::Transmit;
        context->common.v1.receive = &FakeTpm::Receive;
        context->common.v1.finalize = nullptr;
        context->tpm = tpm;
        ++tpm->opened;
        return reinterpret_cast<TSS2_TCTI_CONTEXT *>(context);
    }

    static void Close(TSS2_TCTI_CONTEXT *tcti, void *user)
    {
        ++static_cast<FakeTpm *>(user)->closed;
        delete reinterpret_cast<Context *>(tcti);
    }

    static TSS2_RC Transmit(TSS2_TCTI_CONTEXT *tcti, size_t size, const uint8_t *command)
    {
        Context *context = reinterpret_cast<Context *>(tcti);
        if (context->tpm->disconnected)
            return TSS2_TCTI_RC_IO_ERROR;
        context->response = context->tpm->Answer(Bytes(command, command + size));
        return TSS2_RC_SUCCESS;
    }

    static TSS2_RC Receive(TSS2_TCTI_CONTEXT *tcti, size_t *size, uint8_t *response, int32_t)
    {
        Context *context = reinterpret_cast<Context *>(tcti);
        if (context->tpm->disconnected)
            return TSS2_TCTI_RC_IO_ERROR;
        if (!response) {
            *size = context->response.size();
            return TSS2_RC_SUCCESS;
        }
        if (*size < context->response.size())
            return TSS2_TCTI_RC_INSUFFICIENT_BUFFER;
        std::copy(context->response.begin(), context->response.end(), response);
        *size = context->response.size();
        return TSS2_RC_SUCCESS;
    }

    static int HandleCount(uint32_t cc)
    {
        switch (cc) {
        case TPM2_CC_ReadPublic:
        case TPM2_CC_Sign:
        case TPM2_CC_VerifySignature:
        case TPM2_CC_DictionaryAttackLockReset:
            return 1;
        default:
            return 0;
        }
    }

    static Bytes Header(TPM2_ST tag, TSS2_RC rc)
    {
        Bytes out(10);
        size_t at = 0;
        Tss2_MU_UINT16_Marshal(tag, out.data(), out.size(), &at);
        Tss2_MU_UINT32_Marshal(10, out.data(), out.size(), &at);
        Tss2_MU_UINT32_Marshal(rc, out.data(), out.size(), &at);
        return out;
    }

    template <typename T, typename Marshal> static void Put(Bytes &out, const T &value, Marshal marshal)
    {
        uint8_t buffer[sizeof(T) + 64];
        size_t at = 0;
        marshal(&value, buffer, sizeof(buffer), &at);
        out.insert(out.end(), buffer, buffer + at);
    }

    static void PutU32(Bytes &out, uint32_t value)
    {
        uint8_t buffer[4];
        size_t at = 0;
        Tss2_MU_UINT32_Marshal(value, buffer, sizeof(buffer), &at);
        out.insert(out.end(), buffer, buffer + 4);
    }

    Bytes Answer(const Bytes &command)
    {
        size_t at = 0;
        UINT16 tag = 0;
        UINT32 size = 0, cc = 0;
        Tss2_MU_UINT16_Unmarshal(command.data(), command.size(), &at, &tag);
        Tss2_MU_UINT32_Unmarshal(command.data(), command.size(), &at, &size);
        Tss2_MU_UINT32_Unmarshal(command.data(), command.size(), &at, &cc);
        commands.push_back(cc);
        at += 4 * static_cast<size_t>(HandleCount(cc));
        int sessions = 0;
        if (tag == TPM2_ST_SESSIONS) {
            UINT32 authSize = 0;
            Tss2_MU_UINT32_Unmarshal(command.data(), command.size(), &at, &authSize);
            const size_t end = at + authSize;
            while (at < end) {
                TPMS_AUTH_COMMAND auth;
                if (Tss2_MU_TPMS_AUTH_COMMAND_Unmarshal(command.data(), end, &at, &auth) != 0)
                    break;
                ++sessions;
            }
            at = end;
        }
        auto retry = retries.find(cc);
        if (retry != retries.end() && retry->second > 0) {
            --retry->second;
            return Header(TPM2_ST_NO_SESSIONS, TPM2_RC_RETRY);
        }
        const auto failure = failures.find(cc);
        if (failure != failures.end())
            return Header(TPM2_ST_NO_SESSIONS, failure->second);

        Bytes params;
        TSS2_RC rc = TSS2_RC_SUCCESS;
        const uint8_t *p = command.data();
        const size_t n = command.size();
        switch (cc) {
        case TPM2_CC_GetRandom: {
            UINT16 wanted = 0;
            Tss2_MU_UINT16_Unmarshal(p, n, &at, &wanted);
            TPM2B_DIGEST random;
            std::memset(&random, 0, sizeof(random));
            random.size = std::min<UINT16>({wanted, randomChunk, static_cast<UINT16>(sizeof(random.buffer))});
            for (UINT16 i = 0; i < random.size; ++i)
                random.buffer[i] = nextRandom++;
            Put(params, random, Tss2_MU_TPM2B_DIGEST_Marshal);
            break;
        }
        case TPM2_CC_GetCapability: {
            UINT32 capability = 0, property = 0, count = 0;
            Tss2_MU_UINT32_Unmarshal(p, n, &at, &capability);
            Tss2_MU_UINT32_Unmarshal(p, n, &at, &property);
            Tss2_MU_UINT32_Unmarshal(p, n, &at, &count);
            capabilityRequests.emplace_back(property, count);
            TPMS_CAPABILITY_DATA data;
            std::memset(&data, 0, sizeof(data));
            BYTE more = 0;
            if (wrongCapability) {
                data.capability = TPM2_CAP_ALGS;
            } else {
                data.capability = TPM2_CAP_HANDLES;
                std::vector<uint32_t> listed;
                for (uint32_t handle : transientHandles)
                    if (handle >= property)
                        listed.push_back(handle);
                const uint32_t shown = std::min<uint32_t>({pageSize, count, static_cast<uint32_t>(listed.size())});
                for (uint32_t i = 0; i < shown; ++i)
                    data.data.handles.handle[i] = listed[i];
                data.data.handles.count = shown;
                more = listed.size() > shown ? 1 : 0;
            }
            params.push_back(more);
            Put(params, data, Tss2_MU_TPMS_CAPABILITY_DATA_Marshal);
            break;
        }
        case TPM2_CC_FlushContext: {
            UINT32 handle = 0;
            Tss2_MU_UINT32_Unmarshal(p, n, &at, &handle);
            const auto refused = flushFailures.find(handle);
            if (refused != flushFailures.end())
                return Header(TPM2_ST_NO_SESSIONS, refused->second);
            const auto loaded = std::find(transientHandles.begin(), transientHandles.end(), handle);
            if (loaded == transientHandles.end())
                return Header(TPM2_ST_NO_SESSIONS, TPM2_RC_HANDLE | TPM2_RC_P | TPM2_RC_1);
            transientHandles.erase(loaded);
            flushed.push_back(handle);
            break;
        }
        case TPM2_CC_DictionaryAttackLockReset:
            break;
        case TPM2_CC_Hash: {
            TPM2B_DIGEST digest;
            std::memset(&digest, 0, sizeof(digest));
            digest.size = 48;
            std::memset(digest.buffer, 0xD1, 48);
            TPMT_TK_HASHCHECK ticket;
            std::memset(&ticket, 0, sizeof(ticket));
            ticket.tag = TPM2_ST_HASHCHECK;
            ticket.hierarchy = TPM2_RH_OWNER;
            ticket.digest.size = 48;
            std::memset(ticket.digest.buffer, 0x7C, 48);
            Put(params, digest, Tss2_MU_TPM2B_DIGEST_Marshal);
            Put(params, ticket, Tss2_MU_TPMT_TK_HASHCHECK_Marshal);
            break;
        }
        case TPM2_CC_ReadPublic: {
            TPM2B_PUBLIC pub;
            std::memset(&pub, 0, sizeof(pub));
            pub.publicArea.type = TPM2_ALG_RSA;
            pub.publicArea.nameAlg = TPM2_ALG_SHA256;
            pub.publicArea.parameters.rsaDetail.symmetric.algorithm = TPM2_ALG_NULL;
            pub.publicArea.parameters.rsaDetail.scheme.scheme = TPM2_ALG_RSASSA;
            pub.publicArea.parameters.rsaDetail.scheme.details.rsassa.hashAlg = TPM2_ALG_SHA384;
            pub.publicArea.parameters.rsaDetail.keyBits = 2048;
            pub.publicArea.unique.rsa.size = 256;
            TPM2B_NAME name;
            std::memset(&name, 0, sizeof(name));
            name.size = 34;
            Put(params, pub, Tss2_MU_TPM2B_PUBLIC_Marshal);
            Put(params, name, Tss2_MU_TPM2B_NAME_Marshal);
            Put(params, name, Tss2_MU_TPM2B_NAME_Marshal);
            break;
        }
        case TPM2_CC_Sign: {
            TPMT_SIGNATURE signature;
            std::memset(&signature, 0, sizeof(signature));
            if (ecdsaSignature) {
                signature.sigAlg = TPM2_ALG_ECDSA;
                signature.signature.ecdsa.hash = TPM2_ALG_SHA384;
                signature.signature.ecdsa.signatureR.size = 32;
                signature.signature.ecdsa.signatureS.size = 32;
            } else {
                signature.sigAlg = TPM2_ALG_RSASSA;
                signature.signature.rsassa.hash = TPM2_ALG_SHA384;
                const Bytes bytes = emptySignature ? Bytes() : SignatureBytes();
                signature.signature.rsassa.sig.size = static_cast<UINT16>(bytes.size());
                std::copy(bytes.begin(), bytes.end(), signature.signature.rsassa.sig.buffer);
            }
            Put(params, signature, Tss2_MU_TPMT_SIGNATURE_Marshal);
            break;
        }
        case TPM2_CC_VerifySignature: {
            TPMT_TK_VERIFIED ticket;
            std::memset(&ticket, 0, sizeof(ticket));
            ticket.tag = TPM2_ST_VERIFIED;
            ticket.hierarchy = TPM2_RH_OWNER;
            Put(params, ticket, Tss2_MU_TPMT_TK_VERIFIED_Marshal);
            break;
        }
        default:
            rc = TPM2_RC_COMMAND_CODE;
        }
        if (rc != TSS2_RC_SUCCESS)
            return Header(TPM2_ST_NO_SESSIONS, rc);

        Bytes out = Header(sessions ? TPM2_ST_SESSIONS : TPM2_ST_NO_SESSIONS, TSS2_RC_SUCCESS);
        if (sessions)
            PutU32(out, static_cast<uint32_t>(params.size()));
        out.insert(out.end(), params.begin(), params.end());
        for (int i = 0; i < sessions; ++i) {
            // An empty nonce, continueSession, an empty HMAC: a password
            // session's answer.
            out.insert(out.end(), {0, 0, TPMA_SESSION_CONTINUESESSION, 0, 0});
        }
        size_t sizeAt = 2;
        Tss2_MU_UINT32_Marshal(static_cast<UINT32>(out.size()), out.data(), out.size(), &sizeAt);
        return out;
    }

    zrsrv::tpm::TctiProvider m_provider;
};

} // namespace faketpm
