#pragma once
// The app-token store over vital files: each host application keeps its
// blob (AppTokenFixedBlob) in "AppToken.dat" of its own vital directory,
// chosen by the last four characters of its id. The store never creates a
// vital file; it reads one that exists and replaces its content whole
// (write beside it, sync, rename), under a lock that serialises updates
// between processes.
#include "apptoken/apptokenfixedblob.h"
#include "apptoken/tpmutility.h"

#include <string>
#include <vector>

namespace Zol {
namespace VNIC {

class TPMLogContext;

class TPMUtilityCFGImpl : public TPMUtility {
public:
    TPMUtilityCFGImpl() = default;
    ~TPMUtilityCFGImpl() override = default;

    void SaveAppToken(SaveAppTokenRespForm &form) override;
    void RetrieveAppToken(RetrieveAppTokenRespForm &form) override;
    void RemoveAppToken(RemoveAppTokenRespForm &form) override;
    void GetAppIdsInBlob(TPMResponseForm &form, std::vector<zrsrv::String> &ids) override;

    // The vital file of the application (under the root prefix); the path
    // is left as it was for an id whose last four characters are not
    // mapped.
    void GetVitalFilePath(const zrsrv::String &hostAppId, zrsrv::String &path);
    bool IsValidFilePath(const zrsrv::String &hostAppId, const zrsrv::String &path);
    // 0, -56 (no such file), -57, -59 or -35. At most NV_RECORD_BUFFER + 1
    // bytes are read: a longer file is refused by the parse all the same.
    int ReadVitalFile(const zrsrv::String &hostAppId, std::vector<uint8_t> &bytes);
    // found false and 0 for an empty file; -42 for bytes that are no blob.
    int FetchBlob(const zrsrv::String &hostAppId, AppTokenFixedBlob &blob, bool &found);
    // Replaces the existing file's content atomically, mode 0600: 0, -56,
    // -58, -59 or -35.
    int WriteVitalFile(const zrsrv::String &hostAppId, const std::vector<uint8_t> &bytes);

private:
    // FetchBlob for a store request: false when it failed, with its code in
    // the form and the request's error line written.
    bool FetchForRequest(TPMResponseForm &form, const TPMLogContext &log, AppTokenFixedBlob &blob, bool &found);
    // A request on the stored blob: the vital file locked first when the
    // request writes it, the blob fetched, the request ended with success
    // when there is none, else body(blob); a std::exception thrown on the
    // way is the request's failure.
    template <typename Body>
    void OnStoredBlob(TPMResponseForm &form, const TPMLogContext &log, bool writes, Body body);
};

// The vital directories by the last four characters of a host application
// id: "00b5" the controller REST tool, "fea0" the agentless management
// service, "06f8" this agent.
const char *VitalDirectoryFor(const zrsrv::String &hostAppId);
// Its "AppToken.dat" under the root prefix; empty for an unmapped id.
std::string VitalFilePathOf(const zrsrv::String &hostAppId);

} // namespace VNIC
} // namespace Zol
