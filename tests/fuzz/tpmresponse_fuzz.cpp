// The TPM's answers are outside input too: a signing request and a
// recovery run against a TPM whose every answer comes from the fuzzer.
// The input is a series of answers, each a 16-bit big-endian length and
// that many bytes; once they are used up the connection breaks. Whatever
// the answers, both operations must end, with a code, and let the TPM go.
#include "apptoken/tpmutilitycfgimpl.h"
#include "runtime/clock.h"
#include "tpm/tpmtbsdevice.h"

#include <tss2/tss2_tcti.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Answers {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    int open = 0;
};

struct Context {
    TSS2_TCTI_CONTEXT_COMMON_V2 common;
    Answers *answers;
    std::vector<uint8_t> pending;
};

TSS2_RC Transmit(TSS2_TCTI_CONTEXT *tcti, size_t, const uint8_t *)
{
    Context *context = reinterpret_cast<Context *>(tcti);
    Answers &answers = *context->answers;
    if (answers.size - answers.at < 2)
        return TSS2_TCTI_RC_IO_ERROR;
    const size_t length = size_t(answers.data[answers.at]) << 8 | answers.data[answers.at + 1];
    answers.at += 2;
    const size_t taken = length < answers.size - answers.at ? length : answers.size - answers.at;
    context->pending.assign(answers.data + answers.at, answers.data + answers.at + taken);
    answers.at += taken;
    return TSS2_RC_SUCCESS;
}

TSS2_RC Receive(TSS2_TCTI_CONTEXT *tcti, size_t *size, uint8_t *response, int32_t)
{
    Context *context = reinterpret_cast<Context *>(tcti);
    if (!response) {
        *size = context->pending.size();
        return TSS2_RC_SUCCESS;
    }
    if (*size < context->pending.size())
        return TSS2_TCTI_RC_INSUFFICIENT_BUFFER;
    if (!context->pending.empty())
        std::memcpy(response, context->pending.data(), context->pending.size());
    *size = context->pending.size();
    return TSS2_RC_SUCCESS;
}

TSS2_TCTI_CONTEXT *Open(const std::string &, void *user)
{
    Context *context = new Context();
    std::memset(&context->common, 0, sizeof(context->common));
    context->common.v1.version = 2;
    context->common.v1.transmit = &Transmit;
    context->common.v1.receive = &Receive;
    context->answers = static_cast<Answers *>(user);
    ++context->answers->open;
    return reinterpret_cast<TSS2_TCTI_CONTEXT *>(context);
}

void Close(TSS2_TCTI_CONTEXT *tcti, void *user)
{
    --static_cast<Answers *>(user)->open;
    delete reinterpret_cast<Context *>(tcti);
}

int64_t NoTime()
{
    return 0;
}

void NoSleep(int64_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zrsrv::Clock::SetFunctions(NoTime, NoSleep);
    Answers answers;
    answers.data = data;
    answers.size = size;
    const zrsrv::tpm::TctiProvider provider = {&Open, &Close, &answers};
    zrsrv::tpm::SetTctiProvider(&provider);

    const zrsrv::String id("cb23e38c-431e-4d06-b0b5-e718bb3206f8");
    {
        Zol::VNIC::SignResponseForm form;
        form.hostAppId = id;
        form.data.assign(32, 0x41);
        Zol::VNIC::TPMUtilityCFGImpl().Sign(form);
        if (form.returnCode == 0 && form.isSigned && form.signature.empty())
            std::abort(); // signed, yet no signature
    }
    {
        Zol::VNIC::TPMUtilityCFGImpl utility;
        if (utility.ConnectTPM(id)) {
            utility.RecoverTPM(id);
            utility.DisconnectTPM(id);
        }
    }
    if (answers.open != 0)
        std::abort(); // a connection left open

    zrsrv::tpm::SetTctiProvider(nullptr);
    zrsrv::Clock::SetFunctions(nullptr, nullptr);
    return 0;
}
