/*
 * Implements the four store operations on a vital file found from the last four characters of
 * hostAppId. An operation reads the file, parses it into an AppTokenFixedBlob, works on one slot
 * or the id list, and writes the whole blob back if it changed. Saving and removing hold a
 * VitalFileLock from before the read until after the write; reading takes no lock and relies on
 * the file being replaced whole. Outcomes travel in the form's returnCode, and found tells an
 * empty file from a stored blob.
 */
#include "apptoken/tpmutilitycfgimpl.h"

#include "apptoken/tpmlogcontext.h"
#include "apptoken/vitalfilelock.h"
#include "runtime/apptokennames.h"
#include "runtime/replacefile.h"
#include "runtime/systempath.h"
#include "tpm/tpmcrypto.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Zol {
namespace VNIC {

using zrsrv::tpm::WipeBytes;

namespace {

const std::map<zrsrv::String, const char *> &VitalFilePathMap()
{
    static const std::map<zrsrv::String, const char *> map = {
        {zrsrv::String("00b5"), "/opt/zolrest/vital/"},
        {zrsrv::String("fea0"), "/opt/ylqdv/vital/"},
        {zrsrv::String("06f8"), "/opt/pevra/vital/"},
    };
    return map;
}

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

// The file a path names, links followed, so that replacing the content of
// a linked vital file keeps the link.
std::string ResolvedTarget(const std::string &path)
{
    // realpath with a null buffer returns malloc'd memory, hence the free below; when it fails,
    // the path is used as given.
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// An operation with nothing to do without a blob answers 0 then.
bool EndWithoutBlob(bool found, TPMResponseForm &form, const TPMLogContext &log)
{
    // True means the request is over. The code is 0, so a retrieval without a blob is told from a
    // real hit only by the form's found staying false.
    if (found)
        return false;
    form.returnCode = ZRSRV_RC_Success;
    log.Info("No Blob Found!");
    return true;
}

// A request's last step: its result in the form, and the line that says
// how it ended.
void Conclude(TPMResponseForm &form, const TPMLogContext &log, int rc, const char *failureLine)
{
    form.returnCode = rc;
    if (rc != ZRSRV_RC_Success)
        log.Error(failureLine);
    else
        log.Info("Success");
}

// The token cipher's request for one slot of the blob.
void PrepareCipher(EncryptDecryptResponseForm &cipher, const zrsrv::String &hostAppId, const AppTokenFixedBlob &blob,
                   const std::vector<uint8_t> &salt, const std::vector<uint8_t> &input, bool encrypt)
{
    cipher.hostAppId = hostAppId;
    cipher.aesKey = blob.GetAESKey();
    cipher.iv = blob.GetIV();
    cipher.salt = salt;
    cipher.input = input;
    cipher.encrypt = encrypt;
}

} // namespace

namespace {

// Another process kept the vital file locked past the wait: the blob is not
// read, changed and written in between its read and write.
bool EndForBusyVitalFile(const VitalFileLock &lock, TPMResponseForm &form, const TPMLogContext &log)
{
    if (!lock.Failed())
        return false;
    form.returnCode = ZRSRV_RC_Timeout;
    log.Error("TPM_VitalFileLockTimeout : another process keeps the vital file locked");
    return true;
}

} // namespace

// The blob may be used only when this returns true and found is set; true with found false is an
// empty vital file.
bool TPMUtilityCFGImpl::FetchForRequest(TPMResponseForm &form, const TPMLogContext &log, AppTokenFixedBlob &blob,
                                        bool &found)
{
    const int rc = FetchBlob(form.hostAppId, blob, found);
    if (rc == ZRSRV_RC_Success)
        return true;
    form.returnCode = rc;
    log.Error("FetchBlob failed");
    return false;
}

// Shared frame of the operations that need an existing blob: lock if writing, fetch, stop with
// code 0 if there is none, then run body. The body has to set form.returnCode itself on every
// path, because the form starts at -1 and nothing after the body changes it. A std::exception from
// body ends in the handler here.
template <typename Body>
void TPMUtilityCFGImpl::OnStoredBlob(TPMResponseForm &form, const TPMLogContext &log, bool writes, Body body)
{
    try {
        // The optional lives to the end of the try block, so a lock taken here is still held while
        // body writes the file.
        std::optional<VitalFileLock> lock;
        if (writes) {
            lock.emplace(VitalFilePathOf(form.hostAppId));
            if (EndForBusyVitalFile(*lock, form, log))
                return;
        }
        AppTokenFixedBlob blob;
        bool found = false;
        if (!FetchForRequest(form, log, blob, found))
            return;
        if (EndWithoutBlob(found, form, log))
            return;
        body(blob);
    } catch (const std::exception &e) {
        form.returnCode = ZRSRV_RC_ExceptionCaught;
        log.Error(GenericException(e));
    }
}

const char *VitalDirectoryFor(const zrsrv::String &hostAppId)
{
    const auto &map = VitalFilePathMap();
    // An id ending in 00b5 gets the first directory of the map. Ids with the same last four
    // characters therefore share one vital file.
    const auto found = map.find(hostAppId.Right(4));
    return found == map.end() ? nullptr : found->second;
}

std::string VitalFilePathOf(const zrsrv::String &hostAppId)
{
    const char *directory = VitalDirectoryFor(hostAppId);
    return directory ? zrsrv::SystemPath(std::string(directory) + APP_TOKEN_FILE.GetText()) : std::string();
}

// path is left as it was when no mapping exists; callers pass an empty string, which
// IsValidFilePath then refuses.
void TPMUtilityCFGImpl::GetVitalFilePath(const zrsrv::String &hostAppId, zrsrv::String &path)
{
    try {
        const std::string found = VitalFilePathOf(hostAppId);
        if (found.empty()) {
            TPMLogContext(TPM_UTILITY_CFG_IMPL_NAME, "GetVitalFilePath", hostAppId)
                .Error("Vital Path Mapping Not Found for hostApp");
            return;
        }
        path = zrsrv::String::Copy(found.c_str());
    } catch (const std::exception &e) {
        TPMLogContext(TPM_UTILITY_CFG_IMPL_NAME, "GetVitalFilePath", hostAppId).Error(GenericException(e));
    }
}

bool TPMUtilityCFGImpl::IsValidFilePath(const zrsrv::String &hostAppId, const zrsrv::String &path)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "IsValidFilePath", hostAppId);
    try {
        if (path.IsEmpty()) {
            log.Error("FilePath is empty");
            return false;
        }
        log.Info(std::string("File Path is: ") + path.GetText());
        struct stat info;
        // Tests only that something exists at the path. ReadVitalFile and WriteVitalFile both
        // refuse a missing file, so one has to be there, even if empty, before the first save.
        return stat(path.GetText(), &info) == 0;
    } catch (const std::exception &e) {
        log.Error(GenericException(e));
        return false;
    }
}

int TPMUtilityCFGImpl::ReadVitalFile(const zrsrv::String &hostAppId, std::vector<uint8_t> &bytes)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "ReadVitalFile", hostAppId);
    try {
        WipeBytes(bytes);
        zrsrv::String path;
        GetVitalFilePath(hostAppId, path);
        if (!IsValidFilePath(hostAppId, path)) {
            log.Error("TPM_InvalidVitalFilePath");
            return ZRSRV_RC_InvalidVitalFilePath;
        }
        // The e flag closes the descriptor on exec, so a child process does not inherit the vital
        // file.
        std::unique_ptr<FILE, FileCloser> file(std::fopen(path.GetText(), "rbe"));
        if (!file) {
            log.Error("TPM_VitalFileOpenFailed");
            return ZRSRV_RC_VitalFileOpenFailed;
        }
        long size = -1;
        if (std::fseek(file.get(), 0, SEEK_END) == 0)
            size = std::ftell(file.get());
        if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
            log.Error("Unable to Determine fileSize: TPM_VitalFileReadFailed");
            return ZRSRV_RC_VitalFileReadFailed;
        }
        // Anything past the parser's limit only has to show that the file
        // is too long.
        const size_t wanted =
            static_cast<size_t>(size) > NV_RECORD_BUFFER + 1 ? NV_RECORD_BUFFER + 1 : static_cast<size_t>(size);
        // A file of NV_RECORD_BUFFER + 500 bytes is read as NV_RECORD_BUFFER + 1: still too long
        // for the parser, but memory use stays bounded.
        bytes.resize(wanted);
        if (wanted > 0 && std::fread(bytes.data(), 1, wanted, file.get()) != wanted) {
            WipeBytes(bytes);
            log.Error("Read Blob Failed: TPM_VitalFileReadFailed");
            return ZRSRV_RC_VitalFileReadFailed;
        }
        return ZRSRV_RC_Success;
    } catch (...) {
        log.CaughtException("Unknown Exception ");
    }
    WipeBytes(bytes);
    return ZRSRV_RC_ExceptionCaught;
}

// found is set only together with code 0; on any other code it keeps the caller's value, so
// callers start it at false.
int TPMUtilityCFGImpl::FetchBlob(const zrsrv::String &hostAppId, AppTokenFixedBlob &blob, bool &found)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "FetchBlob", hostAppId);
    try {
        std::vector<uint8_t> bytes;
        const int rc = ReadVitalFile(hostAppId, bytes);
        if (rc != ZRSRV_RC_Success) {
            log.Error("ReadVitalFile Failed");
            return rc;
        }
        if (bytes.empty()) {
            found = false;
            return ZRSRV_RC_Success;
        }
        const bool parsed = blob.ParseFixedBlob(hostAppId, bytes);
        // Wiped before the result is looked at, so the failure path leaves no raw blob behind
        // either.
        WipeBytes(bytes);
        if (!parsed) {
            log.Error("TPM_ParseBlobError");
            return ZRSRV_RC_ParseNvBlobFailed;
        }
        found = true;
        return ZRSRV_RC_Success;
    } catch (const std::exception &e) {
        log.Error(GenericException(e));
        return ZRSRV_RC_ExceptionCaught;
    }
}

int TPMUtilityCFGImpl::WriteVitalFile(const zrsrv::String &hostAppId, const std::vector<uint8_t> &bytes)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "WriteVitalFile", hostAppId);
    try {
        zrsrv::String path;
        GetVitalFilePath(hostAppId, path);
        if (!IsValidFilePath(hostAppId, path)) {
            log.Error("TPM_InvalidVitalFilePath");
            return ZRSRV_RC_InvalidVitalFilePath;
        }
        // Replaced whole: the blob holds every token of the application,
        // so a write cut short must not leave it half old, half new.
        switch (ReplaceFileAtomically(ResolvedTarget(path.GetText()).c_str(), bytes.data(), bytes.size())) {
        case REPLACE_FILE_DONE:
            return ZRSRV_RC_Success;
        // Failing to create the new file and failing later get separate codes; the default branch
        // takes every other outcome, so an unknown one counts as a failed write.
        case REPLACE_FILE_NOT_CREATED:
            log.Error("TPM_VitalFileOpenFailed");
            return ZRSRV_RC_VitalFileOpenFailed;
        default:
            log.Error("ZRSRV_RC_VitalFileWriteFailed");
            return ZRSRV_RC_VitalFileWriteFailed;
        }
    } catch (...) {
        log.CaughtException();
    }
    return ZRSRV_RC_ExceptionCaught;
}

// Runs fetch, blob creation if needed, encryption, slot update and write in that order. The vital
// file is changed only by the last step, so a failure before it leaves the stored tokens as they
// were. It does not go through OnStoredBlob, because a missing blob is not the end here but the
// start of a new one.
void TPMUtilityCFGImpl::SaveAppToken(SaveAppTokenRespForm &form)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "SaveAppToken", form.hostAppId);
    try {
        // Held until the function returns. Without it two saves could both read the same blob, one
        // add token A and the other token B, and the later write would drop the earlier token.
        const VitalFileLock lock(VitalFilePathOf(form.hostAppId));
        if (EndForBusyVitalFile(lock, form, log))
            return;
        AppTokenFixedBlob blob;
        bool found = false;
        if (!FetchForRequest(form, log, blob, found))
            return;
        if (!found) {
            // The first token of an application makes its blob: IV and key
            // material come from the TPM, once, and never change after.
            ConnectTPM(form.hostAppId);
            std::vector<uint8_t> iv = Tpm().GetRandom(AppTokenFixedBlob::IV_SIZE);
            std::vector<uint8_t> key = Tpm().GetRandom(AppTokenFixedBlob::KEY_SIZE);
            DisconnectTPM(form.hostAppId);
            const bool initialised = blob.Initialize(form.hostAppId, iv, key);
            // Initialize has been given the key by now, so the local copy goes whether or not it
            // succeeded; the IV is no secret.
            WipeBytes(key);
            if (!initialised) {
                form.returnCode = ZRSRV_RC_GeneralFailure;
                log.Error("Init Blob Initialize Failed");
                return;
            }
        }
        // A token that a retrieval would refuse is refused here already,
        // so nothing is stored that could never be read back.
        if (form.appToken.size() == AppTokenFixedBlob::TOKEN_SIZE && !IsHexAppToken(form.appToken)) {
            form.returnCode = ZRSRV_RC_InvalidData;
            log.Error("TPM_InvalidData : AppToken is not 32 hexadecimal characters");
            return;
        }
        EncryptDecryptResponseForm cipher;
        PrepareCipher(cipher, form.hostAppId, blob, form.salt, form.appToken, true);
        EncryptDecrypt(cipher);
        if (cipher.returnCode != ZRSRV_RC_Success) {
            form.returnCode = ZRSRV_RC_EncryptDecryptFailed;
            log.Error("TPM_EncryptDecryptFailed");
            return;
        }
        int rc = blob.SetAppToken(form.hostAppId, cipher.output);
        if (rc != ZRSRV_RC_Success) {
            form.returnCode = rc;
            log.Error("SetAppToken Failed");
            return;
        }
        Conclude(form, log, WriteVitalFile(form.hostAppId, blob.GetBytes()), "WriteVitalFile Failed");
    } catch (...) {
        // An exception while the random bytes are fetched would leave the TPM connected, so it is
        // closed here; in the other cases DisconnectTPM only logs a warning.
        DisconnectTPM(form.hostAppId);
        form.returnCode = ZRSRV_RC_ExceptionCaught;
        log.CaughtException();
    }
}

// Three outcomes are open to the caller: code 0 with found true and the token, code 0 with found
// false when no blob is stored, and a non-zero code. A wrong salt or another machine's UUID shows
// up as ZRSRV_RC_EncryptDecryptFailed, since the decrypted bytes are then not hexadecimal.
void TPMUtilityCFGImpl::RetrieveAppToken(RetrieveAppTokenRespForm &form)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "RetrieveAppToken", form.hostAppId);
    OnStoredBlob(form, log, false, [&](const AppTokenFixedBlob &blob) {
        std::vector<uint8_t> encrypted;
        int rc = blob.GetAppToken(form.hostAppId, encrypted);
        if (rc != ZRSRV_RC_Success) {
            form.returnCode = rc;
            log.Error("GetAppToken Failed!");
            return;
        }
        EncryptDecryptResponseForm cipher;
        PrepareCipher(cipher, form.hostAppId, blob, form.salt, encrypted, false);
        EncryptDecrypt(cipher);
        if (cipher.returnCode != ZRSRV_RC_Success) {
            form.found = false;
            form.returnCode = ZRSRV_RC_EncryptDecryptFailed;
            log.Error("EncryptDecrypt Failed!");
            return;
        }
        form.appToken = cipher.output;
        form.found = true;
        form.returnCode = ZRSRV_RC_Success;
        log.Info("Success");
    });
}

void TPMUtilityCFGImpl::RemoveAppToken(RemoveAppTokenRespForm &form)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "RemoveAppToken", form.hostAppId);
    OnStoredBlob(form, log, true, [&](AppTokenFixedBlob &blob) {
        // An id without a slot is a success and skips the write, so a repeated removal leaves the
        // file untouched.
        if (!blob.IsAppIdPresent(form.hostAppId)) {
            form.returnCode = ZRSRV_RC_Success;
            log.Info("App Id not present in Blob");
            return;
        }
        // The blob stays, with its IV and key, even when no slot is left.
        blob.ClearAppToken(form.hostAppId);
        Conclude(form, log, WriteVitalFile(form.hostAppId, blob.GetBytes()), "WriteVitalFile failed");
    });
}

void TPMUtilityCFGImpl::GetAppIdsInBlob(TPMResponseForm &form, std::vector<zrsrv::String> &ids)
{
    const TPMLogContext log(TPM_UTILITY_CFG_IMPL_NAME, "GetAppIdsInBlob", form.hostAppId);
    OnStoredBlob(form, log, false, [&](const AppTokenFixedBlob &blob) {
        // No token is decrypted here, so the request needs no salt.
        Conclude(form, log, blob.GetAppIdsInBlob(form.hostAppId, ids), "GetAppIdsInBlob failed!");
    });
}

} // namespace VNIC
} // namespace Zol
