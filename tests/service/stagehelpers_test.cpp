// The stage's shared helpers: how an outcome is recorded (a waiting
// schedule, failed dependencies, the additional message and their argument
// lists), whether the agent's own package makes the stage a self-update,
// and what the removal of inapplicable components takes away.
#include "executorsupport.h"

#include "hosttools.h"
#include "staging/stagecommandexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace executortest;

namespace {

const std::string kEmpty8 = " \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"";
const std::string kEmpty9 = " \"\"" + kEmpty8;

// The schedule answers of the metadata interface, as a test sets them.
class ScheduleMetadata : public RecordingMetadata
{
public:
    using RecordingMetadata::RecordingMetadata;
    bool isScheduleActive() override { return scheduleActive; }
    QString scheduleStatusToString() override { return scheduleStatus; }
    QString getScheduleOptions() override { return scheduleOption; }

    bool scheduleActive = false;
    QString scheduleStatus = QStringLiteral("Idle");
    QString scheduleOption;
};

class StageHelperTest : public ExecutorTest
{
protected:
    QString path(const QString &relative) const { return root.real(relative); }
    void makeEntries(const QString &directory, const QStringList &entries)
    {
        for (const QString &entry : entries) {
            const QString full = path(directory + QLatin1Char('/') + entry);
            if (entry.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(full + QStringLiteral("inner")));
                continue;
            }
            ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
            QFile file(full);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(entry.toUtf8());
        }
    }
    QStringList entriesOf(const QString &directory) const
    {
        return QDir(path(directory)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    static HSharedPtr installEntry(const QString &fileName)
    {
        const HSharedPtr record(new CHIntent());
        record->setStringValue(QStringLiteral("filename"), fileName);
        return record;
    }
    // The journal's entries that begin with prefix.
    std::vector<std::string> journalOf(const std::string &prefix) const
    {
        std::vector<std::string> matching;
        for (const std::string &entry : journal)
            if (entry.compare(0, prefix.size(), prefix) == 0)
                matching.push_back(entry);
        return matching;
    }

    ScheduleMetadata scheduleMetadata{journal, &dataService, &store};
    CStageCommandExecutor executor{false, false, nullptr, &scheduleMetadata, CCommandExecutorSharedPtr(),
                                   CSecurityUtilitySharedPtr(), false, false};
};

// ---- setStageStatus ----------------------------------------------------------------------------

struct StatusCase
{
    std::string name;
    const char *state;
    int code;
    int additionalCode;
    QStringList additionalArguments;
    bool scheduleWaiting;       // an active schedule whose status is "Waiting"
    const char *scheduleOption;
    QStringList failedDependencies;
    const char *stateAfter;     // the caller's state text afterwards, and the one recorded
    std::string additionalIds;  // the AdditionalMessageIDs written, "" for none
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetStageStatus : public StageHelperTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(SetStageStatus, RecordsShowsAndAnswersTheCode)
{
    const StatusCase &c = GetParam();
    scheduleMetadata.scheduleActive = c.scheduleWaiting;
    scheduleMetadata.scheduleStatus = QLatin1String(c.scheduleWaiting ? "Waiting" : "Idle");
    scheduleMetadata.scheduleOption = QLatin1String(c.scheduleOption);
    HIntentList failed;
    for (const QString &name : c.failedDependencies) {
        const HSharedPtr record(new CHIntent());
        record->setStringValue(QStringLiteral("ComponentFileName"), name);
        failed << record;
    }
    executor.setFailedDependencies(!failed.isEmpty(), failed);

    QString state = QLatin1String(c.state);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor.setStageStatus(state, QStringLiteral("The  outcome\n"), c.code, false, c.additionalCode,
                                      c.additionalArguments),
              c.code);
    EXPECT_EQ(console.take(), "The outcome\n");
    EXPECT_EQ(state, QLatin1String(c.stateAfter));
    EXPECT_EQ(journalOf("set Settings.RequestStatus="),
              std::vector<std::string>{std::string("set Settings.RequestStatus=") + c.stateAfter});
    const std::vector<std::string> lists = journalOf("list Settings.AdditionalMessageIDs=");
    if (c.additionalIds.empty())
        EXPECT_TRUE(lists.empty());
    else
        EXPECT_EQ(lists, std::vector<std::string>{"list Settings.AdditionalMessageIDs=" + c.additionalIds});
}

const char kRetry[] = "StageImmediatelyAndRetryAtDeployTime";

const StatusCase kStatusCases[] = {
    {"FailureUnderWaitingScheduleIsScheduledWithRetry", "StageFailed", 45, 112, {}, true, kRetry, {}, "Scheduled",
     "PEVRA.6.9.0.RetryStageAtScheduleTime" + kEmpty9},
    {"OtherScheduleOptionIsScheduledWithoutRetry", "StageFailed", 45, 112, {}, true, "StageAndDeployAtScheduleTime",
     {}, "Scheduled", ""},
    {"StagedUnderWaitingScheduleIsScheduled", "Staged", 34, 112, {}, true, kRetry, {}, "Scheduled", ""},
    {"ActivatedStaysActivatedUnderSchedule", "Activated", 34, 112, {}, true, kRetry, {}, "Activated", ""},
    {"FailedDependenciesAreOneArgumentLedByCommas", "StageFailed", 47, 112, {}, false, "",
     {"b.rpm", "c.rpm"}, "StageFailed", "PEVRA.6.9.0.FailedDependencyComponent[,b.rpm,c.rpm]" + kEmpty9},
    // The retry keeps an argument list of its own, so the names stay with 111.
    {"RetryAndDependenciesKeepTheirOwnArguments", "StageFailed", 47, 112, {}, true, kRetry, {"b.rpm", "c.rpm"},
     "Scheduled",
     "PEVRA.6.9.0.RetryStageAtScheduleTime PEVRA.6.9.0.FailedDependencyComponent[,b.rpm,c.rpm]" + kEmpty8},
    {"DependenciesOnlyForAFailure", "Staged", 34, 112, {}, false, "", {"b.rpm"}, "Staged", ""},
    {"AdditionalCodeCarriesItsArguments", "StageFailed", 38, 39, {"/stage", "2048"}, false, "", {}, "StageFailed",
     "PEVRA.6.9.0.InsufficientDiskSpaceDetail[/stage|2048]" + kEmpty9},
    {"AllThreeInOrder", "StageFailed", 36, 37, {"http://h/b.iso"}, true, kRetry, {"b.rpm"}, "Scheduled",
     "PEVRA.6.9.0.RetryStageAtScheduleTime PEVRA.6.9.0.FailedDependencyComponent[,b.rpm] "
     "PEVRA.6.9.0.InvalidBaselineUriDetail[http://h/b.iso] \"\" \"\" \"\" \"\" \"\" \"\" \"\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetStageStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase> &info) { return info.param.name; });

TEST_F(StageHelperTest, AnOutcomeThatWasNotRecordedIsNotShown)
{
    scheduleMetadata.localFailures.insert(QStringLiteral("RequestStatus"), 1);
    QString state = QStringLiteral("Staged");
    testsupport::ConsoleCapture console;
    // A success that was not recorded must not come back as one.
    EXPECT_EQ(executor.setStageStatus(state, QStringLiteral("Staged 3 components"), 34, false, 112), 1);
    EXPECT_EQ(console.take(), "");
}

// ---- the agent's own package ---------------------------------------------------------------------

struct OwnPackageCase
{
    std::string name;
    const char *fileName;
    const char *installedRelease; // the installed agent package's release, nullptr for no package database
    bool ownComponent;
    bool newer;
};

void PrintTo(const OwnPackageCase &c, std::ostream *os)
{
    *os << c.name;
}

class OwnPackage : public StageHelperTest, public ::testing::WithParamInterface<OwnPackageCase>
{
protected:
    hosttools::StandInsOnPath standIns;
};

TEST_P(OwnPackage, IsNewerThanTheRunningAgent)
{
    const OwnPackageCase &c = GetParam();
    if (c.installedRelease)
        ASSERT_TRUE(hosttools::writeToolState(root.real(QString()), QStringLiteral("rpm"), QStringLiteral("installed.json"),
                                              QByteArray("{\"pevra\": {\"VERSION\": \"6.9.0\", \"RELEASE\": \"") +
                                                  c.installedRelease + "\"}}"));
    makeEntries(QStringLiteral("/stage"), {QLatin1String(c.fileName)});
    QString fileName = QLatin1String(c.fileName);
    bool ownComponent = !c.ownComponent;
    EXPECT_EQ(executor.isPevraComponentNewer(QStringLiteral("/stage"), fileName, ownComponent), c.newer);
    EXPECT_EQ(ownComponent, c.ownComponent);
    EXPECT_EQ(fileName, QString::fromLatin1(c.fileName).toLower());
}

const OwnPackageCase kOwnPackageCases[] = {
    {"SameVersionOverALowerBuild", "pevra-6.9.0-30.linux.rpm", "29.esx", true, true},
    {"SameVersionOverTheSameBuild", "pevra-6.9.0-30.linux.rpm", "30.esx", true, false},
    {"SameVersionOverAHigherBuild", "pevra-6.9.0-30.linux.rpm", "31", true, false},
    {"HigherMinorWhateverIsInstalled", "pevra-6.10.0-1.linux.rpm", "99", true, true},
    {"LowerSubNeverNewer", "pevra-6.8.9-99.linux.rpm", "1", true, false},
    {"NameInCapitals", "PEVRA-7.0.0-1.LINUX.RPM", nullptr, true, true},
    {"OwnNameWithoutVersion", "pevra-tools.rpm", nullptr, true, false},
    {"OtherPackage", "abc-7.0.0-1.linux.rpm", nullptr, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OwnPackage, ::testing::ValuesIn(kOwnPackageCases),
                         [](const ::testing::TestParamInfo<OwnPackageCase> &info) { return info.param.name; });

TEST_F(StageHelperTest, FindsTheFirstOwnPackageOfTheInstallSetInItsOwnCase)
{
    const HIntentList installSet{installEntry(QStringLiteral("abc.rpm")), installEntry(QString()),
                                 installEntry(QStringLiteral("PEVRA-7.1.0-2.linux.rpm")),
                                 installEntry(QStringLiteral("pevra-8.0.0-1.linux.rpm"))};
    QString ownName;
    EXPECT_TRUE(executor.findPevraComponent(installSet, QStringLiteral("/stage"), ownName));
    EXPECT_EQ(ownName, QStringLiteral("PEVRA-7.1.0-2.linux.rpm"));

    QString untouched = QStringLiteral("kept");
    EXPECT_FALSE(executor.findPevraComponent({installEntry(QStringLiteral("abc.rpm"))}, QStringLiteral("/stage"),
                                             untouched));
    EXPECT_EQ(untouched, QStringLiteral("kept"));
}

TEST_F(StageHelperTest, AnOlderOwnPackageIsTakenOutOfTheStage)
{
    makeEntries(QStringLiteral("/stage"), {QStringLiteral("pevra-6.8.0-1.linux.rpm"), QStringLiteral("abc.rpm")});
    HIntentList installSet{installEntry(QStringLiteral("abc.rpm")), installEntry(QStringLiteral("PEVRA-6.8.0-1.linux.rpm"))};
    bool selfUpdate = true;
    bool ownFound = true;
    QString ownName = QStringLiteral("pevra-6.8.0-1.linux.rpm");
    EXPECT_FALSE(executor.checkSelfUpdateComponent(selfUpdate, ownName, installSet, QStringLiteral("/stage"), ownFound));
    EXPECT_FALSE(selfUpdate);
    EXPECT_TRUE(ownFound);
    EXPECT_EQ(entriesOf(QStringLiteral("/stage")), QStringList{QStringLiteral("abc.rpm")});
    ASSERT_EQ(installSet.size(), 1);
    EXPECT_EQ(installSet.first()->getStringValue(QStringLiteral("filename")), QStringLiteral("abc.rpm"));
    EXPECT_FALSE(scheduleMetadata.getBool(QStringLiteral("ZRPEVRA"), QStringLiteral("IsSelfUpdate")));
}

TEST_F(StageHelperTest, ANewerOwnPackageKeepsTheSelfUpdate)
{
    makeEntries(QStringLiteral("/stage"), {QStringLiteral("pevra-7.0.0-1.linux.rpm")});
    HIntentList installSet{installEntry(QStringLiteral("pevra-7.0.0-1.linux.rpm"))};
    bool selfUpdate = true;
    bool ownFound = true;
    QString ownName;
    EXPECT_TRUE(executor.checkSelfUpdateComponent(selfUpdate, ownName, installSet, QStringLiteral("/stage"), ownFound));
    EXPECT_TRUE(selfUpdate);
    EXPECT_EQ(ownName, QStringLiteral("pevra-7.0.0-1.linux.rpm"));
    EXPECT_EQ(installSet.size(), 1);
    EXPECT_EQ(entriesOf(QStringLiteral("/stage")), QStringList{QStringLiteral("pevra-7.0.0-1.linux.rpm")});
}

TEST_F(StageHelperTest, WithoutAnOwnPackageNothingIsDeletedAndItIsNotFound)
{
    makeEntries(QStringLiteral("/stage"), {QStringLiteral("abc.rpm")});
    HIntentList installSet{installEntry(QStringLiteral("abc.rpm"))};
    bool selfUpdate = true;
    bool ownFound = true;
    QString ownName;
    EXPECT_FALSE(executor.checkSelfUpdateComponent(selfUpdate, ownName, installSet, QStringLiteral("/stage"), ownFound));
    EXPECT_FALSE(selfUpdate);
    EXPECT_FALSE(ownFound);
    EXPECT_EQ(installSet.size(), 1);
    EXPECT_EQ(entriesOf(QStringLiteral("/stage")), QStringList{QStringLiteral("abc.rpm")});
}

// The own name comes from the manager's report or the controller; joined to
// the staging directory it must never reach outside it.
TEST_F(StageHelperTest, AnOwnNameThatIsNoFileNameDeletesNothing)
{
    makeEntries(QStringLiteral("/stage"), {QStringLiteral("sub/pevra-6.0.0-1.linux.rpm")});
    makeEntries(QStringLiteral("/"), {QStringLiteral("pevra-6.0.0-1.linux.rpm")});
    for (const QString &name : {QStringLiteral("../pevra-6.0.0-1.linux.rpm"), QStringLiteral("sub/pevra-6.0.0-1.linux.rpm"),
                                QStringLiteral("."), QStringLiteral("..")}) {
        HIntentList installSet{installEntry(name)};
        bool selfUpdate = true;
        bool ownFound = true;
        QString ownName = name;
        EXPECT_FALSE(executor.checkSelfUpdateComponent(selfUpdate, ownName, installSet, QStringLiteral("/stage"),
                                                       ownFound))
            << name.toStdString();
        EXPECT_TRUE(installSet.isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("/pevra-6.0.0-1.linux.rpm"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("/stage/sub/pevra-6.0.0-1.linux.rpm"))));
    EXPECT_TRUE(QFileInfo::exists(root.real(QStringLiteral("/stage"))));
}

// ---- signature files, free space, inapplicable components -----------------------------------------

TEST_F(StageHelperTest, CompsigFilesFollowTheirPackages)
{
    makeEntries(QStringLiteral("/image"), {QStringLiteral("abc.rpm"), QStringLiteral("abc-1.x86_64.compsig"),
                                           QStringLiteral("other.compsig")});
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("/stage"))));
    EXPECT_TRUE(executor.copyCompsigFiles(QStringLiteral("/image"), QStringLiteral("/stage"), {QStringLiteral("abc.rpm")}));
    EXPECT_EQ(entriesOf(QStringLiteral("/stage")), QStringList{QStringLiteral("abc-1.x86_64.compsig")});
    // No signature file at all is no failure.
    EXPECT_TRUE(executor.copyCompsigFiles(QStringLiteral("/image"), QStringLiteral("/stage"), {QStringLiteral("z.rpm")}));
}

struct SpaceCase
{
    std::string name;
    const char *available;  // df's available 1024-byte blocks as JSON, nullptr for a failing df
    bool enough;
    quint64 required;
};

void PrintTo(const SpaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ComponentSpace : public StageHelperTest, public ::testing::WithParamInterface<SpaceCase>
{
protected:
    hosttools::StandInsOnPath standIns;
};

// Two packages of 1024 bytes and one missing: twice 2048 bytes are needed.
TEST_P(ComponentSpace, NeedsTwiceThePackages)
{
    const SpaceCase &c = GetParam();
    for (const char *name : {"a.rpm", "b.scexe"}) {
        QFile file(path(QStringLiteral("/image/") + QLatin1String(name)));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("/image"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, 'x'));
    }
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("/stage"))));
    if (c.available)
        ASSERT_TRUE(hosttools::writeToolState(root.real(QString()), QStringLiteral("df"),
                                              QStringLiteral("filesystems.json"),
                                              QByteArray("[{\"mount\": \"/\", \"used\": 1, \"available\": ") +
                                                  c.available + "}]"));
    else
        ASSERT_TRUE(hosttools::forceToolStatus(root.real(QString()), QStringLiteral("df"), 1));
    quint64 required = 0;
    const QStringList names{QStringLiteral("a.rpm"), QStringLiteral("b.scexe"), QStringLiteral("missing.rpm")};
    EXPECT_EQ(executor.checkSpaceForComponentFiles(QStringLiteral("/image"), names, QStringLiteral("/stage"), required),
              c.enough);
    EXPECT_EQ(required, c.required);
    HIntentList installSet;
    for (const QString &name : names)
        installSet << installEntry(name);
    EXPECT_EQ(executor.checkSpaceForComponents(QStringLiteral("/image"), installSet, QStringLiteral("/stage")),
              c.enough);
}

const SpaceCase kSpaceCases[] = {
    {"ExactlyTwicePasses", "4", true, 0},
    {"LessFailsWithTheNeed", "3", false, 4096},
    {"NonNumericAnswerCountsAsNone", "\"many\"", false, 4096},
    {"FailingDfPasses", nullptr, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ComponentSpace, ::testing::ValuesIn(kSpaceCases),
                         [](const ::testing::TestParamInfo<SpaceCase> &info) { return info.param.name; });

TEST_F(StageHelperTest, InapplicableComponentsGoAndTheKeptStemsStay)
{
    // The staging directory's own path holds "_conf": only the entries'
    // own kind decides how they are removed.
    const QString staging = QStringLiteral("/my_conf/stage");
    makeEntries(staging, {QStringLiteral("abc.rpm"), QStringLiteral("abc-extra.rpm"), QStringLiteral("x.scexe"),
                          QStringLiteral("x_conf/"), QStringLiteral("y.rpm"), QStringLiteral("y.compsig"),
                          QStringLiteral("y_conf/"), QStringLiteral("z.txt")});
    const HIntentList installSet{installEntry(QStringLiteral("abc.rpm")), installEntry(QStringLiteral("x.scexe"))};
    EXPECT_EQ(executor.deleteInapplicableComponents(staging, installSet), 0);
    EXPECT_EQ(entriesOf(staging), (QStringList{QStringLiteral("abc-extra.rpm"), QStringLiteral("abc.rpm"),
                                               QStringLiteral("x.scexe"), QStringLiteral("x_conf"),
                                               QStringLiteral("z.txt")}));
    // Everything kept: nothing to do, and no failure.
    EXPECT_EQ(executor.deleteInapplicableComponents(staging, installSet), 0);
}

} // namespace
