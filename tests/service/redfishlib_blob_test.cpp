// The controller client's BLOB command lines on a channel of their own,
// the component downloads over both roads, the firmware version and the
// TPM fact, against the simulated controller.
#include "redfishlib_fixture.h"

#include "smbiostablebuilder.h"

#include "../../controllerlib/commands/zol.h"
#include "../controllerlib/runtime_alloccounter.h"
#include "http/httpsettings.h"
#include "platform/processsignals.h"

#include <fstream>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

namespace {

using namespace redfishlibtest;

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t journalCount(zolsimtest::ZolSim &sim, const char *event) { return sim.Journal(event).size(); }

class BlobCommands : public ClientSim
{
protected:
    Controller controller() const override { return {5, 3, true}; }
    std::unique_ptr<CRedfishLib> makeClient() override { return std::unique_ptr<CRedfishLib>(new BareRedfishLib()); }
    int run(const std::string &line, QByteArray &output)
    {
        return lib->executeBlobCommand(QString::fromStdString(line), output);
    }
    int run(const std::string &line)
    {
        QByteArray output;
        return run(line, output);
    }
};

TEST_F(BlobCommands, WriteListReadAndDeleteInAnyCase)
{
    const std::string in = m_root + "/opt/pevra/tmp/in.bin";
    const std::string content("chunk\0with\nnul", 14);
    {
        std::ofstream(in, std::ios::binary) << content;
    }
    EXPECT_EQ(run("--write --key part1 --namespace tmp -f /opt/pevra/tmp/in.bin"), 0);
    QByteArray listing = "kept\n";
    EXPECT_EQ(run("--LIST --NAMESPACE tmp ", listing), 0);
    EXPECT_EQ(listing.toStdString(), "kept\npart1\n") << "appended to what the caller had";
    EXPECT_EQ(run("--Read --Key part1 --Namespace tmp -F /opt/pevra/tmp/out.bin"), 0);
    EXPECT_EQ(readAll(m_root + "/opt/pevra/tmp/out.bin"), content);
    EXPECT_EQ(run("--delete --key part1 --namespace tmp"), 0);
    QByteArray empty;
    EXPECT_EQ(run("--list --namespace tmp ", empty), 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(inOrder(log.takeEntries(), {infoEntry(QStringLiteral("Name part1 deleted from tmp"))}));
}

TEST_F(BlobCommands, ListWithoutNamespaceMakesNoStoreCallAndNoLog)
{
    EXPECT_EQ(run("--list --namespace "), 1);
    EXPECT_EQ(journalCount(sim, "blob"), 0u);
    for (const std::string &entry : log.takeEntries())
        EXPECT_EQ(entry.rfind("[ERROR]", 0), std::string::npos) << entry;
}

TEST_F(BlobCommands, ReadWithoutFileIsRefused)
{
    EXPECT_EQ(run("--read --key part1 --namespace tmp"), 1);
    EXPECT_TRUE(inOrder(log.takeEntries(), {errorEntry(QStringLiteral(
                                               "Cannot read from the blob, one of the argument value is empty"))}));
    EXPECT_EQ(journalCount(sim, "blob"), 0u);
}

TEST_F(BlobCommands, UnknownLineAfterOpenAndPing)
{
    EXPECT_EQ(run("--list --namespace"), 1);
    EXPECT_TRUE(inOrder(log.takeEntries(), {errorEntry(QStringLiteral(
                                               "--list --namespace is not a valid Blob operation, could not perform."))}));
    EXPECT_FALSE(sim.Journal("packet").empty()) << "the channel was opened and pinged";
    EXPECT_EQ(journalCount(sim, "blob"), 0u);
}

// Callers take 0 for "the content is stored": a file that cannot be read
// fails, and no key is made for it.
TEST_F(BlobCommands, WriteOfAFileThatCannotBeReadFails)
{
    EXPECT_EQ(run("--write --key part1 --namespace tmp -f /opt/pevra/tmp/missing.bin"), 1);
    QByteArray listing;
    EXPECT_EQ(run("--list --namespace tmp ", listing), 0);
    EXPECT_TRUE(listing.isEmpty());
}

TEST_F(BlobCommands, StoreFailuresAreResults)
{
    EXPECT_EQ(run("--read --key absent --namespace tmp -f /opt/pevra/tmp/out.bin"), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_root + "/opt/pevra/tmp/out.bin")));
    EXPECT_EQ(run("--delete --key absent --namespace tmp"), 1);
    const Entries entries = log.takeEntries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string &e) { return e.rfind("[ERROR] BLOB Read failed for absent", 0) == 0; }),
              1);
}

// ---- downloads ------------------------------------------------------------------

class VnicDownloads : public VnicSessionSim
{
protected:
    void SetUp() override
    {
        VnicSessionSim::SetUp();
        if (HasFatalFailure())
            return;
        rapidjson::Document doc;
        ASSERT_TRUE(sim.Op("repository", "{}", doc));
        repository = doc["dir"].GetString();
        std::ofstream(repository + "/comp.zip", std::ios::binary) << std::string("PK\3\4\0body", 9);
    }
    int download(const std::string &name, const std::string &destination)
    {
        QByteArray output = "untouched";
        QString etag;
        const int result = lib->executeRedfishCall(QStringLiteral("downloadcomp"), QString::fromStdString(name),
                                                   QString::fromStdString(destination), output, etag, 0);
        EXPECT_EQ(output.toStdString(), "untouched");
        return result;
    }
    std::string repository;
};

TEST_F(VnicDownloads, ComponentLandsByteForByte)
{
    EXPECT_EQ(download("comp.zip", "/opt/pevra/tmp/comp.zip"), 0);
    EXPECT_EQ(readAll(m_root + "/opt/pevra/tmp/comp.zip"), std::string("PK\3\4\0body", 9));
    const auto gets = requestsTo("GET", "/fwrepo/comp.zip");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].transport, "https");
}

TEST_F(VnicDownloads, MissingComponentFails)
{
    EXPECT_EQ(download("absent.zip", "/opt/pevra/tmp/absent.zip"), 1);
    EXPECT_TRUE(inOrder(log.takeEntries(), {errorEntry(QStringLiteral("HTTP status: 404")),
                                            errorEntry(QStringLiteral(
                                                "Error while downloading component absent.zip from repository"))}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_root + "/opt/pevra/tmp/absent.zip")));
}

// Callers take 0 for "the file holds the component".
TEST_F(VnicDownloads, DestinationThatCannotBeWrittenFails)
{
    EXPECT_EQ(download("comp.zip", "/opt/pevra/no-such-dir/comp.zip"), 1);
    EXPECT_TRUE(inOrder(log.takeEntries(), {errorEntry(QStringLiteral(
                                               "Error while downloading component comp.zip from repository"))}));
}

// ---- bodies against the HTTP client's cap, whole, cut and refused -------------------

// The client's cap as a test sets it, small enough that bodies on both sides
// of it stay quick.
constexpr size_t kCap = 65536;
constexpr size_t kDefaultCap = 64u << 20;
// What the controller library may hold at once while a component of any
// length comes in: the read step and the small texts of the exchange.
constexpr size_t kDownloadHeld = 128u * 1024;

struct CapRow
{
    const char *name;
    size_t cap;            // the client's cap setting, 0 for the default
    const char *operation; // "downloadcomp", or "rawget" of a JSON document
    size_t bytes;
    bool chunked; // chunked coding, else Content-Length
    int result;
    const char *fault = nullptr; // the simulator's fault for the answer
};

void PrintTo(const CapRow &row, std::ostream *out) { *out << row.name; }

const CapRow kCapRows[] = {
    {"ComponentJustUnderTheCap", kCap, "downloadcomp", kCap - 1, false, 0},
    {"ComponentAtTheCap", kCap, "downloadcomp", kCap, false, 0},
    {"ComponentJustOverTheCap", kCap, "downloadcomp", kCap + 1, false, 0},
    {"ComponentThriceTheCap", kCap, "downloadcomp", 3 * kCap + 7, false, 0},
    {"ChunkedComponentJustUnderTheCap", kCap, "downloadcomp", kCap - 1, true, 0},
    {"ChunkedComponentJustOverTheCap", kCap, "downloadcomp", kCap + 1, true, 0},
    {"ChunkedComponentThriceTheCap", kCap, "downloadcomp", 3 * kCap + 7, true, 0},
    {"ComponentOverTheDefaultCap", 0, "downloadcomp", kDefaultCap + 1, false, 0},
    // A download that does not end whole leaves no file.
    {"ComponentCutInTheMiddle", kCap, "downloadcomp", 3 * kCap + 7, false, 1,
     R"({"kind":"https_close_mid_body","sent":100000})"},
    {"ChunkedComponentCutInTheMiddle", kCap, "downloadcomp", 3 * kCap + 7, true, 1,
     R"({"kind":"https_close_mid_body","sent":100000})"},
    {"ComponentRefused", kCap, "downloadcomp", 3 * kCap + 7, false, 1, R"({"kind":"https_status","status":404})"},
    {"ComponentRefusedByAServerError", kCap, "downloadcomp", 3 * kCap + 7, false, 1,
     R"({"kind":"https_status","status":500})"},
    {"JsonJustUnderTheCap", kCap, "rawget", kCap - 1, false, 0},
    {"JsonJustOverTheCapIsRefused", kCap, "rawget", kCap + 1, false, 32},
    {"ChunkedJsonJustOverTheCapIsRefused", kCap, "rawget", kCap + 1, true, 32},
};

// The repository's files and the data service's documents over HTTPS: a
// component may be as large as a body can be and comes to its file in
// bounded memory, every other answer is held to the client's cap.
class BodiesAgainstTheCap : public VnicDownloads, public ::testing::WithParamInterface<CapRow>
{
};

TEST_P(BodiesAgainstTheCap, ComponentsLandWholeAndJsonKeepsTheCap)
{
    const CapRow &row = GetParam();
    const std::string setting = std::to_string(row.cap);
    testsupport::ScopedEnvironment cap(ZRV_HTTP_MAX_BODY_VARIABLE, row.cap ? setting.c_str() : nullptr);
    // Chunks that do not divide the cap, so that it falls inside one.
    if (row.chunked) {
        ASSERT_TRUE(sim.Fault(R"({"kind":"https_chunked","chunk":4093})")) << sim.LastError();
    }
    if (row.fault) {
        ASSERT_TRUE(sim.Fault(row.fault)) << sim.LastError();
    }
    const auto getJson = [this](size_t bytes) {
        // The generated body holds a '{' from its 54th byte on.
        EXPECT_TRUE(sim.Op("redfish_route", R"({"method":"GET","path":"/redfish/v1/big","body_size":)" +
                                                std::to_string(bytes) + "}"))
            << sim.LastError();
        QByteArray output;
        QString etag;
        return lib->executeRedfishCall(QStringLiteral("rawget"), QStringLiteral("/redfish/v1/big"), QString(), output,
                                       etag, 0);
    };
    if (std::string(row.operation) == "rawget") {
        EXPECT_EQ(getJson(row.bytes), row.result);
        EXPECT_EQ(requestsTo("GET", "/redfish/v1/big").size(), 1u);
        return;
    }
    std::string content(row.bytes, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    std::ofstream(repository + "/big.bin", std::ios::binary) << content;
    size_t held = 0;
    {
        AllocCounter storage;
        EXPECT_EQ(download("big.bin", "/opt/pevra/tmp/big.bin"), row.result);
        held = storage.peakLiveBytes;
    }
    EXPECT_LE(held, kDownloadHeld) << "the controller library held that much of the component at once";
    EXPECT_GT(held, 0u) << "nothing was watched";
    const std::string landed = m_root + "/opt/pevra/tmp/big.bin";
    if (row.result == 0) {
        EXPECT_EQ(readAll(landed).size(), content.size());
        EXPECT_TRUE(readAll(landed) == content) << "byte for byte";
    } else {
        EXPECT_FALSE(QFile::exists(QString::fromStdString(landed))) << "a part of the component was left";
    }
    EXPECT_EQ(requestsTo("GET", "/fwrepo/big.bin").size(), 1u);
    // The download's own cap went with it: the same client's next JSON
    // answer is held to the client's.
    if (row.cap) {
        EXPECT_EQ(getJson(kCap + 1), 32);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodiesAgainstTheCap, ::testing::ValuesIn(kCapRows),
                         [](const ::testing::TestParamInfo<CapRow> &info) { return info.param.name; });

// ---- why a download or an answer failed, in the agent's own log -------------------

// The library's reason follows the Part's lines: the controller's address
// and which bound ran out with its length, a broken framing, or, for a
// file that cannot take the component, the file and the system's error.
struct ReasonRow
{
    const char *name;
    const char *operation; // "downloadcomp", or "rawget" of a JSON document
    const char *fault;     // the simulator's fault for the answer, null for none
    const char *destination;
    std::vector<const char *> lines; // ERROR lines in order; %1 the controller's port
};

void PrintTo(const ReasonRow &row, std::ostream *out) { *out << row.name; }

const ReasonRow kReasonRows[] = {
    {"JsonAnswerPastTheAnswerTimeOut", "rawget", R"({"kind":"https_trickle","piece":1,"pause":0.02})", "",
     {"Error value from Transaction is : -13 and error name is: I/O error. on thr link: /redfish/v1/big",
      "The transaction failed: The answer from 127.0.0.1:%1 took longer than 1 s (answer time-out)"}},
    {"DownloadBelowTheLowestRate", "downloadcomp",
     R"({"kind":"https_trickle","piece":200,"pause":0.25,"path":"/fwrepo/"})", "/opt/pevra/tmp/big.bin",
     {"Error value from Transaction is : -13 and error name is: I/O error. on the link: /fwrepo/big.bin",
      "The transaction failed: Fewer than 1024 bytes a second came from 127.0.0.1:%1 over 2 s (low-speed time-out)",
      "Error while downloading component big.bin from repository"}},
    {"DownloadWithABrokenChunkSize", "downloadcomp", R"({"kind":"https_chunked","chunk":1000,"extension":"zz"})",
     "/opt/pevra/tmp/big.bin",
     {"Error value from Transaction is : -13 and error name is: I/O error. on the link: /fwrepo/big.bin",
      "The transaction failed: The answer from 127.0.0.1:%1 has a broken chunk size line \"3e8zz\"",
      "Error while downloading component big.bin from repository"}},
    // A device that is always full: every write fails with ENOSPC.
    {"DownloadIntoAFullFileSystem", "downloadcomp", nullptr, "/opt/pevra/tmp/full.bin",
     {"Unable to write to file",
      "Unable to write the component big.bin to the file /opt/pevra/tmp/full.bin after 0 bytes: No space left on "
      "device",
      "Error while downloading component big.bin from repository"}},
};

class FailureReasons : public VnicDownloads, public ::testing::WithParamInterface<ReasonRow>
{
protected:
    testsupport::ScopedEnvironment answerTimeout{ZRV_HTTP_ANSWER_TIMEOUT_VARIABLE, "1"};
    testsupport::ScopedEnvironment lowSpeedTime{ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, "2"};
    testsupport::ScopedEnvironment readTimeout{ZRV_HTTP_READ_TIMEOUT_VARIABLE, "30"};
};

TEST_P(FailureReasons, AreInTheAgentsLog)
{
    const ReasonRow &row = GetParam();
    const std::string body(8000, 'c');
    std::ofstream(repository + "/big.bin", std::ios::binary) << body;
    ASSERT_TRUE(sim.Op("redfish_route", R"({"method":"GET","path":"/redfish/v1/big","body_size":300})"))
        << sim.LastError();
    const std::string landed = m_root + row.destination;
    if (std::string(row.destination) == "/opt/pevra/tmp/full.bin") {
        ASSERT_EQ(symlink("/dev/full", landed.c_str()), 0) << std::strerror(errno);
    }
    if (row.fault) {
        ASSERT_TRUE(sim.Fault(row.fault)) << sim.LastError();
    }
    log.takeEntries();
    if (std::string(row.operation) == "rawget") {
        QByteArray output;
        QString etag;
        EXPECT_NE(lib->executeRedfishCall(QStringLiteral("rawget"), QStringLiteral("/redfish/v1/big"), QString(),
                                          output, etag, 0),
                  0);
    } else {
        EXPECT_EQ(download("big.bin", row.destination), 1);
        struct stat left = {};
        EXPECT_NE(lstat(landed.c_str(), &left), 0) << "a part of the component was left";
    }
    Entries expected;
    for (const char *line : row.lines)
        expected.push_back(errorEntry(QString::fromUtf8(line).replace(QStringLiteral("%1"),
                                                                      QString::number(sim.HttpsPort()))));
    const Entries entries = log.takeEntries();
    std::string shown;
    for (const std::string &entry : entries)
        shown += entry + "\n";
    EXPECT_TRUE(inOrder(entries, expected)) << shown;
}

INSTANTIATE_TEST_SUITE_P(Reasons, FailureReasons, ::testing::ValuesIn(kReasonRows),
                         [](const ::testing::TestParamInfo<ReasonRow> &info) { return info.param.name; });

// A stop signal (the service's SIGTERM handler notes it) while a component
// trickles in: the download ends at once as a failure, its partial file is
// removed, and the log says it was stopped.
TEST_F(VnicDownloads, AStopSignalEndsTheDownloadAndRemovesItsFile)
{
    testsupport::ScopedEnvironment lowSpeedTime(ZRV_HTTP_LOW_SPEED_TIME_VARIABLE, "60");
    std::ofstream(repository + "/big.bin", std::ios::binary) << std::string(1 << 20, 'b');
    // 1 KiB every 100 ms: ten seconds a MiB.
    ASSERT_TRUE(sim.Fault(R"({"kind":"https_trickle","piece":1024,"pause":0.1,"path":"/fwrepo/"})"))
        << sim.LastError();
    const std::string landed = m_root + "/opt/pevra/tmp/big.bin";
    log.takeEntries();
    std::chrono::steady_clock::time_point stopped{};
    std::thread stopper([&] {
        // Only a hang reaches this bound.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        struct stat made = {};
        while (stat(landed.c_str(), &made) != 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = std::chrono::steady_clock::now();
        CProcessSignals::noteStopSignal();
    });
    const int result = download("big.bin", "/opt/pevra/tmp/big.bin");
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    CProcessSignals::clearStopSignal();
    EXPECT_EQ(result, 1);
    EXPECT_LT(ended - stopped, std::chrono::seconds(5)) << "the download went on after the stop";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(landed))) << "the partial file was left";
    EXPECT_TRUE(inOrder(log.takeEntries(),
                        {errorEntry(QStringLiteral("The download of big.bin was stopped by a stop signal; the part "
                                                   "of it downloaded is removed")),
                         errorEntry(QStringLiteral("Error while downloading component big.bin from repository"))}));
}

class ChannelDownloads : public BlobCommands
{
};

TEST_F(ChannelDownloads, RepositoryOverTheChannel)
{
    rapidjson::Document doc;
    ASSERT_TRUE(sim.Op("repository", "{}", doc));
    std::ofstream(std::string(doc["dir"].GetString()) + "/comp.zip", std::ios::binary) << "component";
    EXPECT_EQ(lib->downloadComponentOverChannel(QStringLiteral("comp.zip"), QStringLiteral("/opt/pevra/tmp/c.zip")), 0);
    EXPECT_EQ(readAll(m_root + "/opt/pevra/tmp/c.zip"), "component");
    EXPECT_EQ(lib->downloadComponentOverChannel(QStringLiteral("absent.zip"), QStringLiteral("/opt/pevra/tmp/a.zip")), 1);
    EXPECT_TRUE(inOrder(log.takeEntries(), {errorEntry(QStringLiteral(
                                               "Error while downloading component absent.zip from repository"))}));
}

// ---- controller facts -------------------------------------------------------------

struct VersionRow
{
    const char *name;
    int generation;
    int result;
    int foundGeneration;
};

TEST_F(ChannelDownloads, FirmwareVersionByGeneration)
{
    const VersionRow rows[] = {{"Generation5", 5, 0, 5}, {"Generation3", 3, 1, -1}};
    for (const VersionRow &row : rows) {
        ASSERT_TRUE(sim.Set("{\"generation\":" + std::to_string(row.generation) + "}"));
        Zol::ForgetGeneration();
        int generation = -1;
        float version = -1;
        EXPECT_EQ(CRedfishLib::getZolFirmwareVersion(generation, version, nullptr), row.result) << row.name;
        EXPECT_EQ(generation, row.foundGeneration) << row.name;
        const Entries entries = log.takeEntries();
        EXPECT_EQ(count(entries, warnEntry(QStringLiteral("Unable to get firmwareversion"))), row.result ? 1u : 0u)
            << row.name;
        if (row.result == 0) {
            EXPECT_GT(version, 0.0f) << row.name;
        }
    }
}

TEST_F(ChannelDownloads, TpmAbsentWithoutItsRecord)
{
    EXPECT_TRUE(CRedfishLib::isTPMAbsent()) << "the table has no type-224 record";
    // The fields begin at the record's byte 4: bit 0 there is the TPM.
    SmbiosTableBuilder::Bytes fields(8, 0);
    fields[0] = 1;
    SmbiosTableBuilder table;
    table.Add(224, 0x0200, fields).AddEndOfTable();
    ASSERT_TRUE(table.WriteDeviceFile(m_root));
    apptokentest::ReloadProcessSmbios();
    EXPECT_FALSE(CRedfishLib::isTPMAbsent());
}

} // namespace
