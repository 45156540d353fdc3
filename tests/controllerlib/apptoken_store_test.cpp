/*
 * Tests the token store at the level of the vital file's bytes: what a save, retrieve, removal or
 * listing leaves in the file, and which code it returns when the file, the token or the TPM is
 * unfit. The fixture's helpers wrap each operation in a new form and a new utility object, so the
 * file alone carries state from one call to the next. Because the fake TPM's random bytes are
 * fixed, the whole record can be computed and compared byte for byte. The later tests fork
 * children that contend for the file's lock, using pipes to fix the order of events and a
 * replaceable clock to watch or shorten the waiting.
 */
#include "apptoken/apptokenfixedblob.h"
#include "apptoken/tpmutilitycfgimpl.h"
#include "apptoken/vitalfilelock.h"
#include "runtime/apptokennames.h"
#include "runtime/clock.h"

#include "apptoken_testsupport.h"
#include "childprocess.h"
#include "faketpm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace apptokentest;
using namespace Zol::VNIC;

class AppTokenStore : public AppTokenRootTest {
protected:
    // Uses a new utility object for each call, so a later call can build on an earlier one through
    // the vital file alone.
    int Save(const char *id, const std::string &token, const std::string &salt = kSalt)
    {
        SaveAppTokenRespForm form;
        form.hostAppId = zrsrv::String(id);
        form.salt = Text(salt);
        form.appToken = Text(token);
        TPMUtilityCFGImpl().SaveAppToken(form);
        return form.returnCode;
    }

    // Token and found are copied from the form whatever the return code is, so a caller's earlier
    // values are overwritten on failure too.
    int Retrieve(const char *id, std::string &token, bool &found, const std::string &salt = kSalt)
    {
        RetrieveAppTokenRespForm form;
        form.hostAppId = zrsrv::String(id);
        form.salt = Text(salt);
        TPMUtilityCFGImpl().RetrieveAppToken(form);
        token.assign(form.appToken.begin(), form.appToken.end());
        found = form.found;
        return form.returnCode;
    }

    int Remove(const char *id)
    {
        RemoveAppTokenRespForm form;
        form.hostAppId = zrsrv::String(id);
        TPMUtilityCFGImpl().RemoveAppToken(form);
        return form.returnCode;
    }

    // Appends to ids without clearing it, so callers pass an empty vector. Each string is built
    // with its length, so a NUL inside an id would show in a comparison instead of cutting it
    // short.
    int List(const char *id, std::vector<std::string> &ids)
    {
        TPMResponseForm form;
        form.hostAppId = zrsrv::String(id);
        std::vector<zrsrv::String> found;
        TPMUtilityCFGImpl().GetAppIdsInBlob(form, found);
        for (const zrsrv::String &s : found)
            ids.push_back(std::string(s.GetText(), s.length()));
        return form.returnCode;
    }

    // Gives 0 when the path cannot be read. A changed number tells that the file was replaced, an
    // equal one that it was left in place, which a comparison of contents could not tell.
    ino_t Inode(const std::string &path) const
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    // The record a save of these tokens must leave, from its parts: the
    // fake TPM's random bytes (IV 10..1F, then key 20..3F) and the known
    // ciphertexts.
    static Bytes ExpectedRecord(const std::vector<std::pair<std::string, std::string>> &slots)
    {
        // The 14 characters of the header are padded with zeros to 30 bytes. With the 16-byte IV
        // and the 32-byte key after it, the slots begin at byte 78.
        Bytes record = Text("ZRV_VNIC_HDR01");
        record.resize(30, 0);
        const Bytes random = Range(0x10, 48);
        record.insert(record.end(), random.begin(), random.end());
        // A slot is a 36-character id followed by 32 bytes of ciphertext, 68 in all. The caller
        // lists the slots in file order, as position counts in the comparison.
        for (const auto &slot : slots) {
            record.insert(record.end(), slot.first.begin(), slot.first.end());
            const Bytes token = FromHex(slot.second);
            record.insert(record.end(), token.begin(), token.end());
        }
        // Zeros fill the unused slots: 758 - 78 = 680 bytes is room for ten slots of 68. The
        // 12-byte trailer then brings the record to 770.
        record.resize(758, 0);
        const Bytes trailer = Text("ZRV_VNIC_TRL");
        record.insert(record.end(), trailer.begin(), trailer.end());
        return record;
    }

    // Counts commands and connections, and can be told to be absent or to fail a given command.
    faketpm::FakeTpm m_tpm;
};

TEST_F(AppTokenStore, FirstSaveMakesTheBlobAndASecondKeepsItsKeyMaterial)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), ExpectedRecord({{kAgentId, kTokenA384}}));
    // One request is for the IV and one for the key.
    EXPECT_EQ(m_tpm.Count(TPM2_CC_GetRandom), 2);
    EXPECT_EQ(m_tpm.opened, 1);
    EXPECT_EQ(m_tpm.closed, 1) << "the TPM is let go before the token is encrypted";

    ASSERT_EQ(Save(kOtherAgentId, kTokenB), 0);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), ExpectedRecord({{kAgentId, kTokenA384}, {kOtherAgentId, kTokenB384}}));
    // Saving an id the blob already holds overwrites its slot. From here both ids carry the second
    // token, so both reads below expect it.
    ASSERT_EQ(Save(kAgentId, kTokenB), 0);
    EXPECT_EQ(m_tpm.Count(TPM2_CC_GetRandom), 2) << "IV and key are made once per blob";

    std::string token;
    bool found = false;
    ASSERT_EQ(Retrieve(kAgentId, token, found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(token, kTokenB);
    ASSERT_EQ(Retrieve(kOtherAgentId, token, found), 0);
    EXPECT_EQ(token, kTokenB);
}

TEST_F(AppTokenStore, EachApplicationHasAVitalFileOfItsOwn)
{
    CreateVitalFile(AgentVitalFile());
    CreateVitalFile(ToolVitalFile());
    // Both files exist, so it is the id alone that decides which one is written.
    ASSERT_EQ(Save(kToolId, kTokenA), 0);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), Bytes());
    EXPECT_EQ(VitalBytes(ToolVitalFile()), ExpectedRecord({{kToolId, kTokenA384}}));
    std::vector<std::string> ids;
    ASSERT_EQ(List(kAgentId, ids), 0);
    EXPECT_TRUE(ids.empty());
}

// The store reads and rewrites vital files; making them is not its job.
TEST_F(AppTokenStore, MissingOrUnmappedVitalFileIsAnInvalidPath)
{
    std::string token;
    bool found = false;
    std::vector<std::string> ids;
    // The two ids fail for different reasons with the same code: the first maps to a file that is
    // not there, the second maps to no vital file at all.
    for (const char *id : {kAgentId, kUnmappedId}) {
        EXPECT_EQ(Save(id, kTokenA), ZRSRV_RC_InvalidVitalFilePath) << id;
        EXPECT_EQ(Retrieve(id, token, found), ZRSRV_RC_InvalidVitalFilePath) << id;
        EXPECT_EQ(Remove(id), ZRSRV_RC_InvalidVitalFilePath) << id;
        EXPECT_EQ(List(id, ids), ZRSRV_RC_InvalidVitalFilePath) << id;
    }
    EXPECT_FALSE(Exists(AgentVitalFile()));
    EXPECT_EQ(m_tpm.opened, 0);

    TPMUtilityCFGImpl utility;
    // Calls the write directly, since a save already fails at the read. The data has the size of a
    // record, so the missing file is what causes the refusal.
    EXPECT_EQ(utility.WriteVitalFile(zrsrv::String(kAgentId), Bytes(770, 1)), ZRSRV_RC_InvalidVitalFilePath);
    EXPECT_FALSE(Exists(AgentVitalFile()));
}

TEST_F(AppTokenStore, EmptyVitalFileHoldsNothingAndIsNoFailure)
{
    CreateVitalFile(AgentVitalFile());
    // Preset to values a found token would leave, so the checks show that an empty file resets
    // both.
    std::string token = "left over";
    bool found = true;
    std::vector<std::string> ids;
    RetrieveAppTokenRespForm form;
    EXPECT_EQ(Retrieve(kAgentId, token, found), 0);
    EXPECT_FALSE(found);
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(List(kAgentId, ids), 0);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(Remove(kAgentId), 0);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), Bytes());
}

TEST_F(AppTokenStore, RemovalClearsTheSlotAndKeepsTheBlob)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    ASSERT_EQ(Save(kOtherAgentId, kTokenB), 0);
    ASSERT_EQ(Remove(kAgentId), 0);
    // The freed slot is zeroed where it stands, 36 bytes of id and 32 of ciphertext. The other id
    // stays in the second slot and is not moved up.
    EXPECT_EQ(VitalBytes(AgentVitalFile()),
              ExpectedRecord({{std::string(36, '\0'), std::string(64, '0')}, {kOtherAgentId, kTokenB384}}));
    std::string token;
    bool found = false;
    EXPECT_EQ(Retrieve(kAgentId, token, found), ZRSRV_RC_AppIdNotFoundInBlob);
    EXPECT_FALSE(found);
    ASSERT_EQ(Remove(kOtherAgentId), 0);
    // With both slots cleared the record equals one without slots; header, IV, key and trailer
    // remain, so a later save goes on with the same key material.
    EXPECT_EQ(VitalBytes(AgentVitalFile()), ExpectedRecord({}));

    // An id the blob does not hold: nothing is written.
    const ino_t before = Inode(AgentVitalFile());
    // Removing an absent id succeeds, whereas retrieving one is an error. As a write puts a new
    // file in place, the unchanged inode shows that none took place.
    EXPECT_EQ(Remove(kAgentId), 0);
    EXPECT_EQ(Inode(AgentVitalFile()), before);
}

TEST_F(AppTokenStore, TokenThatCouldNotBeReadBackIsRefusedAndNothingWritten)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    const Bytes before = VitalBytes(AgentVitalFile());
    // Decryption accepts a result by its 32 hexadecimal characters, so a token of another form
    // could be stored but not read back. The last case has the right length and fails on its final
    // G.
    const struct {
        const char *name;
        std::string token;
        int code;
    } cases[] = {{"31 bytes", std::string(kTokenA, 31), ZRSRV_RC_InvalidSize},
                 {"33 bytes", std::string(kTokenA) + "0", ZRSRV_RC_InvalidSize},
                 {"empty", "", ZRSRV_RC_InvalidSize},
                 {"not hexadecimal", "0123456789abcdef0123456789ABCDEG", ZRSRV_RC_InvalidData}};
    for (const auto &c : cases) {
        // Saves under an id the blob does not hold yet, so a token let through by mistake would
        // add a slot and change the bytes.
        EXPECT_EQ(Save(kOtherAgentId, c.token), c.code) << c.name;
        EXPECT_EQ(VitalBytes(AgentVitalFile()), before) << c.name;
    }
}

TEST_F(AppTokenStore, RetrieveUnderAnotherSaltIsAFailureNotAWrongToken)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    std::string token = "left over";
    bool found = true;
    // The salt is part of the key, so another salt yields bytes that fail the token check under
    // both keys.
    EXPECT_EQ(Retrieve(kAgentId, token, found, "another salt"), ZRSRV_RC_EncryptDecryptFailed);
    EXPECT_FALSE(found);
    EXPECT_TRUE(token.empty());
}

// A token written under the older SHA-256 key, as earlier versions stored
// it, is read back through the second key.
TEST_F(AppTokenStore, TokenStoredUnderTheOlderKeyIsReadBack)
{
    // The record is written straight to the file because a save encrypts under the first key and
    // could not produce this ciphertext.
    CreateVitalFile(AgentVitalFile(), ExpectedRecord({{kAgentId, kTokenA256}}));
    std::string token;
    bool found = false;
    ASSERT_EQ(Retrieve(kAgentId, token, found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(token, kTokenA);
}

TEST_F(AppTokenStore, FirstSaveWithoutATpmWritesNothing)
{
    CreateVitalFile(AgentVitalFile());
    // Two failures are tried: first no TPM can be opened, then one opens but its random command
    // fails. The second would leave a connection open if the error path skipped the release.
    m_tpm.absent = true;
    EXPECT_EQ(Save(kAgentId, kTokenA), ZRSRV_RC_ExceptionCaught);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), Bytes());
    m_tpm.absent = false;
    m_tpm.failures[TPM2_CC_GetRandom] = TPM2_RC_FAILURE;
    EXPECT_EQ(Save(kAgentId, kTokenA), ZRSRV_RC_ExceptionCaught);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), Bytes());
    EXPECT_EQ(m_tpm.opened, m_tpm.closed) << "no connection is left open";
}

TEST_F(AppTokenStore, VitalFileSizesAroundTheRecord)
{
    // Sizes on both sides of each limit: 770 is the smallest file that parses and 1024 the
    // largest. With 769 bytes the trailer lacks its last character, and 1025 is refused although a
    // good record stands at its start.
    const Bytes record = ExpectedRecord({{kAgentId, kTokenA384}});
    struct Case {
        const char *name;
        Bytes file;
        int retrieveCode;
    };
    Bytes longer = record;
    longer.resize(1024, 0x5A);
    Bytes tooLong = record;
    tooLong.resize(1025, 0x5A);
    Bytes huge = record;
    huge.resize(1 << 20, 0x5A);
    const Case cases[] = {{"record", record, 0},
                          {"record and trailing bytes", longer, 0},
                          {"one byte over the limit", tooLong, ZRSRV_RC_ParseNvBlobFailed},
                          {"a megabyte", huge, ZRSRV_RC_ParseNvBlobFailed},
                          {"short", Bytes(record.begin(), record.begin() + 769), ZRSRV_RC_ParseNvBlobFailed},
                          {"one byte", Bytes(1, 'Z'), ZRSRV_RC_ParseNvBlobFailed}};
    for (const Case &c : cases) {
        // Written anew for each row, as the save at the end of the previous one may have changed
        // the file.
        CreateVitalFile(AgentVitalFile(), c.file);
        std::string token;
        bool found = false;
        EXPECT_EQ(Retrieve(kAgentId, token, found), c.retrieveCode) << c.name;
        EXPECT_EQ(found, c.retrieveCode == 0) << c.name;
        // A save has to parse the existing blob before it can add a slot, so it fails with the
        // same code as the retrieve and does not start a new blob over unreadable content.
        EXPECT_EQ(Save(kOtherAgentId, kTokenB), c.retrieveCode) << c.name;
    }
    // A longer file that holds a record is written back as the record.
    CreateVitalFile(AgentVitalFile(), longer);
    // The 254 bytes after the record are dropped, taking the file from 1024 bytes back to 770.
    ASSERT_EQ(Save(kOtherAgentId, kTokenB), 0);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), ExpectedRecord({{kAgentId, kTokenA384}, {kOtherAgentId, kTokenB384}}));
}

// The blob holds every token of the application: it is replaced whole by
// a new file (readers see old or new, never a part), private to its owner.
TEST_F(AppTokenStore, VitalFileIsReplacedWholeWithOwnerOnlyAccess)
{
    CreateVitalFile(AgentVitalFile());
    // Opens the file to others first, so the 0600 found below must come from the save and not from
    // the old file's mode.
    ASSERT_EQ(chmod(AgentVitalFile().c_str(), 0644), 0);
    const ino_t before = Inode(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    struct stat info;
    ASSERT_EQ(stat(AgentVitalFile().c_str(), &info), 0);
    EXPECT_NE(info.st_ino, before);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 770);

    // Nothing is left beside it.
    int entries = 0;
    DIR *dir = opendir((m_root + "/opt/pevra/vital").c_str());
    ASSERT_NE(dir, nullptr);
    // Names that begin with a dot are not counted, which leaves out the directory's own two
    // entries.
    while (dirent *entry = readdir(dir))
        entries += entry->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 1);
}

TEST_F(AppTokenStore, LinkedVitalFileKeepsItsLink)
{
    const std::string target = m_root + "/opt/pevra/vital/AppToken.real";
    CreateVitalFile(target);
    // The link text is relative and is resolved from the link's own directory, so it names the
    // target created above.
    ASSERT_EQ(symlink("AppToken.real", AgentVitalFile().c_str()), 0);
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    struct stat info;
    // lstat looks at the link itself; stat would follow it and report the regular file. The new
    // record must arrive at the target while the link stays.
    ASSERT_EQ(lstat(AgentVitalFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(VitalBytes(target), ExpectedRecord({{kAgentId, kTokenA384}}));
}

// The agent's own identity is a setting whose built-in id files its token
// under its own vital directory, as the store maps ids.
TEST(AgentIdentity, BuiltInValuesAndTheirOverrides)
{
    // Clears both settings first, so values from the environment the tests run in cannot stand in
    // for the built-in ones.
    unsetenv("PEVRA_HOST_APP_ID");
    unsetenv("PEVRA_APP_KEY");
    const zrsrv::String id = AgentHostAppId();
    EXPECT_EQ(id.length(), 36u);
    EXPECT_STREQ(VitalDirectoryFor(id), "/opt/pevra/vital/");
    const zrsrv::String key = AgentApplicationKey();
    ASSERT_EQ(key.length(), 72u);
    for (char c : key)
        EXPECT_TRUE(c > ' ' && c < 0x7F) << "printable: " << int(c);

    setenv("PEVRA_HOST_APP_ID", kOtherAgentId, 1);
    setenv("PEVRA_APP_KEY", kSalt, 1);
    EXPECT_STREQ(AgentHostAppId().GetText(), kOtherAgentId);
    EXPECT_STREQ(AgentApplicationKey().GetText(), kSalt);
    setenv("PEVRA_APP_KEY", "", 1);
    EXPECT_EQ(AgentApplicationKey(), key);
    // The environment belongs to the whole process, so the overrides are taken back for the tests
    // that follow.
    unsetenv("PEVRA_HOST_APP_ID");
    unsetenv("PEVRA_APP_KEY");
}

// The write end of a pipe the child tells the test on: its first sleep on
// the library's clock is the wait for a lock another holds (the wait tries
// the lock between sleeps).
int g_waitingFd = -1;

// Writes one byte at the first sleep, then closes the pipe and sets the descriptor to -1, so later
// sleeps just sleep. With no pipe set it is a plain sleep.
void SayWaitingThenSleep(int64_t milliseconds)
{
    if (g_waitingFd >= 0) {
        if (write(g_waitingFd, "w", 1) != 1) {
        }
        close(g_waitingFd);
        g_waitingFd = -1;
    }
    // usleep counts microseconds, so 5 milliseconds become 5000.
    usleep(static_cast<useconds_t>(milliseconds * 1000));
}

// Until the child said it waits, or ended.
bool WaitUntilWaiting(int waitingFd)
{
    char byte = 0;
    // A byte means the child waits; 0 means each write end is closed, so the child ended without
    // waiting. The parent must close its own write end first, or this read could block for good.
    return read(waitingFd, &byte, 1) == 1;
}

// Processes that update one vital file at once serialise on its lock, so
// none loses another's token. The children are held at a barrier and let
// go together, so they contend for the file the same moment.
TEST_F(AppTokenStore, ConcurrentUpdatesKeepEveryToken)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    const int kChildren = 8;
    std::vector<std::string> ids;
    for (int i = 0; i < kChildren; ++i) {
        char id[37];
        // Seven zeros, one digit and 06f8 make the last group's twelve characters, 36 in all, and
        // the buffer has room for the NUL. The single digit limits the loop to ten ids. They share
        // the agent's vital file, where the agent's slot and these eight take nine of the ten
        // slots.
        std::snprintf(id, sizeof(id), "00000000-0000-4000-8000-0000000%01d06f8", i);
        ids.push_back(id);
    }
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child drops its copy of the write end, since the barrier opens when no copy is
            // left in any process.
            close(barrier[1]);
            char go;
            // Nothing is written to the barrier, so the read blocks until end of file and then
            // returns 0. That comes after the parent's close below, when all children have been
            // forked.
            if (read(barrier[0], &go, 1) != 0)
                _exit(2);
            // _exit ends the child without running the exit handlers or flushing the buffered
            // output it inherited from the test process.
            _exit(Save(ids[i].c_str(), kTokenB) == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> listed;
    ASSERT_EQ(List(kAgentId, listed), 0);
    // Eight children and the agent's first save make nine; a lost update would leave fewer.
    EXPECT_EQ(listed.size(), static_cast<size_t>(kChildren + 1));
    for (const std::string &id : ids) {
        std::string token;
        bool found = false;
        EXPECT_EQ(Retrieve(id.c_str(), token, found), 0) << id;
        EXPECT_EQ(token, kTokenB) << id;
    }
}

// A process blocked on the lock of a file that is replaced meanwhile
// takes the lock of the new file, the one the path names when it gets it:
// its update then starts from the new content.
TEST_F(AppTokenStore, WaiterLocksTheFileThatReplacedTheOneItWaitedFor)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    // The replacement holds another application's token.
    const std::string replacement = AgentVitalFile() + ".new";
    // Made beside the vital file, so the later rename swaps it in as one step within the same
    // directory.
    CreateVitalFile(replacement, ExpectedRecord({{kOtherAgentId, kTokenB384}}));

    int go[2];
    int waiting[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(waiting), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        close(waiting[0]);
        g_waitingFd = waiting[1];
        // Set after the fork, so the parent's clock keeps its own functions.
        zrsrv::Clock::SetFunctions(nullptr, SayWaitingThenSleep);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            _exit(2);
        _exit(Save(kAgentId, kTokenB) == 0 ? 0 : 1);
    }
    close(go[0]);
    // Leaves the child as the sole writer, so that its end is seen as end of file in
    // WaitUntilWaiting.
    close(waiting[1]);
    {
        // The order in this block matters: the lock is taken before the child is let go, the child
        // reports that it waits, and then the file is swapped. The lock is released at the end of
        // the block, so the child wakes to a path that names another file.
        VitalFileLock held(AgentVitalFile());
        ASSERT_TRUE(held.IsHeld());
        ASSERT_EQ(write(go[1], "g", 1), 1);
        ASSERT_TRUE(WaitUntilWaiting(waiting[0]));
        ASSERT_EQ(rename(replacement.c_str(), AgentVitalFile().c_str()), 0);
    }
    close(go[1]);
    close(waiting[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The other application's slot comes first, as in the replacement, and the child's token
    // follows. An update based on the old file would have left the agent's slot alone in the
    // record.
    EXPECT_EQ(VitalBytes(AgentVitalFile()), ExpectedRecord({{kOtherAgentId, kTokenB384}, {kAgentId, kTokenB384}}));
}

} // namespace

namespace {

// Time that moves by the length of each sleep and not otherwise, so a minute of waiting passes at
// once and can be measured exactly.
std::atomic<int64_t> g_fakeNowMs{0};
int64_t FakeNow() { return g_fakeNowMs.load(); }
void FakeSleep(int64_t milliseconds) { g_fakeNowMs += milliseconds; }

// Without a wait of the program's, the library waits for another process's
// lock on the vital file a minute of its clock at most; the save then fails
// as timed out and leaves the file as it was.
TEST_F(AppTokenStore, ASaveGivesUpOnAVitalFileAnotherProcessKeepsLocked)
{
    CreateVitalFile(AgentVitalFile());
    ASSERT_EQ(Save(kAgentId, kTokenA), 0);
    const auto before = VitalBytes(AgentVitalFile());
    const std::string path = AgentVitalFile();
    testsupport::HoldingChild holder([&path] {
        // The descriptor is left open on purpose: a flock lasts as long as its open file, so
        // closing it here would give up the lock before the test has used it.
        const int fd = open(path.c_str(), O_RDONLY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    // Without this the save below could find the file unlocked and succeed.
    ASSERT_TRUE(holder.holding());
    g_fakeNowMs = 0;
    zrsrv::Clock::SetFunctions(FakeNow, FakeSleep);
    EXPECT_EQ(Save(kAgentId, kTokenB), ZRSRV_RC_Timeout);
    // Puts the real clock back before the checks, so the later save and other tests do not run on
    // the fake one.
    zrsrv::Clock::SetFunctions(nullptr, nullptr);
    EXPECT_GE(g_fakeNowMs.load(), 60000);
    // The wait lasts at least the full 60 seconds, and its last sleep may overrun the limit by
    // less than one second.
    EXPECT_LT(g_fakeNowMs.load(), 61000);
    EXPECT_EQ(VitalBytes(AgentVitalFile()), before);
    // Ending the child releases its lock, so the same save now succeeds: the timeout left nothing
    // behind that blocks a later try.
    holder.end();
    EXPECT_EQ(Save(kAgentId, kTokenB), 0) << "once let go, the file is saved";
}

} // namespace
