/*
 * Drives the free functions of the token store from end to end, over a vital file in the test's
 * own root and a fake TPM. A save puts the encrypted token in the vital file its id maps to, and
 * the later calls read that file again, so the file is what links one call to the next. The file
 * has to exist before the first save, which is why most tests create it first. Other tests capture
 * the debug log around a call and compare its lines in order, which pins down the path a call
 * takes through the layers.
 */
#include "apptoken/apptokenstore.h"

#include "apptoken_testsupport.h"
#include "faketpm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace apptokentest;

// Turns the ids into standard strings so that a whole list, order included, can be compared at
// once.
std::vector<std::string> Texts(const std::vector<zrsrv::String> &ids)
{
    std::vector<std::string> texts;
    for (const zrsrv::String &id : ids)
        texts.push_back(id.GetText());
    return texts;
}

// Each test gets a fresh fake TPM, from which the first save into an empty vital file draws its IV
// and key.
class AppTokenEntryPoints : public AppTokenRootTest {
protected:
    std::string LogPath() const { return m_root + "/debug.log"; }
    faketpm::FakeTpm m_tpm;
};

TEST_F(AppTokenEntryPoints, TokensRoundTripThroughTheEntryPoints)
{
    CreateVitalFile(AgentVitalFile());
    const zrsrv::String id(kAgentId), other(kOtherAgentId), salt(kSalt);
    ASSERT_EQ(Zol::VNIC::SaveAppToken(id, zrsrv::String(kTokenA), salt, zrsrv::String()), 0);
    // Both ids map to the same vital file, so this save adds a second slot to the blob the first
    // one made. The owner auth is empty in one call and set in the other, and both succeed.
    ASSERT_EQ(Zol::VNIC::SaveAppToken(other, zrsrv::String(kTokenB), salt, zrsrv::String("owner")), 0);

    zrsrv::String token;
    ASSERT_EQ(Zol::VNIC::RetrieveAppToken(id, salt, token), 0);
    EXPECT_STREQ(token.GetText(), kTokenA);
    std::vector<zrsrv::String> ids;
    // The id passed in selects the vital file; the answer names every id held there, in slot
    // order.
    ASSERT_EQ(Zol::VNIC::GetAppIdsInTPM(id, ids), 0);
    EXPECT_EQ(Texts(ids), (std::vector<std::string>{kAgentId, kOtherAgentId}));

    ASSERT_EQ(Zol::VNIC::RemoveAppTokenTPM(id), 0);
    // Starts as the opposite of the expected answer, so a call that left it unset would be
    // noticed.
    bool exists = true;
    ASSERT_EQ(Zol::VNIC::AppIdExistsInTPM(id, exists), 0);
    EXPECT_FALSE(exists);
    ASSERT_EQ(Zol::VNIC::AppIdExistsInTPM(other, exists), 0);
    EXPECT_TRUE(exists);
    // The variable still holds the token read above, so finding it empty shows that a failed
    // retrieve clears it.
    EXPECT_EQ(Zol::VNIC::RetrieveAppToken(id, salt, token), ZRSRV_RC_AppIdNotFoundInBlob);
    EXPECT_TRUE(token.IsEmpty());
}

TEST_F(AppTokenEntryPoints, AppIdExistsInTPMByTheStateOfTheIdsOwnFile)
{
    struct Case {
        const char *name;
        const char *id;
        bool createFile;
        bool saveOther, saveSelf;
        int code;
        bool exists;
    };
    // Skips the first character of a 36-character id. The string is a named variable because the
    // table keeps a pointer into it.
    const std::string id35(kAgentId + 1);
    // A missing file and an empty one differ: the first is an invalid path, the second is a
    // success with the answer no.
    const Case cases[] = {
        {"id of 35 characters", id35.c_str(), true, false, false, ZRSRV_RC_InvalidParameter, false},
        {"vital file missing", kAgentId, false, false, false, ZRSRV_RC_InvalidVitalFilePath, false},
        {"vital file empty", kAgentId, true, false, false, 0, false},
        {"only another id held", kAgentId, true, true, false, 0, false},
        {"id held", kAgentId, true, true, true, 0, true},
        {"unmapped id", kUnmappedId, true, false, false, ZRSRV_RC_InvalidVitalFilePath, false},
    };
    for (const Case &c : cases) {
        // Every row starts without a vital file, so no token saved for an earlier row can answer
        // for this one. A failing unlink just means there was none.
        unlink(AgentVitalFile().c_str());
        if (c.createFile)
            CreateVitalFile(AgentVitalFile());
        if (c.saveOther) {
            ASSERT_EQ(Zol::VNIC::SaveAppToken(zrsrv::String(kOtherAgentId), zrsrv::String(kTokenB),
                                              zrsrv::String(kSalt), zrsrv::String()),
                      0);
        }
        if (c.saveSelf) {
            ASSERT_EQ(Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kTokenA), zrsrv::String(kSalt),
                                              zrsrv::String()),
                      0);
        }
        // Capture starts after the saves, whose own lines would otherwise mix with those of the
        // call under test.
        DebugLogCapture log(LogPath());
        // Preset to the wrong answer, so the check below passes when the call has written the
        // value itself.
        bool exists = !c.exists;
        EXPECT_EQ(Zol::VNIC::AppIdExistsInTPM(zrsrv::String(c.id), exists), c.code) << c.name;
        // For an id of the wrong length just the return code is checked, and below that the
        // refusal comes before any file is read.
        if (c.code != ZRSRV_RC_InvalidParameter) {
            EXPECT_EQ(exists, c.exists) << c.name;
        }
        log.Stop();
        if (c.code == ZRSRV_RC_InvalidParameter) {
            EXPECT_EQ(log.Text().find("ReadVitalFile"), std::string::npos) << c.name << ": no file is read";
        }
        // Takes the log away so that the next row searches its own lines alone.
        unlink(LogPath().c_str());
    }
}

TEST_F(AppTokenEntryPoints, FailuresLeaveNoPartResultBehind)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(
        Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kTokenA), zrsrv::String(kSalt), zrsrv::String()),
        0);
    zrsrv::String token("left over");
    EXPECT_EQ(Zol::VNIC::RetrieveAppToken(zrsrv::String(kAgentId), zrsrv::String("wrong salt"), token),
              ZRSRV_RC_EncryptDecryptFailed);
    EXPECT_TRUE(token.IsEmpty());

    // 800 bytes lies between the 770 of a record and the accepted limit of 1024, so it is the
    // content that fails to parse and not the size.
    CreateVitalFile(AgentVitalFile(), Bytes(800, 'x'));
    std::vector<zrsrv::String> ids = {zrsrv::String("left over")};
    EXPECT_EQ(Zol::VNIC::GetAppIdsInTPM(zrsrv::String(kAgentId), ids), ZRSRV_RC_ParseNvBlobFailed);
    EXPECT_TRUE(ids.empty());
}

// The lines of one first save, in order, as the store writes them; no
// token and no salt among them.
TEST_F(AppTokenEntryPoints, SaveWritesItsTpmLogLines)
{
    CreateVitalFile(AgentVitalFile());
    DebugLogCapture log(LogPath());
    ASSERT_EQ(
        Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kTokenA), zrsrv::String(kSalt), zrsrv::String()),
        0);
    log.Stop();
    const std::string id = " : hostAppId:\"XX06f8\", ";
    // Builds one expected entry: "VNIC::SaveAppToken" with "Start" gives TPMLOG VNIC::SaveAppToken
    // : hostAppId:"XX06f8", InfoMessage:"Start".
    const auto info = [&](const char *where, const std::string &message) {
        return std::string("TPMLOG ") + where + id + "InfoMessage:\"" + message + "\"";
    };
    const std::string path = "File Path is: " + AgentVitalFile();
    // The path is logged twice, before the blob is read and again before it is written. The
    // semaphore lines between them appear because the vital file is empty and new key material is
    // needed; the TPM is released before the token is encrypted.
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{
                  info("VNIC::SaveAppToken", "Start"),
                  info("TPMUtilityCFGImpl::IsValidFilePath", path),
                  info("TPMUtility::ConnectTPM", "Semaphore object is not implemented for VMWare"),
                  info("TPMUtility::ConnectTPM", "Semaphore lock operation is not implemented for VMWare"),
                  info("TPMUtility::ConnectTPM", "Semaphore object grabbed successfully."),
                  info("TPMUtility::DisconnectTPM", "ReleaseSignal is not implemented for VMWare"),
                  info("TPMUtility::DisconnectTPM", "Semaphore object released successfully."),
                  info("TPMUtility::EncryptDecrypt", "Success"),
                  info("TPMUtilityCFGImpl::IsValidFilePath", path),
                  info("TPMUtilityCFGImpl::SaveAppToken", "Success"),
                  info("VNIC::SaveAppToken", "End"),
              }));
    // The request handler's lines carry another prefix and are asked for by it. They show the last
    // four characters of the id without the XX, and notset because the owner auth is empty.
    EXPECT_EQ(log.Entries("TPMRequestHandler::SaveAppToken "),
              (std::vector<std::string>{"TPMRequestHandler::SaveAppToken notset ownerauth for hostAppId:06f8; create "
                                        "path requires owner auth for TPM_NVDefineSpace"}));
    const std::string text = log.Text();
    EXPECT_EQ(text.find(kTokenA), std::string::npos);
    EXPECT_EQ(text.find(kSalt), std::string::npos);
    EXPECT_EQ(text.find(kAgentId), std::string::npos) << "only the last four characters of the id";
}

TEST_F(AppTokenEntryPoints, FailedSaveWritesTheStoreCodeAndTheLinesOnTheWay)
{
    // No vital file is created here, so the save fails while reading the blob, before the TPM is
    // reached: no ConnectTPM line is expected.
    DebugLogCapture log(LogPath());
    EXPECT_EQ(Zol::VNIC::SaveAppToken(zrsrv::String(kAgentId), zrsrv::String(kTokenA), zrsrv::String(kSalt),
                                      zrsrv::String("owner")),
              ZRSRV_RC_InvalidVitalFilePath);
    log.Stop();
    const std::string id = " : hostAppId:\"XX06f8\", ";
    // The failure travels from ReadVitalFile through FetchBlob to SaveAppToken, each adding its
    // own line, and the entry point still closes with End.
    EXPECT_EQ(
        log.Entries(),
        (std::vector<std::string>{
            "TPMLOG VNIC::SaveAppToken" + id + "InfoMessage:\"Start\"",
            "TPMLOG TPMUtilityCFGImpl::IsValidFilePath" + id + "InfoMessage:\"File Path is: " + AgentVitalFile() + "\"",
            "TPMLOG TPMUtilityCFGImpl::ReadVitalFile" + id + "ErrorMessage:\"TPM_InvalidVitalFilePath\"",
            "TPMLOG TPMUtilityCFGImpl::FetchBlob" + id + "ErrorMessage:\"ReadVitalFile Failed\"",
            "TPMLOG TPMUtilityCFGImpl::SaveAppToken" + id + "ErrorMessage:\"FetchBlob failed\"",
            "TPMLOG VNIC::SaveAppToken" + id + "InfoMessage:\"End\"",
        }));
    // A non-empty owner auth changes notset to set, and the second line reports the store's code
    // as tpmRc.
    EXPECT_EQ(log.Entries("TPMRequestHandler::SaveAppToken "),
              (std::vector<std::string>{"TPMRequestHandler::SaveAppToken set ownerauth for hostAppId:06f8; create path "
                                        "requires owner auth for TPM_NVDefineSpace",
                                        "TPMRequestHandler::SaveAppToken failed hostAppId:06f8 tpmRc:-56"}));
}

} // namespace
