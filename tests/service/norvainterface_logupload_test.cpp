// The chunked log upload against the simulated controller's BLOB store:
// the update manager's archive (a fixture in place of its log gathering)
// cut into chunks of 15280 bytes under the keys of namespace "tmp", the
// count written first and set back to 0 when a chunk fails, and no path
// handed to the store that its command line would cut apart.
#include "dataservice_fixture.h"

#include "dataservice/updatemanagerlogs.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <map>
#include <ostream>

namespace {

using namespace dataservicetest;

const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory");
const QString kArchive = QStringLiteral("/opt/pevra/tmp/stagingdirectory/Stage_TRELM_PEVRA_Logs_1.tar.gz");
const std::string kCountKey = "FWU_ZRTRELMDETAILLOG_NCHUNKS";
constexpr int kChunk = 15280;

std::string chunkKey(int index)
{
    return "FWU_ZRTRELMDETAILLOG_CHUNK" + std::to_string(index);
}

std::string archiveBytes(int size)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// What the update manager's log gathering was asked, and the archive it
// answers.
struct Gathering
{
    int calls = 0;
    QString label;
    QString stagingDirectory;
    bool preferStagingScript = true;
    bool moveToLogDirectory = true;
    bool programLogs = false;
    bool debugLogDirectory = false;
    bool made = true;
    QString archive = kArchive;
};

class LogUpload : public DataServiceTest
{
protected:
    void SetUp() override
    {
        DataServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(real(kStaging)));
        CUpdateManagerLogs::setFunctions(
            [](const QString &) { return true; },
            [this](const QString &label, bool preferStagingScript, bool moveToLogDirectory, const QString &staging,
                   QString &archive, bool programLogs, bool debugLogDirectory) {
                ++gathering.calls;
                gathering.label = label;
                gathering.stagingDirectory = staging;
                gathering.preferStagingScript = preferStagingScript;
                gathering.moveToLogDirectory = moveToLogDirectory;
                gathering.programLogs = programLogs;
                gathering.debugLogDirectory = debugLogDirectory;
                if (gathering.made)
                    archive = gathering.archive;
                return gathering.made;
            });
    }

    void writeArchive(int size, const QString &path = kArchive)
    {
        QFile file(real(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const std::string bytes = archiveBytes(size);
        ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
    }
    void putBlob(const std::string &key, const std::string &text)
    {
        std::string hex;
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
            ADD_FAILURE() << sim.LastError();
            return out;
        }
        for (const auto &blob : answer["blobs"].GetArray()) {
            const std::string hex = blob["hex"].GetString();
            std::string bytes;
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
        const Entries entries = interfaceEntries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    Gathering gathering;
};

TEST_F(LogUpload, AnArchiveOfTwoWholeChunksGetsAThirdEmptyOneAndTheOlderChunksStay)
{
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
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(stored.at(chunkKey(i)), "old " + std::to_string(i));

    const std::string chunkFile = kStaging.toStdString() + "/temp.txt";
    const std::vector<std::string> countFile = countFiles();
    ASSERT_EQ(countFile.size(), 1u);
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

    EXPECT_EQ(gathering.calls, 1);
    EXPECT_EQ(gathering.label.toStdString(), "Stage");
    EXPECT_EQ(gathering.stagingDirectory, kStaging);
    EXPECT_FALSE(gathering.preferStagingScript);
    EXPECT_FALSE(gathering.moveToLogDirectory);
    EXPECT_TRUE(gathering.programLogs);
    EXPECT_TRUE(gathering.debugLogDirectory);
}

TEST_F(LogUpload, ASmallArchiveIsTheOneChunkItself)
{
    writeArchive(100);
    putBlob(chunkKey(0), "old");
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Error"), 0);
    const std::map<std::string, std::string> stored = blobs();
    EXPECT_EQ(stored.at(kCountKey), "1");
    EXPECT_EQ(stored.at(chunkKey(0)), archiveBytes(100));
    ASSERT_FALSE(controller.blobCommands.empty());
    EXPECT_EQ(controller.blobCommands.back(),
              "--write --key " + chunkKey(0) + " --namespace tmp -f " + kArchive.toStdString());
    for (const std::string &command : controller.blobCommands)
        EXPECT_EQ(command.find("--delete --key " + chunkKey(0)), std::string::npos) << command;
}

TEST_F(LogUpload, AFailedChunkSetsTheCountBackToZero)
{
    writeArchive(4 * kChunk + 10);
    ASSERT_TRUE(sim.Fault(R"({"kind":"blob_status.1","word":222,"count":-1,"key":")" + chunkKey(2) + "\"}"));
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 63);
    const std::map<std::string, std::string> stored = blobs();
    const std::string archive = archiveBytes(4 * kChunk + 10);
    EXPECT_EQ(stored.at(kCountKey), "0");
    EXPECT_EQ(stored.at(chunkKey(0)), archive.substr(0, kChunk));
    EXPECT_EQ(stored.at(chunkKey(1)), archive.substr(kChunk, kChunk));
    EXPECT_EQ(stored.count(chunkKey(2)) + stored.count(chunkKey(3)) + stored.count(chunkKey(4)), 0u);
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
    writeArchive(kChunk + 1);
    putBlob(chunkKey(0), "old");
    ASSERT_TRUE(sim.Fault(R"({"kind":"status_word","word":222,"count":-1,"command":264})"));
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 0);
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
    EXPECT_EQ(controller.blobCommands[1], "--delete --key " + kCountKey + " --namespace tmp");
    EXPECT_EQ(blobs().at(kCountKey), "1");
}

TEST_F(LogUpload, AFailedCountWriteIsSetBackAndEndsTheUpload)
{
    writeArchive(kChunk * 2);
    ASSERT_TRUE(sim.Fault(R"({"kind":"blob_status.1","word":222,"count":-1,"key":")" + kCountKey + "\"}"));
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(kStaging, "Stage"), 1);
    // The write and its revert, each tried three times by the adapter.
    EXPECT_EQ(countFiles().size(), 6u);
    EXPECT_EQ(blobs().count(chunkKey(0)), 0u);
    EXPECT_TRUE(leftInTheLogDirectory().isEmpty());
    EXPECT_TRUE(logged(errorEntry("Blob Write Error : Unable to revert changes back. Blob has stale/incorrect data")));
}

TEST_F(LogUpload, AChunkFileThatCannotBeMadeFailsTheUpload)
{
    const QString elsewhere = QStringLiteral("/opt/pevra/tmp/Stage_TRELM_PEVRA_Logs_2.tar.gz");
    gathering.archive = elsewhere;
    writeArchive(kChunk + 5, elsewhere);
    const QString missing = QStringLiteral("/opt/pevra/tmp/nostaging");
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(missing, "Stage"), 63);
    EXPECT_EQ(blobs().at(kCountKey), "0");
    EXPECT_EQ(blobs().count(chunkKey(0)), 0u);
    EXPECT_TRUE(logged(errorEntry("Unable to create /opt/pevra/tmp/nostaging/temp.txt for the chunk numbered 0. "
                                  "Reverting changes, Gatherlogs operation failed")));
}

struct RefusalCase
{
    const char *name;
    const char *staging;
    const char *archive;
    int result;
    std::string entry;
};

const RefusalCase kRefusals[] = {
    {"NoArchiveMade", "/opt/pevra/tmp/stagingdirectory", nullptr, 1, errorEntry("Unable to gatherlogs")},
    {"AnEmptyArchive", "/opt/pevra/tmp/stagingdirectory", "/opt/pevra/tmp/stagingdirectory/empty.tar.gz", 61,
     errorEntry("The gatherlogs were not correctly zipped. There will not be any logs in the blob.")},
    {"AnArchivePathWithABlank", "/opt/pevra/tmp/stagingdirectory", "/opt/pevra/tmp/stagingdirectory/a -f b.tar.gz",
     1,
     errorEntry("The path /opt/pevra/tmp/stagingdirectory/a -f b.tar.gz holds a blank and cannot be handed to the "
                "blob store. There will not be any logs in the blob.")},
    {"AStagingDirectoryWithABlank", "/opt/pevra/tmp/staging -f etc", "/opt/pevra/tmp/stagingdirectory/logs.tar.gz",
     1,
     errorEntry("The path /opt/pevra/tmp/staging -f etc holds a blank and cannot be handed to the blob store. There "
                "will not be any logs in the blob.")},
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class LogUploadRefusal : public LogUpload, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(LogUploadRefusal, SendsNoBlobCommand)
{
    const RefusalCase &c = GetParam();
    gathering.made = c.archive != nullptr;
    if (c.archive) {
        gathering.archive = QString::fromLatin1(c.archive);
        ASSERT_TRUE(QDir().mkpath(real(QString::fromLatin1(c.staging))));
        writeArchive(std::string(c.name) == "AnEmptyArchive" ? 0 : 500, gathering.archive);
    }
    interfaceEntries();
    EXPECT_EQ(dataService->gatherOfflineLogs(QString::fromLatin1(c.staging), "Stage"), c.result);
    EXPECT_TRUE(controller.blobCommands.empty());
    EXPECT_TRUE(logged(c.entry));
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
    EXPECT_EQ(dataService->writeLogChunksToBlob(3, kStaging + " x", kArchive, {}), 1);
    EXPECT_TRUE(controller.blobCommands.empty());
    // An archive that cannot be opened sets the count back.
    EXPECT_EQ(dataService->writeLogChunksToBlob(3, kStaging, kStaging + "/missing.tar.gz", {}), 1);
    EXPECT_EQ(countFiles().size(), 1u);
    EXPECT_EQ(blobs().at(kCountKey), "0");
}

TEST_F(LogUpload, TheProgramsEntryUploadsOnlyWhenAsked)
{
    gathering.made = false;
    interfaceEntries();
    gatherLogsIntoZolBlobStore("/opt/pevra/bin", false, true, false);
    EXPECT_EQ(gathering.calls, 0);
    EXPECT_TRUE(interfaceEntries().empty());
    gatherLogsIntoZolBlobStore("/opt/pevra/bin", true, true, false);
    EXPECT_EQ(gathering.calls, 1);
    EXPECT_EQ(gathering.label.toStdString(), "Error");
    EXPECT_EQ(gathering.stagingDirectory.toStdString(), "/opt/pevra/tmp/stagingdirectory");
    EXPECT_TRUE(logged(errorEntry("Unable to gatherlogs")));
}

} // namespace
