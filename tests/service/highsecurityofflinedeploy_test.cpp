// The offline high-security deploy of an install set: which entries of
// "installset.json" are taken, the search of the USB mounts, the copy from
// the booted image into the fixed staging directory, the deploy entries on
// the service-log channel and the waits on the clock seam.
#include "executorsupport.h"
#include "hosttools.h"

#include "platform/clock.h"
#include "staging/highsecurityofflinedeploycommandexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace executortest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

const QString kFloppy = QStringLiteral("/vmfs/volumes/floppy");
const QString kStaging = QStringLiteral("/var/tmp/pevra/stagingdirectory");
const char kUnit[] = "highsecurityofflinedeploycommandexecutor";

// The example entry of an install set, and its deploy entry.
const char kEntry[] = R"({"UpdatableBy":["runtimeagent"],"Command":"applyupdate","Filename":"f.vmexe64",)"
                      R"("ExecutionParameters":"-s  -f","WaitTimeSeconds":"2"})";
const char kDeployed[] = "Deploying component (f.vmexe64) with parameters (-s  -f)";

// The clock seam replaced: sleeps are recorded and move the clock on.
class SeamClock
{
public:
    SeamClock()
    {
        CClock::setFunctions([this] { return m_now; },
                             [this](qint64 ms) {
                                 m_sleeps.push_back(ms);
                                 m_now += ms;
                             });
    }
    ~SeamClock() { CClock::setFunctions({}, {}); }
    qint64 total() const
    {
        qint64 sum = 0;
        for (qint64 ms : m_sleeps)
            sum += ms;
        return sum;
    }
    qint64 longest() const { return m_sleeps.empty() ? 0 : *std::max_element(m_sleeps.begin(), m_sleeps.end()); }

private:
    qint64 m_now = 1000;
    std::vector<qint64> m_sleeps;
};

QByteArray sequence(const QStringList &entries)
{
    return "{\"Sequence\":[" + entries.join(QLatin1Char(',')).toUtf8() + "]}";
}

class OfflineDeployTest : public ExecutorTest
{
protected:
    void SetUp() override
    {
        ExecutorTest::SetUp();
        reader.start(logPath());
        root.makeDirectory(QStringLiteral("/var/tmp/pevra"));
    }

public:

    void writeFile(const QString &systemPath, const QByteArray &content = "package")
    {
        QDir().mkpath(QFileInfo(root.real(systemPath)).path());
        QFile file(root.real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // A USB mount in the mount stand-in's table.
    void plantUsbMount(const QString &target)
    {
        root.makeDirectory(target);
        QJsonObject entry;
        entry.insert(QStringLiteral("source"), QStringLiteral("/dev/usb0"));
        entry.insert(QStringLiteral("target"), root.real(target));
        entry.insert(QStringLiteral("type"), QStringLiteral("vfat"));
        table.append(entry);
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("mount"), QStringLiteral("table.json"),
                                              QJsonDocument(table).toJson()));
    }
    void plantInstallSet(const QByteArray &text)
    {
        plantUsbMount(kFloppy);
        writeFile(kFloppy + QStringLiteral("/installset.json"), text);
    }

protected:
    int run(bool offlineMode)
    {
        CHighSecurityOfflineDeployCommandExecutor executor(false, false, &metadata, offlineMode);
        testsupport::ConsoleCapture console;
        const int result = executor.execute();
        EXPECT_EQ(console.take(), "") << "it shows nothing";
        return result;
    }
    settingsstore::Entries entries() { return reader.takeEntriesOf(QLatin1String(kUnit)); }

    hosttools::StandInsOnPath standIns;
    testsupport::LogFileReader reader;
    QJsonArray table;
};

// ---- the install set ------------------------------------------------------------------------------------

struct SelectionCase
{
    std::string name;
    QByteArray text;
    std::vector<std::pair<QString, QString>> taken; // file name, parameters
    std::vector<int> waits;
};

void PrintTo(const SelectionCase &c, std::ostream *os) { *os << c.name; }

class InstallSetSelection : public OfflineDeployTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(InstallSetSelection, TakesTheEntriesMeantForTheAgentInFileOrder)
{
    const SelectionCase &c = GetParam();
    writeFile(QStringLiteral("/set/installset.json"), c.text);
    InstallSetEntryList entries;
    entries.append(InstallSetEntry{QStringLiteral("kept"), QString(), 0});
    CHighSecurityOfflineDeployCommandExecutor::readInstallSet(QStringLiteral("/set/installset.json"), entries);
    ASSERT_EQ(static_cast<size_t>(entries.size()), c.taken.size() + 1) << "appended to what the list held";
    for (size_t i = 0; i < c.taken.size(); ++i) {
        const InstallSetEntry &entry = entries.at(static_cast<int>(i) + 1);
        EXPECT_EQ(entry.fileName, c.taken[i].first);
        EXPECT_EQ(entry.executionParameters, c.taken[i].second);
        EXPECT_EQ(entry.waitTimeSeconds, c.waits[i]);
    }
}

QByteArray entry(const char *updatableBy, const char *command, const char *rest)
{
    return QByteArray("{\"UpdatableBy\":") + updatableBy + ",\"Command\":\"" + command + "\"," + rest + "}";
}
const char kNamed[] = R"("Filename":"a.vmexe64","ExecutionParameters":"-s")";

const SelectionCase kSelectionCases[] = {
    {"TheExampleEntry", "{\"Sequence\":[" + QByteArray(kEntry) + "]}", {{"f.vmexe64", "-s  -f"}}, {2}},
    {"BothWordsInTheirOwnCase", "{\"Sequence\":[" + entry(R"(["RuntimeAgent"])", "ApplyUpdate", kNamed) + "]}",
     {{"a.vmexe64", "-s"}}, {0}},
    {"ASecondUpdaterIsSkipped", "{\"Sequence\":[" + entry(R"(["RuntimeAgent","Bmc"])", "ApplyUpdate", kNamed) + "]}",
     {}, {}},
    {"AnotherUpdaterIsSkipped", "{\"Sequence\":[" + entry(R"(["Bmc"])", "ApplyUpdate", kNamed) + "]}", {}, {}},
    {"UpdatableByAsATextIsSkipped", "{\"Sequence\":[" + entry(R"("RuntimeAgent")", "ApplyUpdate", kNamed) + "]}", {},
     {}},
    {"AnotherCommandIsSkipped", "{\"Sequence\":[" + entry(R"(["RuntimeAgent"])", "Activate", kNamed) + "]}", {}, {}},
    {"NoParametersIsSkipped",
     "{\"Sequence\":[" + entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"a.vmexe64")") + "]}", {}, {}},
    {"AnEmptyFileNameIsSkipped",
     "{\"Sequence\":[" + entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"","ExecutionParameters":"")") + "]}",
     {}, {}},
    {"WaitsAsNumberTextOrNeither",
     "{\"Sequence\":[" +
         entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"a","ExecutionParameters":"","WaitTimeSeconds":5)") +
         "," +
         entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"b","ExecutionParameters":"","WaitTimeSeconds":"x")") +
         "," +
         entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"c","ExecutionParameters":"","WaitTimeSeconds":"-3")") +
         "," +
         entry(R"(["RuntimeAgent"])", "ApplyUpdate",
               R"("Filename":"d","ExecutionParameters":"","WaitTimeSeconds":"99999999999")") +
         "]}",
     {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}},
     {5, 0, -3, 0}},
    {"ANumberAsTheFileNameInItsTextForm",
     "{\"Sequence\":[" + entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":7,"ExecutionParameters":"p")") + "]}",
     {{"7", "p"}}, {0}},
    {"OtherEntriesAmongThemKeepTheOrder",
     "{\"Sequence\":[" + entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"1","ExecutionParameters":"")") +
         ",{\"Other\":1}," + entry(R"(["RuntimeAgent"])", "ApplyUpdate", R"("Filename":"2","ExecutionParameters":"")") +
         "]}",
     {{"1", ""}, {"2", ""}}, {0, 0}},
    {"NotJson", "{\"Sequence\":[", {}, {}},
    {"NoSequence", R"({"Entries":[{"Filename":"a"}]})", {}, {}},
    {"SequenceNotAnArray", R"({"Sequence":{"Filename":"a"}})", {}, {}},
    {"AnArrayAtTheTop", "[" + QByteArray(kEntry) + "]", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Entries, InstallSetSelection, ::testing::ValuesIn(kSelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase> &info) { return info.param.name; });

TEST_F(OfflineDeployTest, AFileThatCannotBeReadAppendsNothing)
{
    InstallSetEntryList entries;
    CHighSecurityOfflineDeployCommandExecutor::readInstallSet(QStringLiteral("/set/missing.json"), entries);
    EXPECT_TRUE(entries.isEmpty());
}

// ---- the run --------------------------------------------------------------------------------------------

TEST_F(OfflineDeployTest, OutsideOfflineModeNothingIsReadOrCopied)
{
    plantInstallSet(sequence({kEntry}));
    writeFile(QStringLiteral("/mnt/boot/packages/f.vmexe64"));
    EXPECT_EQ(run(false), 1);
    EXPECT_EQ(entries(), settingsstore::Entries{
                             infoEntry("This command is not supported; it is supported only in offline mode")});
    EXPECT_TRUE(hosttools::toolCalls(root.path()).empty()) << "not even the mount listing";
    EXPECT_FALSE(QFileInfo::exists(root.real(kStaging)));
}

TEST_F(OfflineDeployTest, DeploysWhatArrivedOnTheChannelOfTheServiceLogAndWaitsOnTheSeam)
{
    plantInstallSet(sequence({kEntry, entry(R"(["RuntimeAgent","Bmc"])", "ApplyUpdate", kNamed),
                              entry(R"(["RuntimeAgent"])", "ApplyUpdate",
                                    R"("Filename":"g.vmexe64","ExecutionParameters":"-x","WaitTimeSeconds":"-4")")}));
    writeFile(QStringLiteral("/mnt/boot/packages/f.vmexe64"), "f");
    writeFile(QStringLiteral("/mnt/boot/packages/a.vmexe64"), "a");
    testsupport::RecordingAuditLogFactory audit;
    SeamClock clock;

    EXPECT_EQ(run(true), 1);
    const settingsstore::Entries logged = entries();
    EXPECT_EQ(logged, (settingsstore::Entries{
                          infoEntry("Floppy mounted at /vmfs/volumes/floppy"),
                          infoEntry(kDeployed),
                          errorEntry("Component g.vmexe64 do not exist in the staging directory"),
                      }));
    EXPECT_EQ(clock.total(), 2000) << "the one positive wait, in milliseconds";
    EXPECT_EQ(QDir(root.real(kStaging)).entryList(QDir::Files), QStringList{QStringLiteral("f.vmexe64")});
    EXPECT_TRUE(QFileInfo::exists(root.real(QStringLiteral("/mnt/boot/packages/f.vmexe64")))) << "the source kept";

    CLogger::flushAuditLog(CGlobal::globalLogger());
    bool onServiceChannel = false;
    for (const testsupport::ShippedBuffer &buffer : audit.recording.shipped)
        onServiceChannel |= buffer.code == CLogger::RunAudit && buffer.text.contains(kDeployed) &&
                            buffer.text.contains("Floppy mounted at /vmfs/volumes/floppy");
    EXPECT_TRUE(onServiceChannel);

    // The packages stay; the copy does not overwrite them, so the next run
    // in the same boot takes no entry.
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(entries(), (settingsstore::Entries{infoEntry("Floppy mounted at /vmfs/volumes/floppy"),
                                                 errorEntry("Unable to copy folder")}));
    EXPECT_EQ(clock.total(), 2000);
}

TEST_F(OfflineDeployTest, PackagesComeFromTheSecondDirectoryWhenTheFirstIsAbsent)
{
    plantInstallSet(sequence({kEntry}));
    writeFile(QStringLiteral("/mnt/boot/zr/swpackages/f.vmexe64"));
    SeamClock clock;
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(entries().at(1), infoEntry(kDeployed));
    EXPECT_TRUE(QFileInfo::exists(root.real(kStaging + QStringLiteral("/f.vmexe64"))));
}

TEST_F(OfflineDeployTest, ADayOfSecondsOrMoreIsWaitedWhole)
{
    // 2,200,000 s: times 1000 it no longer fits in 32 bits, and it is more
    // than a day of milliseconds.
    plantInstallSet(sequence({entry(R"(["RuntimeAgent"])", "ApplyUpdate",
                                    R"("Filename":"f.vmexe64","ExecutionParameters":"","WaitTimeSeconds":2200000)")}));
    writeFile(QStringLiteral("/mnt/boot/packages/f.vmexe64"));
    SeamClock clock;
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(clock.total(), 2200000000LL);
    EXPECT_LT(clock.longest(), 86400000);
}

struct FailureCase
{
    std::string name;
    std::function<void(OfflineDeployTest &)> prepare;
    settingsstore::Entries logged;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class OfflineDeployFailure : public OfflineDeployTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(OfflineDeployFailure, EndsWithOneErrorAndDeploysNothing)
{
    GetParam().prepare(*this);
    SeamClock clock;
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(entries(), GetParam().logged);
    EXPECT_EQ(clock.total(), 0);
}

const FailureCase kFailureCases[] = {
    {"NoUsbMount", [](OfflineDeployTest &) {}, {errorEntry("Unable to detect floppy mount location")}},
    {"NoUsbMountHoldsTheFile", [](OfflineDeployTest &t) { t.plantUsbMount(kFloppy); },
     {errorEntry("Could not find the installset.json file in all available mount paths")}},
    {"NoEntryForTheAgent",
     [](OfflineDeployTest &t) {
         t.plantInstallSet(R"({"Sequence":[]})");
     },
     {infoEntry("Floppy mounted at /vmfs/volumes/floppy"),
      errorEntry(R"(No component found in installset.json or error while parsing file; file content: {"Sequence":[]})")}},
    {"NeitherPackageDirectory",
     [](OfflineDeployTest &t) { t.plantInstallSet(sequence({kEntry})); },
     {infoEntry("Floppy mounted at /vmfs/volumes/floppy"), errorEntry("Unable to copy folder")}},
};

INSTANTIATE_TEST_SUITE_P(Runs, OfflineDeployFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

} // namespace
