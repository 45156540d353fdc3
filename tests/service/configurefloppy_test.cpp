// The configuration floppy's operations of CONFIGURE against the simulated
// controller and the host-tool stand-ins, with the clock seam recording the
// waits: the image URL taken from the task settings (and logged masked), the
// URL check, the three mount attempts a minute apart, the search of the USB
// mounts for the signature files, the copy into the signature folder and the
// eject.
#include "virtualmedia_fixture.h"

#include "config/configurecommandexecutor.h"
#include "dataservice/norvainterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <rapidjson/document.h>

#include <algorithm>
#include <ostream>

namespace {

using namespace adaptertest;

const QString kSignatureFolder = QStringLiteral("/opt/pevra/signature_files");
const QString kFloppyMount = QStringLiteral("/vmfs/volumes/FLOPPY");
const char kFloppyUrl[] = "https://u:pw@h/cfg.img";

// The task settings as the manager left them; which namespace was asked.
class TaskSettingsStandIn : public CNORVAInterface
{
public:
    TaskSettingsStandIn() : CNORVAInterface(nullptr, false, false) {}

    HIntentList getHIntentList(const QString &key, const QString &member, std::optional<QString> &) override
    {
        askedKey = key;
        askedMember = member;
        return tasks;
    }

    HIntentList tasks;
    QString askedKey, askedMember;
};

HSharedPtr taskWithSource(const char *sourceUri)
{
    return recordFromJson(std::string(R"({"Properties":{"BaselineSettings":{"Type":"bios","SourceUri":")") +
                          sourceUri + "\"}}}");
}

class FloppyTest : public VirtualMediaTest
{
protected:
    void TearDown() override
    {
        executors.clear();
        VirtualMediaTest::TearDown();
    }

    CConfigureCommandExecutor &executor(bool serverSettings = false)
    {
        executors.emplace_back(new CConfigureCommandExecutor(false, false, HIntentList(), nullptr, &taskSettings,
                                                             adapter.get(), true, serverSettings));
        return *executors.back();
    }

    // A floppy holding the named files (each holding its name) and the
    // directories, served at url and mounted by the host as a USB medium at
    // kFloppyMount once inserted.
    void serveFloppy(const char *url, const QStringList &files, const QStringList &directories = QStringList())
    {
        std::vector<std::pair<QString, QByteArray>> entries;
        for (const QString &directory : directories)
            entries.emplace_back(directory + QLatin1Char('/'), QByteArray());
        for (const QString &name : files)
            entries.emplace_back(name, name.toUtf8());
        ASSERT_TRUE(serve(url, medium(QStringLiteral("floppy"), entries), kFloppyMount));
    }

    // The image zolsim's floppy slot holds; "" for none.
    std::string floppyImage()
    {
        rapidjson::Document doc;
        if (!sim.Op("managers", "{}", doc) || !doc.HasMember("managers"))
            return "no answer";
        const rapidjson::Value &slot = doc["managers"]["managers"][0][0];
        return slot["Image"].IsString() ? slot["Image"].GetString() : "";
    }
    size_t minuteWaits()
    {
        const std::vector<qint64> all = waits.sleeps();
        return static_cast<size_t>(std::count(all.begin(), all.end(), 60000));
    }

    TaskSettingsStandIn taskSettings;
    std::vector<std::unique_ptr<CConfigureCommandExecutor>> executors;
};

// ---- the URL of the task settings ----------------------------------------------------------------------

struct UriCase
{
    std::string name;
    std::vector<std::string> tasks; // TaskSettings records as JSON
    bool serverSettings;
    QString uri;
    std::string logged;
};

void PrintTo(const UriCase &c, std::ostream *os) { *os << c.name; }

class FloppyUri : public FloppyTest, public ::testing::WithParamInterface<UriCase>
{
};

TEST_P(FloppyUri, TheFirstNonEmptySourceUriIsTakenAndLoggedMasked)
{
    const UriCase &c = GetParam();
    for (const std::string &task : c.tasks)
        taskSettings.tasks << recordFromJson(task);
    log.takeEntries();
    EXPECT_EQ(executor(c.serverSettings).getFloppyUri(), c.uri);
    EXPECT_EQ(taskSettings.askedKey, c.serverSettings ? QStringLiteral("qntasksettings") : QStringLiteral("tasksettings"));
    EXPECT_EQ(taskSettings.askedMember, QStringLiteral("TaskSettings"));
    const Entries entries = log.takeEntriesOf(QStringLiteral("configurecommandexecutor"));
    EXPECT_EQ(count(entries, c.logged), 1u) << c.logged;
    EXPECT_FALSE(log.wholeLog().contains("pw@"));
}

const UriCase kUriCases[] = {
    {"EmptyThenCapitals",
     {R"({"Properties":{"BaselineSettings":{"SourceUri":""}}})",
      R"({"Properties":{"BaselineSettings":{"SourceUri":"HTTPS://u:pw@h/CFG.IMG"}}})"},
     false,
     "HTTPS://u:pw@h/CFG.IMG",
     infoEntry("Floppy URI found = [HTTPS://<********>h/CFG.IMG]")},
    {"FirstOfTwo",
     {R"({"Properties":{"BaselineSettings":{"SourceUri":"http://h/a.img"}}})",
      R"({"Properties":{"BaselineSettings":{"SourceUri":"http://h/b.img"}}})"},
     false,
     "http://h/a.img",
     infoEntry("Floppy URI found = [http://h/a.img]")},
    {"RecordsWithoutTheNestedLevelsAreSkipped",
     {"{}", R"({"Properties":{}})", R"({"Properties":{"BaselineSettings":{"Type":"bios"}}})",
      R"({"Properties":{"BaselineSettings":{"SourceUri":"http://h/c.img"}}})"},
     false,
     "http://h/c.img",
     infoEntry("Floppy URI found = [http://h/c.img]")},
    {"NoTask", {}, false, "", errorEntry("Floppy URI not found in TaskSettings.")},
    {"TheManagersTaskSettings",
     {R"({"Properties":{"BaselineSettings":{"SourceUri":"https://h/q.img"}}})"},
     true,
     "https://h/q.img",
     infoEntry("Floppy URI found = [https://h/q.img]")},
};

INSTANTIATE_TEST_SUITE_P(Tasks, FloppyUri, ::testing::ValuesIn(kUriCases),
                         [](const ::testing::TestParamInfo<UriCase> &info) { return info.param.name; });

// Only an http(s) address of an ".img" image is handed to the controller.
TEST_F(FloppyTest, AnotherSchemeOrSuffixIsRefusedWithoutAnInsert)
{
    for (const char *uri : {"https://h/cfg.iso", "ftp://h/c.img", "https://h/c.img.txt", ""}) {
        SCOPED_TRACE(uri);
        taskSettings.tasks = HIntentList{taskWithSource(uri)};
        ASSERT_TRUE(sim.ClearJournal());
        EXPECT_EQ(executor().mountFloppyImage(), 1);
        EXPECT_EQ(executor().mountFloppyAndGetPath(), QString());
        EXPECT_TRUE(mediaPatches().empty());
    }
    EXPECT_TRUE(waits.sleeps().empty());
}

// ---- mount attempts ------------------------------------------------------------------------------------

struct AttemptCase
{
    std::string name;
    int busyAnswers; // mount attempts refused as busy before one is taken
    size_t attempts;
    bool mounted;
    QString path;
};

void PrintTo(const AttemptCase &c, std::ostream *os) { *os << c.name; }

class FloppyMount : public FloppyTest, public ::testing::WithParamInterface<AttemptCase>
{
};

TEST_P(FloppyMount, AttemptsAMinuteApartAndThePathSearchDecides)
{
    const AttemptCase &c = GetParam();
    // Only the storage script's signature: one of the two names is enough.
    serveFloppy(kFloppyUrl, {QStringLiteral("localStorageActuatorZIP.sig"), QStringLiteral("signer.pub")});
    taskSettings.tasks = HIntentList{taskWithSource(""), taskWithSource(kFloppyUrl)};
    if (c.busyAnswers) {
        // The adapter tries each insert three times before it answers busy.
        ASSERT_TRUE(sim.Fault(R"({"kind":"virtual_media_connections","count":)" + std::to_string(3 * c.busyAnswers) +
                              "}"));
    }
    log.takeEntries();

    EXPECT_EQ(executor().mountFloppyAndGetPath(), c.path);
    const Entries entries = log.takeEntriesOf(QStringLiteral("configurecommandexecutor"));
    for (size_t attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Floppy URI [https://<********>h/cfg.img] mount attempt %1 "
                                                          "retry count 3\n")
                                               .arg(attempt))),
                  attempt <= c.attempts ? 1u : 0u)
            << attempt;
    for (size_t retry = 2; retry <= 3; ++retry)
        EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Mount attempt failed sleeping for 60 seconds before retry "
                                                          "%1 out of total 3 retries.")
                                               .arg(retry))),
                  retry <= c.attempts ? 1u : 0u)
            << retry;
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Zol Virtual Media is busy."))),
              static_cast<size_t>(std::min(c.busyAnswers, 3)));
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Successfully mounted the floppy drive."))), c.mounted ? 1u : 0u);
    EXPECT_EQ(minuteWaits(), c.attempts - 1);
    EXPECT_EQ(floppyImage(), c.mounted ? kFloppyUrl : "");
    EXPECT_FALSE(log.wholeLog().contains("pw@"));
}

const AttemptCase kAttemptCases[] = {
    {"MountedAtOnce", 0, 1, true, kFloppyMount},
    {"BusyTwiceThenMounted", 2, 3, true, kFloppyMount},
    {"BusyThreeTimes", 3, 3, false, QString()},
};

INSTANTIATE_TEST_SUITE_P(Attempts, FloppyMount, ::testing::ValuesIn(kAttemptCases),
                         [](const ::testing::TestParamInfo<AttemptCase> &info) { return info.param.name; });

// A medium without either signature file is not the configuration floppy.
TEST_F(FloppyTest, AMountWithoutTheSignatureFilesGivesNoPath)
{
    serveFloppy(kFloppyUrl, {QStringLiteral("readme.txt")});
    taskSettings.tasks = HIntentList{taskWithSource(kFloppyUrl)};
    EXPECT_EQ(executor().mountFloppyAndGetPath(), QString());
    EXPECT_EQ(floppyImage(), kFloppyUrl) << "left inserted: the caller decides";
}

// ---- copy and eject ------------------------------------------------------------------------------------

TEST_F(FloppyTest, TheCopyTakesTheTopLevelFilesWithTheOwnersExecuteBitAndTheEjectUndoesTheInsert)
{
    serveFloppy(kFloppyUrl, {QStringLiteral("biosActuatorZIP.sig"), QStringLiteral("signer.pub")},
                {QStringLiteral("nested")});
    QFile nested(root() + QStringLiteral("/media-fixtures/floppy/nested/inner.sig"));
    ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
    nested.close();
    // What an earlier staging left goes.
    QDir().mkpath(real(kSignatureFolder));
    QFile old(real(kSignatureFolder + QStringLiteral("/old.sig")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    taskSettings.tasks = HIntentList{taskWithSource(kFloppyUrl)};

    CConfigureCommandExecutor &configure = executor();
    const QString path = configure.mountFloppyAndGetPath();
    ASSERT_EQ(path, kFloppyMount);
    log.takeEntries();
    EXPECT_TRUE(configure.copySignatureFiles(path));
    EXPECT_EQ(count(log.takeEntriesOf(QStringLiteral("configurecommandexecutor")),
                    infoEntry(QStringLiteral("The Floppy image has been successfully mounted on [%1]").arg(path))),
              1u);
    EXPECT_EQ(QDir(real(kSignatureFolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("biosActuatorZIP.sig"), QStringLiteral("signer.pub")}));
    for (const char *name : {"biosActuatorZIP.sig", "signer.pub"}) {
        const QFileInfo copied(real(kSignatureFolder + QLatin1Char('/') + QLatin1String(name)));
        EXPECT_TRUE(copied.permissions() & QFileDevice::ExeOwner) << name;
        EXPECT_EQ(testsupport::readAll(copied.filePath()), QByteArray(name));
    }

    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(configure.ejectFloppyImage(), 0);
    EXPECT_EQ(mediaPatches(), std::vector<std::string>{R"({"Image":null})"});
    EXPECT_EQ(floppyImage(), "");
    EXPECT_FALSE(QFileInfo::exists(real(kFloppyMount + QStringLiteral("/biosActuatorZIP.sig"))));
}

TEST_F(FloppyTest, ARefusedEjectAnswersNonZero)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"virtual_media_connections","count":-1,"text":"refused"})"));
    EXPECT_NE(executor().ejectFloppyImage(), 0);
}

TEST_F(FloppyTest, ACopyOfNoFileLeavesAnEmptyFolderAndAMissingSourceFails)
{
    const QString empty = QStringLiteral("/media/empty");
    QDir().mkpath(real(empty + QStringLiteral("/only-a-directory")));
    EXPECT_TRUE(executor().copySignatureFiles(empty));
    EXPECT_TRUE(QFileInfo(real(kSignatureFolder)).isDir());
    EXPECT_TRUE(QDir(real(kSignatureFolder)).isEmpty());
    EXPECT_FALSE(executor().copySignatureFiles(QStringLiteral("/media/missing")));
}

} // namespace
