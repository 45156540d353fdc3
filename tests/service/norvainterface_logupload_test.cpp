// The chunked log upload against the simulated controller's BLOB store:
// the archive that the update manager's log gathering (the stand-in script
// beside the executable, told the archive's bytes) made, cut into chunks of
// 15280 bytes under the keys of namespace "tmp", the count written first
// and set back to 0 when a chunk fails, and no path handed to the store
// that its command line would cut apart.
#include "dataservice_fixture.h"
#include "gatherlogsstandin.h"

#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <map>
#include <ostream>

namespace {

using namespace dataservicetest;

// Paths as the program names them. The fixture's real() maps them to the place on disk that the
// test uses, and the blob commands show one form or the other depending on the file.
const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory");
const QString kApplication = QStringLiteral("/opt/pevra/bin");
// The stand-in's first archive, under the name the gathering gives it.
const QString kArchive = QStringLiteral("/opt/pevra/bin/Stage_TRELM_PEVRA_Logs_h_1.tar.gz");
const std::string kCountKey = "FWU_ZRTRELMDETAILLOG_NCHUNKS";
constexpr int kChunk = 15280;

// Indexes start at 0, so a stored count of 3 covers the keys ending in CHUNK0, CHUNK1 and CHUNK2.
std::string chunkKey(int index)
{
    return "FWU_ZRTRELMDETAILLOG_CHUNK" + std::to_string(index);
}

// The pattern starts 3, 10, 17 and repeats every 256 bytes. As 15280 is no multiple of 256, the
// second chunk starts with another byte than the first: 15280 % 256 is 176, and (176 * 7 + 3) %
// 256 is 211. Swapped or shifted chunks therefore do not compare equal.
std::string archiveBytes(int size)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

class LogUpload : public DataServiceTest
{
protected:
    void SetUp() override
    {
        DataServiceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before its results are used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(real(kStaging)));
        // A new-layout manager copy: its logs are gathered with the
        // debug-log directory.
        QFile build(real(kStaging + "/trelm810_b1.txt"));
        ASSERT_TRUE(build.open(QIODevice::WriteOnly));
        ASSERT_TRUE(gatherlogsstandin::install(real(kApplication)));
        CGlobal::setApplicationDirectoryPath(real(kApplication));
        // The host becomes part of the archive's name, the "_h_1" in kArchive and archivePath. A
        // test that sets another host gets another file name.
        ASSERT_TRUE(gatherlogsstandin::set(root(), "host", "h"));
    }

    QString root() const { return QString::fromStdString(sim.Root()); }
    // The archive as the blob commands name it: a real path.
    // The archive of a gathering for label as the blob commands name it: a
    // real path.
    std::string archivePath(const QString &label) const
    {
        return real(kApplication + "/" + label + "_TRELM_PEVRA_Logs_h_1.tar.gz").toStdString();
    }

    // The bytes the stand-in's next archive holds.
    void writeArchive(int size)
    {
        const std::string bytes = archiveBytes(size);
        // The length is passed explicitly because the pattern contains zero bytes, at which a
        // plain C string would end.
        ASSERT_TRUE(gatherlogsstandin::set(root(), "payload", QByteArray(bytes.data(), static_cast<int>(bytes.size()))));
    }
    void putBlob(const std::string &key, const std::string &text)
    {
        std::string hex;
        // The unsigned type matters: a byte above 127 in a signed char would be negative and give
        // a negative index. For 'o', 0x6f, the two steps append digits[6] and digits[15], "6f".
        for (unsigned char c : text) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        ASSERT_TRUE(sim.Op("put_blob", R"({"namespace":"tmp","key":")" + key + R"(","hex":")" + hex + "\"}"))
            << sim.LastError();
    }
    // The BLOBs of namespace "tmp", key to content.
    std::map<std::string, std::string> blobs()
    {
        std::map<std::string, std::string> out;
        rapidjson::Document answer;
        if (!sim.Op("blobs", R"({"namespace":"tmp","data":true})", answer)) {
            // The fatal assertions cannot be used in a function that returns a value, so the
            // failure is recorded and an empty map returned. A later at() on it then throws.
            ADD_FAILURE() << sim.LastError();
            return out;
        }
        for (const auto &blob : answer["blobs"].GetArray()) {
            const std::string hex = blob["hex"].GetString();
            std::string bytes;
            // Written as i + 1 < size because size() - 1 would wrap around for an empty blob. Two
            // digits make one byte: "6f" gives 111.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            out[blob["key"].GetString()] = bytes;
        }
        return out;
    }
    // The count file each write of the count key named.
    std::vector<std::string> countFiles()
    {
        std::vector<std::string> files;
        // The prefix ends with a blank, so what remains of a matching command is exactly the
        // file's path.
        const std::string prefix = "--write --key " + kCountKey + " --namespace tmp -f ";
        for (const std::string &command : controller.blobCommands)
            if (command.rfind(prefix, 0) == 0)
                files.push_back(command.substr(prefix.size()));
        return files;
    }
    QStringList leftInTheLogDirectory()
    {
        return QDir(real("/opt/pevra/tmp")).entryList({"chunknumber*"}, QDir::Files);
    }
    bool logged(const std::string &entry)
    {
        // This takes the entries out of the log, so a second call sees only what was logged since.
        // A test that looks for several entries of one run has to take the list once and search
        // that.
        const Entries entries = interfaceEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
};

TEST_F(LogUpload, AnArchiveOfTwoWholeChunksGetsAThirdEmptyOneAndTheOlderChunksStay)
{
    // 30560 bytes divided by 15280 give 2, and one more chunk is always added for the rest, here
    // of length 0. The count is therefore 3 and the last chunk is empty.
    writeArchive(2 * kChunk);
    putBlob(kCountKey, "10");
    for (int i = 0; i < 10; ++i)
        putBlob(chunkKey(i), "old " + std::to_string(i));
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 0);

    const std::map<std::string, std::string> stored = blobs();
    const std::string archive = archiveBytes(2 * kChunk);
    EXPECT_EQ(stored.at(kCountKey), "3");
    EXPECT_EQ(stored.at(chunkKey(0)), archive.substr(0, kChunk));
    EXPECT_EQ(stored.at(chunkKey(1)), archive.substr(kChunk));
    EXPECT_EQ(stored.at(chunkKey(2)), "");
    // Chunks 3 to 9 of the earlier upload stay in the store. Only the count tells a reader where
    // the current archive ends.
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(stored.at(chunkKey(i)), "old " + std::to_string(i));

    const std::string chunkFile = kStaging.toStdString() + "/temp.txt";
    // The name of the count file is not fixed, so it is taken from the recorded command and put
    // into the expected sequence below.
    const std::vector<std::string> countFile = countFiles();
    ASSERT_EQ(countFile.size(), 1u);
    // The full sequence: one listing, the count before any chunk, and a delete ahead of each write
    // because every one of these keys was already present. All chunks pass through the same
    // temporary file in turn.
    EXPECT_EQ(controller.blobCommands,
              (std::vector<std::string>{"--list --namespace tmp", "--delete --key " + kCountKey + " --namespace tmp",
                                        "--write --key " + kCountKey + " --namespace tmp -f " + countFile[0],
                                        "--delete --key " + chunkKey(0) + " --namespace tmp",
                                        "--write --key " + chunkKey(0) + " --namespace tmp -f " + chunkFile,
                                        "--delete --key " + chunkKey(1) + " --namespace tmp",
                                        "--write --key " + chunkKey(1) + " --namespace tmp -f " + chunkFile,
                                        "--delete --key " + chunkKey(2) + " --namespace tmp",
                                        "--write --key " + chunkKey(2) + " --namespace tmp -f " + chunkFile}));
    // The count file is a private file of the log directory, gone afterwards.
    EXPECT_EQ(countFile[0].rfind("/opt/pevra/tmp/chunknumber", 0), 0u) << countFile[0];
    EXPECT_TRUE(leftInTheLogDirectory().isEmpty());
    EXPECT_FALSE(QFile::exists(real(kStaging + "/temp.txt")));

    // The script beside the executable ran there, with the program's logs
    // and the debug-log directory of a new-layout copy; the archive stays
    // where it was made, under its new name.
    const std::vector<gatherlogsstandin::Call> calls = gatherlogsstandin::calls(root());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].workingDirectory, real(kApplication));
    EXPECT_EQ(calls[0].arguments, (QStringList{"--debuglogdir", real("/opt/pevra/tmp/trelm"), "-pevralogs"}));
    EXPECT_TRUE(QFile::exists(real(kArchive)));
}

TEST_F(LogUpload, TheChunksHoldTheArchiveTheScriptMade)
{
    // No bytes told: the stand-in packs the program's logs into a real
    // gzip'd tar.
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 0);
    QFile archive(real(kArchive));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray bytes = archive.readAll();
    ASSERT_GE(bytes.size(), 2);
    // These are the two bytes every gzip file begins with, which shows that the archive is a real
    // one and not the byte pattern of the other tests.
    EXPECT_EQ(bytes.left(2), QByteArray("\x1f\x8b"));
    std::string uploaded;
    const std::map<std::string, std::string> stored = blobs();
    const int count = std::stoi(stored.at(kCountKey));
    // Joining the chunks in index order, as many as the count says, must give back the file on
    // disk byte for byte.
    for (int i = 0; i < count; ++i)
        uploaded += stored.at(chunkKey(i));
    EXPECT_EQ(uploaded, bytes.toStdString());
}

TEST_F(LogUpload, ASmallArchiveIsTheOneChunkItself)
{
    // 100 bytes fit into one chunk, so nothing is cut: the write names the archive itself instead
    // of temp.txt.
    writeArchive(100);
    putBlob(chunkKey(0), "old");
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Error"), 0);
    const std::map<std::string, std::string> stored = blobs();
    EXPECT_EQ(stored.at(kCountKey), "1");
    EXPECT_EQ(stored.at(chunkKey(0)), archiveBytes(100));
    ASSERT_FALSE(controller.blobCommands.empty());
    EXPECT_EQ(controller.blobCommands.back(),
              "--write --key " + chunkKey(0) + " --namespace tmp -f " + archivePath("Error"));
    // The old chunk 0 was in the store, yet no delete is sent for it. On this path the write alone
    // replaces the content.
    for (const std::string &command : controller.blobCommands)
        EXPECT_EQ(command.find("--delete --key " + chunkKey(0)), std::string::npos) << command;
}

TEST_F(LogUpload, AFailedChunkSetsTheCountBackToZero)
{
    // 61130 bytes make five chunks, 0 to 4, the last holding 10 bytes. The failure hits the middle
    // one, so there are chunks before it and chunks that must not be tried.
    writeArchive(4 * kChunk + 10);
    ASSERT_TRUE(sim.Fault(R"({"kind":"blob_status.1","word":222,"count":-1,"key":")" + chunkKey(2) + "\"}"));
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 63);
    const std::map<std::string, std::string> stored = blobs();
    const std::string archive = archiveBytes(4 * kChunk + 10);
    // The count was first written as 5. Setting it to 0 is the whole revert: chunks 0 and 1 stay
    // stored, but no count covers them any more.
    EXPECT_EQ(stored.at(kCountKey), "0");
    EXPECT_EQ(stored.at(chunkKey(0)), archive.substr(0, kChunk));
    EXPECT_EQ(stored.at(chunkKey(1)), archive.substr(kChunk, kChunk));
    EXPECT_EQ(stored.count(chunkKey(2)) + stored.count(chunkKey(3)) + stored.count(chunkKey(4)), 0u);
    // One write for the real count and one for the revert.
    EXPECT_EQ(countFiles().size(), 2u);
    EXPECT_TRUE(leftInTheLogDirectory().isEmpty());
    const Entries entries = interfaceEntries();
    for (const std::string &entry :
         {errorEntry("The write operation numbered 2 has failed. Reverting changes, Gatherlogs operation failed"),
          infoEntry("Successfully reverted the content from Blob data."),
          errorEntry("Writing of gatherlogs to Blob failed. Gatherlogs will not have correct details.")})
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;
}

TEST_F(LogUpload, AFailedListingDeletesNothingAndWritesOverTheOldKeys)
{
    // One byte over the limit gives two chunks, the second holding that single byte.
    writeArchive(kChunk + 1);
    putBlob(chunkKey(0), "old");
    ASSERT_TRUE(sim.Fault(R"({"kind":"status_word","word":222,"count":-1,"command":264})"));
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 0);
    // Without a listing it is unknown which keys exist, so none is deleted. The old chunk 0 is
    // replaced by the write itself, and the upload still succeeds.
    for (const std::string &command : controller.blobCommands)
        EXPECT_EQ(command.rfind("--delete", 0), std::string::npos) << command;
    const std::map<std::string, std::string> stored = blobs();
    EXPECT_EQ(stored.at(kCountKey), "2");
    EXPECT_EQ(stored.at(chunkKey(0)), archiveBytes(kChunk + 1).substr(0, kChunk));
    EXPECT_EQ(stored.at(chunkKey(1)), archiveBytes(kChunk + 1).substr(kChunk));
}

TEST_F(LogUpload, TheCountKeyInAnotherCaseIsDeletedUnderItsOwnName)
{
    writeArchive(10);
    putBlob("fwu_zrtrelmdetaillog_nchunks", "4");
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 0);
    ASSERT_GE(controller.blobCommands.size(), 2u);
    // The first command is the listing. The stored key differs from the count key only in case and
    // is recognised, but the delete is sent with the program's own spelling.
    EXPECT_EQ(controller.blobCommands[1], "--delete --key " + kCountKey + " --namespace tmp");
    EXPECT_EQ(blobs().at(kCountKey), "1");
}

TEST_F(LogUpload, AFailedCountWriteIsSetBackAndEndsTheUpload)
{
    writeArchive(kChunk * 2);
    // The fault does not run out and covers every write of the count key, so the write that should
    // set the count back fails as well.
    ASSERT_TRUE(sim.Fault(R"({"kind":"blob_status.1","word":222,"count":-1,"key":")" + kCountKey + "\"}"));
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 1);
    // The write and its revert, each tried three times by the adapter.
    EXPECT_EQ(countFiles().size(), 6u);
    // The count goes first, so when it cannot be stored no chunk may be sent.
    EXPECT_EQ(blobs().count(chunkKey(0)), 0u);
    EXPECT_TRUE(leftInTheLogDirectory().isEmpty());
    EXPECT_TRUE(logged(errorEntry("Blob Write Error : Unable to revert changes back. Blob has stale/incorrect data")));
}

TEST_F(LogUpload, AChunkFileThatCannotBeMadeFailsTheUpload)
{
    // More than one chunk is needed here, because a single-chunk archive is sent directly and
    // would not need a file in the staging directory.
    writeArchive(kChunk + 5);
    const QString missing = QStringLiteral("/opt/pevra/tmp/nostaging");
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(missing, "Stage"), 63);
    // The count of 2 was already stored when the chunk file could not be made, so it has to be set
    // back.
    EXPECT_EQ(blobs().at(kCountKey), "0");
    EXPECT_EQ(blobs().count(chunkKey(0)), 0u);
    EXPECT_TRUE(logged(errorEntry("Unable to create /opt/pevra/tmp/nostaging/temp.txt for the chunk numbered 0. "
                                  "Reverting changes, Gatherlogs operation failed")));
}

// One archive or staging directory that the upload must turn down before it contacts the store,
// with the result and the log entry that tell why.
struct RefusalCase
{
    const char *name;
    const char *staging;
    const char *mode;  // of the stand-in
    const char *host;  // in the archive's name
    int archiveSize;
    int result;
    // The entry logged; "<bin>" stands for the real path of the directory
    // beside the executable.
    const char *entry;
    int level;
};

// The blob command is one line of text that is split at blanks. A path such as "staging -f etc"
// would be read as a shorter path followed by another -f option, so both paths are checked for
// blanks. An empty archive has its own result, 61; the other refusals give 1.
const RefusalCase kRefusals[] = {
    {"NoArchiveMade", "/opt/pevra/tmp/stagingdirectory", "silent", "h", 500, 1, "Unable to gatherlogs", CLogger::Error},
    {"AnEmptyArchive", "/opt/pevra/tmp/stagingdirectory", "archive", "h", 0, 61,
     "The gatherlogs were not correctly zipped. There will not be any logs in the blob.", CLogger::Error},
    {"AnArchivePathWithABlank", "/opt/pevra/tmp/stagingdirectory", "archive", "a -f b", 500, 1,
     "The path <bin>/Stage_TRELM_PEVRA_Logs_a -f b_1.tar.gz holds a blank and cannot be handed to the blob store. "
     "There will not be any logs in the blob.",
     CLogger::Error},
    {"AStagingDirectoryWithABlank", "/opt/pevra/tmp/staging -f etc", "archive", "h", 500, 1,
     "The path /opt/pevra/tmp/staging -f etc holds a blank and cannot be handed to the blob store. There will not be "
     "any logs in the blob.",
     CLogger::Error},
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class LogUploadRefusal : public LogUpload, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(LogUploadRefusal, SendsNoBlobCommand)
{
    const RefusalCase &c = GetParam();
    // The directory is created even when its name holds a blank, so the refusal comes from the
    // name and not from a missing directory.
    ASSERT_TRUE(QDir().mkpath(real(QString::fromLatin1(c.staging))));
    ASSERT_TRUE(gatherlogsstandin::set(root(), "mode", c.mode));
    ASSERT_TRUE(gatherlogsstandin::set(root(), "host", c.host));
    writeArchive(c.archiveSize);
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(QString::fromLatin1(c.staging), "Stage"), c.result);
    // Not even the listing may be sent, so the checks have to come before the first command.
    EXPECT_TRUE(controller.blobCommands.empty());
    // The real path is known only at run time, so the table holds a marker that is filled in here.
    const QString entry = QString::fromLatin1(c.entry).replace(QLatin1String("<bin>"), real(kApplication));
    EXPECT_TRUE(logged(testsupport::logEntry(c.level, entry))) << entry.toStdString();
    EXPECT_TRUE(leftInTheLogDirectory().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(DataService, LogUploadRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(LogUpload, TheChunkWriterRefusesWhatItCannotWrite)
{
    interfaceEntries();
    EXPECT_EQ(dataService->writeLogChunksToBlob(0, kStaging, kArchive, {}), 1);
    EXPECT_EQ(interfaceEntries(),
              Entries{errorEntry("Number of chunks is Zero. Gatherlogs will not be written onto the blob")});
    // The writer checks the staging path itself and does not rely on gatherOfflineLogs having done
    // so.
    EXPECT_EQ(dataService->writeLogChunksToBlob(3, kStaging + " x", kArchive, {}), 1);
    EXPECT_TRUE(controller.blobCommands.empty());
    // An archive that cannot be opened sets the count back.
    EXPECT_EQ(dataService->writeLogChunksToBlob(3, kStaging, kStaging + "/missing.tar.gz", {}), 1);
    // The single count write is the revert to 0. The writer does not store the number of chunks it
    // is given; that has to happen before it is called.
    EXPECT_EQ(countFiles().size(), 1u);
    EXPECT_EQ(blobs().at(kCountKey), "0");
}

TEST_F(LogUpload, TheProgramsEntryUploadsOnlyWhenAsked)
{
    ASSERT_TRUE(gatherlogsstandin::set(root(), "mode", "silent"));
    interfaceEntries();
    // With the second argument false the function neither runs the script nor logs anything.
    gatherLogsIntoZolBlobStore("/opt/pevra/bin", false, true, false);
    EXPECT_TRUE(gatherlogsstandin::calls(root()).empty());
    EXPECT_TRUE(interfaceEntries().empty());
    gatherLogsIntoZolBlobStore("/opt/pevra/bin", true, true, false);
    // The staging directory of the log directory holds a new-layout copy.
    const std::vector<gatherlogsstandin::Call> calls = gatherlogsstandin::calls(root());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (QStringList{"--debuglogdir", real("/opt/pevra/tmp/trelm"), "-pevralogs"}));
    EXPECT_TRUE(logged(errorEntry("Unable to gatherlogs")));
}

} // namespace
