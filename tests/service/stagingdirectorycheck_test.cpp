// The one check of a staging-directory path that the metadata interface's
// staging-directory check and the clear-staging command share.
#include "dataservice/stagingdirectorycheck.h"

#include "../common/logger_testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Rows with three values leave linkAt and linkTo null, so the path is judged with no link laid
// out. Rows with a link must give both, since the test reads linkTo whenever linkAt is set.
struct PathCase
{
    std::string name;
    const char *path;
    bool safe;
    // A link laid out under the test's root before the check: where it
    // stands and where it leads (a system path, or relative to the link).
    const char *linkAt = nullptr;
    const char *linkTo = nullptr;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class SafeStagingDirectory : public ::testing::TestWithParam<PathCase>
{
protected:
    // Every path is judged under a root of its own, which holds the system
    // trees the links lead to.
    testsupport::TempRoot root;
};

TEST_P(SafeStagingDirectory, AnswersWhetherThePathMayBeDeletedWhole)
{
    const PathCase &c = GetParam();
    // The trees are made anew for each case, because a path is judged by its nearest existing
    // ancestor. /nowhere is left out on purpose of this list: the row with a link to it needs a
    // target that does not exist.
    for (const char *tree : {"/etc/ssl", "/vmfs/volumes/datastore1", "/opt/pevra/vital", "/tmp"})
        root.makeDirectory(QString::fromUtf8(tree));
    if (c.linkAt) {
        const QString at = QString::fromUtf8(c.linkAt);
        const QString target = QString::fromUtf8(c.linkTo);
        // The directory that is to hold the link has to exist first, or QFile::link fails. For
        // /data/link this makes /data.
        root.makeDirectory(QFileInfo(at).path());
        // An absolute target is mapped below the test's root, as it would otherwise lead to the
        // host's own tree. A relative one is stored as written and resolves from the link's
        // directory: ../etc at /tmp/lk leads to /etc of the root.
        ASSERT_TRUE(QFile::link(target.startsWith(QLatin1Char('/')) ? root.real(target) : target, root.real(at)));
    }
    // The check is given the system path, not root.real() of it, so the expectations hold only if
    // the check itself resolves paths below the root.
    EXPECT_EQ(isSafeStagingDirectory(QString::fromUtf8(c.path)), c.safe) << c.path;
}

// The rows come in near pairs that pin down where a rule ends. /opt/pevra/tmp is refused but
// /opt/pevra/tmp/stage is accepted; /opt/pevra/vital/stage is refused but /opt/pevra/vitals/stage
// is accepted, so names are compared whole and not as prefixes. A .. part is refused even where it
// stays inside, as in /stage/x/../y. With /data/link leading to /etc, /data/link/newstaging stands
// for /etc/newstaging and is refused.
const PathCase kPathCases[] = {
    {"ProgramTemporaryStaging", "/opt/pevra/tmp/stagingdirectory", true},
    {"FormerStaging", "/opt/zr/zrpevra/stagingdirectory", true},
    {"FormerStagingTrailingSlash", "/opt/zr/zrpevra/stagingdirectory/", true},
    {"Elsewhere", "/vmfs/volumes/datastore1/stage", true},
    {"BelowTheTemporaryDirectory", "/opt/pevra/tmp/stage", true},
    {"BelowTheManufacturerDirectory", "/opt/zr/stage", true},
    {"BelowTheRecords", "/opt/pevra/vital/stage", false},
    {"DeepBelowTheRecords", "/opt/pevra/vital/a/b", false},
    {"BelowTheRecordsTrailingSlash", "/opt/pevra/vital/stage/", false},
    {"BelowTheRecordsDotPart", "/opt/pevra/./vital/stage", false},
    {"BelowTheInstallerSettings", "/opt/pevra/config/stage", false},
    {"DeepBelowTheInstallerSettings", "/opt/pevra/config/a/b", false},
    {"RecordsLikeNameBesideThem", "/opt/pevra/vitals/stage", true},
    {"RecordsNameBelowTheTemporaryDirectory", "/opt/pevra/tmp/vital/stage", true},
    {"BesideTheInstallDirectory", "/opt/pevra2", true},
    {"OtherBelowOpt", "/opt/other", true},
    {"ProgramNameInCapitals", "/OPT/PEVRA", true},
    {"DotsInAName", "/stage/..hidden/x...", true},
    {"Empty", "", false},
    {"Relative", "opt/x", false},
    {"RelativeDot", "./stage", false},
    {"SystemRoot", "/", false},
    {"DoubledRoot", "//", false},
    {"DotOfRoot", "/.", false},
    {"Opt", "/opt", false},
    {"OptTrailingSlash", "/opt/", false},
    {"InstallDirectory", "/opt/pevra", false},
    {"InstallDirectoryTrailingSlash", "/opt/pevra/", false},
    {"InstallDirectoryDotPart", "/opt/./pevra", false},
    {"InstallDirectoryDoubledSlash", "/opt//pevra", false},
    {"Vital", "/opt/pevra/vital", false},
    {"VitalTrailingSlash", "/opt/pevra/vital/", false},
    {"Temporary", "/opt/pevra/tmp", false},
    {"Binaries", "/opt/pevra/bin", false},
    {"Data", "/opt/pevra/data", false},
    {"AnyDirectChild", "/opt/pevra/config", false},
    {"DotDotLeadingOut", "/stage/../opt/pevra", false},
    {"DotDotStayingInside", "/stage/x/../y", false},
    {"DotDotAtTheEnd", "/stage/..", false},
    {"Etc", "/etc", false},
    {"BelowEtc", "/etc/ssl", false},
    {"BelowUsr", "/usr/lib", false},
    {"AnyLibTop", "/lib64/stage", false},
    {"BelowVar", "/var/log", false},
    {"VarTmp", "/var/tmp", false},
    {"VarTmpTrailingSlash", "/var/tmp/", false},
    {"TmpItself", "/tmp", false},
    {"TmpDotPart", "/tmp/.", false},
    {"BelowVarTmp", "/var/tmp/stage", true},
    {"Home", "/home/user/stage", false},
    {"Volumes", "/vmfs/volumes", false},
    {"Vmfs", "/vmfs", false},
    {"DatastoreTop", "/vmfs/volumes/datastore1", false},
    {"DatastoreTopTrailingSlash", "/vmfs/volumes/datastore1/", false},
    {"ManufacturerDirectory", "/opt/zr", false},
    {"Tmp", "/tmp/stage", true},
    {"LibLikeNameBelowTmp", "/tmp/lib/stage", true},
    // A path not made yet is judged where its nearest existing ancestor
    // leads, with the names below it: where a directory made for it would be.
    {"MissingBelowALinkToEtc", "/data/link/newstaging", false, "/data/link", "/etc"},
    {"MissingBelowARelativeLinkToEtc", "/tmp/lk/pevra-new", false, "/tmp/lk", "../etc"},
    {"MissingTwoLevelsBelowALinkToEtc", "/data/link/a/b", false, "/data/link", "/etc"},
    {"MissingBelowALinkIntoEtc", "/data/link/new", false, "/data/link", "/etc/ssl"},
    {"MissingDatastoreTopThroughALink", "/data/volumes/datastore2", false, "/data/volumes", "/vmfs/volumes"},
    {"MissingBelowALinkToTheInstallDirectory", "/data/link/stage", false, "/data/link", "/opt/pevra"},
    {"MissingBelowALinkToTheRecords", "/data/link/stage", false, "/data/link", "/opt/pevra/vital"},
    {"ALinkIntoTheRecords", "/data/link", false, "/data/link", "/opt/pevra/vital"},
    {"MissingBelowALinkToADatastore", "/data/link/stage", true, "/data/link", "/vmfs/volumes/datastore1"},
    {"MissingBelowALinkLeadingNowhere", "/data/link/stage", true, "/data/link", "/nowhere"},
    {"MissingBelowARealDirectory", "/tmp/new/stage", true},
};

// The case names become part of the test names, so they must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, SafeStagingDirectory, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return info.param.name; });

} // namespace

// ---- which directories the agent clears ------------------------------------------------------------------

namespace {

// Each value selects one arm of the switch in ClearsOnlyWhatTheAgentMadeForStaging. Foreign and
// ForeignMarked also turn on the removal check at the end of that test.
enum class Layout
{
    Fresh,        // made for staging just now (empty, marked)
    StagedBefore, // the marker and the files of an earlier stage
    EarlierVersion, // staged files without a marker, taken on at the upgrade
    Empty,        // an empty directory of anyone's
    Foreign,      // someone's file and no marker
    ForeignMarked, // someone's file, and a marker planted beside it
};

// One directory with its content, and what the refusal and the clear must answer for it. The two
// answers are kept apart because they can differ: a link to the agent's own directory gets no
// refusal, yet is not cleared.
struct DirectoryCase
{
    std::string name;
    const char *path;
    Layout layout;
    bool viaLink;       // the setting names a link to the directory
    // The expected return of clearStagingDirectory, which also decides whether the directory must
    // end with the marker alone or with the entries it had before.
    bool cleared;
    // Must not be null, as the test dereferences it to tell an empty reason from a text to look
    // for.
    const char *reason; // a part of the refusal; "" when none
};

void PrintTo(const DirectoryCase &c, std::ostream *os) { *os << c.name; }

// The link lies in /tmp under a name that no row uses as its directory, so it cannot collide with
// the directory it leads to.
const QString kLink = QStringLiteral("/tmp/stagelink");
const QString kUserFile = QStringLiteral("user-flat.vmdk");
const QString kStagedFile = QStringLiteral("component.zip");
// What a stage of every version copies into its staging directory.
const QString kStagedManager = QStringLiteral("x64/trelm_bin_x64");
// Built from kStagedManager, so it has to stay below that definition: objects at namespace scope
// are initialised in the order they stand in the file. kStagedFile is not in the list, so a
// directory that holds it is taken on because of the manager beside it.
const QStringList kStagedEntries{kStagedManager, QStringLiteral("x64/zrtrelm_bin_x64")};

class StagingDirectoryClear : public ::testing::TestWithParam<DirectoryCase>
{
protected:
    // Takes a system path and makes the missing parents, so x64/... can be written without
    // preparing x64. A failed ASSERT leaves only this helper; the calling test carries on with the
    // failure recorded.
    void write(const QString &systemPath)
    {
        QDir().mkpath(QFileInfo(root.real(systemPath)).path());
        QFile file(root.real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    // Lists a single level, so x64 counts as one name whatever it holds. Hidden entries are
    // included because a dot file left behind or deleted would otherwise go unnoticed in the
    // comparisons.
    QStringList entries(const QString &systemPath) const
    {
        return QDir(root.real(systemPath)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    testsupport::TempRoot root;
};

// Every file that is not the agent's outlives the clear and the removal;
// the agent's own directories are emptied down to the marker.
TEST_P(StagingDirectoryClear, ClearsOnlyWhatTheAgentMadeForStaging)
{
    const DirectoryCase &c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    const QString marker = path + QLatin1Char('/') + stagingDirectoryMarkerName();
    root.makeDirectory(path);
    switch (c.layout) {
    case Layout::Fresh:
        // Runs on the directory just made and still empty, which is the state this call requires.
        ASSERT_TRUE(markStagingDirectoryIfEmpty(path));
        break;
    case Layout::StagedBefore:
        ASSERT_TRUE(markStagingDirectory(path));
        write(path + QStringLiteral("/") + kStagedFile);
        break;
    case Layout::EarlierVersion:
        // Both files have to be there before the adoption, which looks for a staged manager. The
        // adoption has no result to check here; if it took nothing on, the clear below would be
        // refused and the case would fail.
        write(path + QStringLiteral("/") + kStagedFile);
        write(path + QStringLiteral("/") + kStagedManager);
        adoptStagingDirectory(path, kStagedEntries);
        break;
    case Layout::Empty:
        break;
    case Layout::Foreign:
        write(path + QStringLiteral("/") + kUserFile);
        break;
    case Layout::ForeignMarked:
        write(path + QStringLiteral("/") + kUserFile);
        // The marker is written as an ordinary file, not through markStagingDirectory, to stand
        // for one put there by somebody else. The rows with this layout expect the location to be
        // refused despite it.
        write(marker);
        break;
    }
    // Taken after the layout is complete and before the refusal and the clear run, so it is the
    // state that a refused directory must still have.
    const QStringList before = entries(path);
    const bool foreign = c.layout == Layout::Foreign || c.layout == Layout::ForeignMarked;
    // The layout was made at the real path; from here on the calls get the setting while the
    // checks keep looking at path. With a link the two differ, which shows whether a call reached
    // through it.
    QString setting = path;
    if (c.viaLink) {
        // A row such as /etc/ssl has made no /tmp so far, and the link cannot be created without
        // it.
        QDir().mkpath(root.real(QStringLiteral("/tmp")));
        ASSERT_TRUE(QFile::link(root.real(path), root.real(kLink)));
        setting = kLink;
    }

    // Asked before the clear, since a clear changes the content that the answer depends on.
    const QString refusal = stagingDirectoryRefusal(setting);
    if (*c.reason)
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.reason))) << refusal.toStdString();
    else
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();

    EXPECT_EQ(clearStagingDirectory(setting), c.cleared);
    if (c.cleared) {
        // This covers the row EmptyOfAnyone too: its directory starts without a marker, so a clear
        // has to put one there and not merely keep it.
        EXPECT_EQ(entries(path), QStringList{stagingDirectoryMarkerName()}) << "only the marker stays";
    } else {
        EXPECT_EQ(entries(path), before) << "a refused directory is not touched";
    }
    if (foreign) {
        QString reason;
        // Removal is tried after the clear was already refused, and through the same setting, so
        // the user's file has to survive both calls. The refusal must also come with a reason.
        EXPECT_FALSE(removeStagingDirectory(setting, reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(root.real(path + QStringLiteral("/") + kUserFile)));
    }
}

// The link rows repeat directories of the plain rows to show what the link changes. For
// LinkToFresh the setting is /tmp/stagelink and leads to /vmfs/volumes/datastore1/stage: the
// refusal is empty, the clear returns false, and the marker stays as the only entry. Where the
// target itself is refused, the reason names the target and not the link.
const DirectoryCase kDirectoryCases[] = {
    {"Fresh", "/vmfs/volumes/datastore1/stage", Layout::Fresh, false, true, ""},
    {"StagedBefore", "/opt/pevra/tmp/stagingdirectory", Layout::StagedBefore, false, true, ""},
    {"MadeByAnEarlierVersion", "/tmp/stagingdirectory", Layout::EarlierVersion, false, true, ""},
    {"EmptyOfAnyone", "/tmp/empty", Layout::Empty, false, true, ""},
    {"BelowVarTmp", "/var/tmp/stage", Layout::StagedBefore, false, true, ""},
    {"UsersFile", "/tmp/mine", Layout::Foreign, false, false, "did not put there"},
    {"EtcSsl", "/etc/ssl", Layout::Foreign, false, false, "system tree /etc"},
    {"EtcSslMarked", "/etc/ssl", Layout::ForeignMarked, false, false, "system tree /etc"},
    {"Volumes", "/vmfs/volumes", Layout::Foreign, false, false, "/vmfs/volumes"},
    {"DatastoreTop", "/vmfs/volumes/datastore1", Layout::ForeignMarked, false, false, "datastore datastore1"},
    {"UsrLib", "/usr/lib", Layout::Foreign, false, false, "system tree /usr"},
    {"VarLog", "/var/log", Layout::Foreign, false, false, "system tree /var"},
    // A link is judged by where it leads, and never followed by a clear.
    {"LinkToFresh", "/vmfs/volumes/datastore1/stage", Layout::Fresh, true, false, ""},
    {"LinkToStagedBefore", "/opt/pevra/tmp/stagingdirectory", Layout::StagedBefore, true, false, ""},
    {"LinkToEarlierVersion", "/tmp/stagingdirectory", Layout::EarlierVersion, true, false, ""},
    {"LinkToUsersFile", "/tmp/mine", Layout::Foreign, true, false, "did not put there"},
    {"LinkToEtcSsl", "/etc/ssl", Layout::ForeignMarked, true, false, "leads to /etc/ssl"},
    {"LinkToVolumes", "/vmfs/volumes", Layout::Foreign, true, false, "leads to /vmfs/volumes"},
    {"LinkToDatastoreTop", "/vmfs/volumes/datastore1", Layout::Foreign, true, false, "datastore datastore1"},
    {"LinkToUsrLib", "/usr/lib", Layout::Foreign, true, false, "system tree /usr"},
    {"LinkToVarLog", "/var/log", Layout::Foreign, true, false, "system tree /var"},
};

INSTANTIATE_TEST_SUITE_P(Directories, StagingDirectoryClear, ::testing::ValuesIn(kDirectoryCases),
                         [](const ::testing::TestParamInfo<DirectoryCase> &info) { return info.param.name; });

} // namespace

// Lays out two directories that differ in a single top-level hidden file, so the different answers
// can come from nothing else. Both carry the marker, which shows that the marker alone does not
// allow a removal.
TEST(StagingDirectoryRemoval, TakesTheAgentsDirectoryWholeAndLeavesAnyoneElsesHiddenFile)
{
    testsupport::TempRoot root;
    const QString ours = QStringLiteral("/tmp/ours");
    const QString shared = QStringLiteral("/tmp/shared");
    // The marker goes in before component.zip, though after the sub directory. Opening the file
    // for writing is enough to create it, and it is closed when it goes out of scope at the end of
    // each round.
    for (const QString &path : {ours, shared}) {
        root.makeDirectory(path + QStringLiteral("/sub"));
        ASSERT_TRUE(markStagingDirectory(path));
        QFile file(root.real(path + QStringLiteral("/sub/component.zip")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile hidden(root.real(shared + QStringLiteral("/.profile")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();

    QString reason;
    EXPECT_TRUE(removeStagingDirectory(ours, reason));
    EXPECT_TRUE(reason.isEmpty());
    // Here the directory itself must be gone, marker included, whereas a clear leaves the
    // directory and its marker in place.
    EXPECT_FALSE(QFileInfo::exists(root.real(ours)));
    EXPECT_FALSE(removeStagingDirectory(shared, reason));
    EXPECT_TRUE(QFileInfo::exists(root.real(shared + QStringLiteral("/.profile"))));
}

namespace {

// One stored directory as an installation finds it at its first adoption, and whether that
// adoption must put the marker in it.
struct AdoptionCase
{
    std::string name;
    const char *path;
    // Paths relative to the directory; a name such as x64/notes gets its parent directory made
    // first.
    QStringList files;       // written into the directory before the first run
    const char *managerLink; // where a link named as the staged manager leads; nullptr for none
    bool adopted;
};

void PrintTo(const AdoptionCase &c, std::ostream *os) { *os << c.name; }

class StagingDirectoryAdoption : public ::testing::TestWithParam<AdoptionCase>
{
protected:
    testsupport::TempRoot root;
};

// The first run of a version takes on the stored directory only where a
// stage left the update manager in it; what else it holds is then the
// stage's too. Anyone else's directory keeps its files through the clear.
TEST_P(StagingDirectoryAdoption, TakesOnOnlyADirectoryAStageFilled)
{
    // The fixture's root is new for each case, so each starts as an installation on which no
    // adoption has run yet.
    const AdoptionCase &c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    root.makeDirectory(path);
    for (const QString &file : c.files) {
        QDir().mkpath(QFileInfo(root.real(path + QLatin1Char('/') + file)).path());
        QFile out(root.real(path + QLatin1Char('/') + file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    // The link's target is made as well, so the link leads to something that exists. A check that
    // merely asked whether the manager's path exists would follow it and say yes; the case expects
    // the directory not to be taken on.
    if (c.managerLink) {
        root.makeDirectory(path + QStringLiteral("/x64"));
        root.makeDirectory(QString::fromUtf8(c.managerLink));
        ASSERT_TRUE(QFile::link(root.real(QString::fromUtf8(c.managerLink)),
                                root.real(path + QLatin1Char('/') + kStagedManager)));
    }
    adoptStagingDirectory(path, kStagedEntries);
    const QString marker = root.real(path + QLatin1Char('/') + stagingDirectoryMarkerName());
    EXPECT_EQ(QFileInfo::exists(marker), c.adopted);
    // A row without files is left out here because an empty directory may be cleared by anyone's
    // request, as the row EmptyOfAnyone shows, and there is no file whose survival could be
    // checked.
    if (!c.adopted && !c.files.isEmpty()) {
        EXPECT_FALSE(clearStagingDirectory(path));
        for (const QString &file : c.files)
            EXPECT_TRUE(QFileInfo::exists(root.real(path + QLatin1Char('/') + file))) << file.toStdString();
    }
    // Once per installation: a later run takes on nothing, whatever it finds.
    const QString later = QStringLiteral("/tmp/later");
    // This directory holds a regular manager file and would qualify on a first call. It must stay
    // unmarked even in the cases where the first call took nothing on, so the one chance is used
    // up by the call and not by its success.
    root.makeDirectory(later + QStringLiteral("/x64"));
    QFile manager(root.real(later + QLatin1Char('/') + kStagedManager));
    ASSERT_TRUE(manager.open(QIODevice::WriteOnly));
    manager.close();
    adoptStagingDirectory(later, kStagedEntries);
    EXPECT_FALSE(QFileInfo::exists(root.real(later + QLatin1Char('/') + stagingDirectoryMarkerName())));
}

// Either name of kStagedEntries is enough on its own, as the first two rows show. An x64 directory
// without a manager is not enough, and a manager does not help in a place that is refused as such,
// like /etc/ssl or /var/tmp.
const AdoptionCase kAdoptionCases[] = {
    {"ManagerOfANewBuild", "/tmp/stage", {QStringLiteral("x64/trelm_bin_x64"), QStringLiteral("c.zip")}, nullptr, true},
    {"ManagerOfAnOldBuild", "/tmp/stage", {QStringLiteral("x64/zrtrelm_bin_x64")}, nullptr, true},
    {"UsersFilesOnly", "/vmfs/volumes/datastore1/ISOs", {QStringLiteral("install.iso"), QStringLiteral("x64/notes")},
     nullptr, false},
    {"Empty", "/tmp/stage", {}, nullptr, false},
    {"ManagerNameIsALink", "/tmp/stage", {QStringLiteral("user.vmdk")}, "/tmp/elsewhere", false},
    {"SystemTree", "/etc/ssl", {QStringLiteral("x64/trelm_bin_x64")}, nullptr, false},
    {"SharedTemporaryDirectory", "/var/tmp", {QStringLiteral("x64/trelm_bin_x64"), QStringLiteral("other.sock")},
     nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(StoredDirectories, StagingDirectoryAdoption, ::testing::ValuesIn(kAdoptionCases),
                         [](const ::testing::TestParamInfo<AdoptionCase> &info) { return info.param.name; });

} // namespace

// The link at the marker's place dangles on purpose: opening it for writing would create its
// target. The marking must fail without doing so, and the directory must then still count as
// someone else's when it is cleared.
TEST(StagingDirectoryMarker, AMarkerThatIsALinkMakesNoDirectoryTheAgents)
{
    testsupport::TempRoot root;
    root.makeDirectory(QStringLiteral("/tmp/stage"));
    // The link's directory exists but the file in it does not. Without the directory a write
    // through the link would fail anyway, and the check that nothing was written would prove
    // nothing.
    root.makeDirectory(QStringLiteral("/tmp/elsewhere"));
    QFile user(root.real(QStringLiteral("/tmp/stage/user.txt")));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.close();
    ASSERT_TRUE(QFile::link(root.real(QStringLiteral("/tmp/elsewhere/file")),
                            root.real(QStringLiteral("/tmp/stage/") + stagingDirectoryMarkerName())));
    EXPECT_FALSE(markStagingDirectory(QStringLiteral("/tmp/stage")));
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/tmp/elsewhere/file")))) << "nothing written through it";
    EXPECT_FALSE(clearStagingDirectory(QStringLiteral("/tmp/stage")));
    EXPECT_TRUE(QFileInfo::exists(root.real(QStringLiteral("/tmp/stage/user.txt"))));
}
