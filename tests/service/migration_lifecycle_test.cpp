// The controller-access record across program versions, with the agent's
// own record class: what the start-up conversion and the upgrade migration
// leave in the record file, the version directories and the database.
#include "../common/db_testutil.h"
#include "../common/platform_testsupport.h"

#include "hintent/hintent.h"
#include "otherrunupdates.h"
#include "migration/migrationsequence.h"
#include "recorddescribe.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <vector>


using namespace testsupport;

namespace {

// Runs the start-up conversion and the upgrade migration of CMigrationSequence against an
// installation root set up for each test, then compares what is left on disk with an expected
// outcome. The fixture points the database pool at a path of its own, writes old records and old
// databases, and boils a record file or the pool's path down to a short string. Two tables of
// cases feed these helpers, one for each migration call. Single tests add the first start, a
// failing copy and starts that run beside another updater of the record. Inputs have to be in
// place before the migration call, as its result depends on which files it finds.
const char kRecordFile[] = "/opt/pevra/vital/CPEVRAZolDetails.json";
const char kDatabase[] = "/opt/pevra/vital/pevra.pdb";
// Where the pool points before a run, to tell "unchanged" from "reset".
const char kOtherDatabase[] = "/opt/pevra/vital/other.pdb";

// Shared by the table-driven and the single tests. The helpers take paths as the program sees
// them, and the root maps them into its own tree where a real path is needed.
class MigrationLifecycle : public InstallationRoot
{
protected:
    // The base class goes first because it sets up the root; only then is the pool moved to the
    // marker path that poolPath() reports as "unchanged".
    void SetUp() override
    {
        InstallationRoot::SetUp();
        dbtest::printed([] { CDBConnectionPool::instance().setDatabasePath(kOtherDatabase); });
    }

    void writeRecord(const QString &systemPath, const QString &user, const QString &version) const
    {
        writeFile(systemPath, QStringLiteral("{\"zolname\":\"localzol\",\"username\":\"%1\",\"pevraversionDB\":\"%2\"}")
                                  .arg(user, version)
                                  .toUtf8());
    }

    // A database of a version below 2.7: fewer columns than today's class,
    // and the local controller's row unless user is empty.
    static void writeDatabase(const QString &path, const QString &user)
    {
        CDBConnectionPool &pool = CDBConnectionPool::instance();
        // The pool is borrowed to create the file and put back on this path at the end. Otherwise
        // poolPath() would report the helper's own move as one made by the migration.
        const QString before = pool.databasePath();
        dbtest::printed([&] { pool.setDatabasePath(path); });
        ASSERT_TRUE(dbtest::runSql("CREATE TABLE CPEVRAZolDetails (h_id_h_LONGLONG INTEGER PRIMARY KEY "
                                   "AUTOINCREMENT,zolname_h_STRING TEXT,username_h_STRING TEXT,password_h_STRING TEXT,"
                                   "pevraversionDB_h_STRING TEXT,attachable_id_h_LONGLONG INTEGER,"
                                   "attachable_type_h_STRING TEXT,created_at_h_STRING TEXT,update_at_h_STRING TEXT)"));
        ASSERT_TRUE(dbtest::runSql("CREATE TABLE CPEVRAZolDetails_polymorphic (h_id INTEGER PRIMARY KEY "
                                   "AUTOINCREMENT,parent_id INTEGER,child_id INTEGER,child_type TEXT,child_name TEXT)"));
        // A row for another controller, inserted first in every database. A migration that took
        // the first row instead of the one named localzol would end up with "someone".
        ASSERT_TRUE(dbtest::runSql("INSERT INTO CPEVRAZolDetails (zolname_h_STRING,username_h_STRING) "
                                   "VALUES('remote','someone')"));
        // An empty user leaves the tables with the remote row only. The version 2_6_0_0 stored
        // here should not survive: the cases expect the row's user with version 6.9.0.0.
        if (!user.isEmpty()) {
            ASSERT_TRUE(dbtest::runSql(QStringLiteral("INSERT INTO CPEVRAZolDetails (zolname_h_STRING,"
                                                      "username_h_STRING,password_h_STRING,pevraversionDB_h_STRING) "
                                                      "VALUES('localzol','%1','encrypted','2_6_0_0')")
                                           .arg(user)));
        }
        pool.reset();
        dbtest::printed([&] { pool.setDatabasePath(before); });
    }

    // A record file as "user@version", "default" for the class's default
    // record, "none" when it holds no record.
    QString summary(const QString &systemPath) const
    {
        // Missing, empty and unparsable files are all expected to give no record here, so "none"
        // alone doesn't tell them apart.
        const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(content(systemPath)));
        if (!record)
            return QStringLiteral("none");
        // The prototype goes through JSON and back before the comparison, so both sides have been
        // through the same parsing and differ only in content. This check comes before the user
        // and version are read, so a default record is never reported in the "user@version" form.
        const HSharedPtr prototype(CHIntent::createInstance(QStringLiteral("CPEVRAZolDetails"), false));
        if (prototype && describeRecord(CHIntent::fromJsonString(CHIntent::toJson(*prototype))) == describeRecord(record))
            return QStringLiteral("default");
        return record->getString("username") + '@' + record->getString("pevraversionDB");
    }

    // The version directories of the installation root.
    QStringList versionDirectories() const
    {
        QStringList names = QDir(root.real(QStringLiteral("/opt/pevra"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Keeps names of exactly four numbers, such as 6_9_0_0, and drops neighbours such as vital
        // and tmp. The sort is by text, which puts 10_0_0_0 before 6_8_0_0; expected lists have to
        // follow that order.
        names = names.filter(QRegularExpression(QStringLiteral("^\\d+_\\d+_\\d+_\\d+$")));
        names.sort();
        return names;
    }

    // An empty result means the pool was reset, which differs from never having been touched.
    static QString poolPath()
    {
        const QString path = CDBConnectionPool::instance().databasePath();
        return path == kOtherDatabase ? QStringLiteral("unchanged") : path;
    }

    // Holds the pauses made during a test; the failed-copy test reads them to count the attempts.
    RecordingSleeps sleeps;
};

// Null and "" differ in the two input fields: a null recordFile writes no file while "" writes an
// empty one, and a null databaseUser creates no database while "" creates one without the local
// controller's row.
struct StartCase
{
    const char *name;
    const char *recordFile;   // the record file's text; null: none
    const char *databaseUser; // the local controller's row; "": none; null: no database
    const char *after;        // what the record file holds afterwards
    // May be just a part of the line, but has to be found exactly once in the log.
    const char *logged;       // a line the run writes
    bool databaseAfter;
    const char *pool; // "unchanged", "" (reset) or the path it points at
};

// Failures name the case, not its bytes.
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class MigrationAtStart : public MigrationLifecycle, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MigrationAtStart, RecordFileDatabaseAndPool)
{
    const StartCase &c = GetParam();
    if (c.recordFile)
        writeFile(kRecordFile, c.recordFile);
    if (c.databaseUser)
        writeDatabase(kDatabase, c.databaseUser);

    // Created after the files are written, so that nothing it reads can predate the case's inputs.
    CMigrationSequence migration;
    dbtest::printed([&] { EXPECT_EQ(migration.migrateDatabaseToJsonFiles(), 0); });

    EXPECT_EQ(summary(kRecordFile), c.after);
    EXPECT_EQ(logCount(c.logged), 1) << c.logged;
    // Also catches a database created needlessly: with a loadable record file and no database,
    // none may appear.
    EXPECT_EQ(exists(kDatabase), c.databaseAfter);
    EXPECT_EQ(poolPath(), c.pool);
    // Checked in every case, so it holds both for a record file the migration creates and for one
    // that was there before.
    EXPECT_EQ(modeOf(root.real(kRecordFile)), 0600u);
    // The start-up conversion works on the record file and the database only; version directories
    // belong to the upgrade.
    EXPECT_TRUE(versionDirectories().isEmpty());
}

const StartCase kStartCases[] = {
    {"RecordFilePresent", "{\"zolname\":\"localzol\",\"username\":\"admin\",\"pevraversionDB\":\"6.8.0.0\"}",
     nullptr, "admin@6.9.0.0", "Writing to Metadata in File: /opt/pevra/vital/CPEVRAZolDetails.json", false,
     "unchanged"},
    {"RecordFileWinsOverTheDatabase",
     "{\"zolname\":\"localzol\",\"username\":\"admin\",\"pevraversionDB\":\"6.8.0.0\"}", "olduser",
     "admin@6.9.0.0", "Writing to Metadata in File", true, "unchanged"},
    {"DatabaseRowWithoutRecordFile", nullptr, "olduser", "olduser@6.9.0.0", "The JSON file is empty", true, ""},
    {"UnreadableRecordFileCountsAsNone", "{broken", "olduser", "olduser@6.9.0.0", "The JSON file is empty", true,
     ""},
    {"DatabaseWithoutTheRow", nullptr, "", "default", "updated the JSON file", true, ""},
    {"NeitherRecordFileNorDatabase", nullptr, nullptr, "default", "written to JSON file", true, kDatabase},
    {"EmptyRecordFileAndNoDatabase", "", nullptr, "default", "No previous version of PEVRA DB detected to migrate",
     true, kDatabase},
};

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MigrationAtStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

TEST_F(MigrationLifecycle, FirstStartCreatesTheDatabaseWithItsTables)
{
    CMigrationSequence migration;
    dbtest::printed([&] { migration.migrateDatabaseToJsonFiles(); });
    // The query runs on the database the migration left the pool pointing at. The table exists but
    // is empty: the default record went to the JSON file alone.
    EXPECT_EQ(dbtest::columnOf("SELECT count(*) FROM CPEVRAZolDetails"), QStringList({"0"}));
    EXPECT_TRUE(content(QStringLiteral("/opt/pevra/tmp/database.log")).contains("Database Log"));
    // Every later start only stamps the record file.
    writeRecord(kRecordFile, "admin", "6.8.0.0");
    // A fresh object stands for the next program start, now finding a record of an older version.
    CMigrationSequence again;
    dbtest::printed([&] { again.migrateDatabaseToJsonFiles(); });
    EXPECT_EQ(summary(kRecordFile), "admin@6.9.0.0");
}

// One version directory of the installation root and what it holds.
struct VersionDirectory
{
    const char *name;
    const char *databaseUser; // a database with that row ("" without it); null: none
    const char *recordUser;   // a record file of that user; null: none
};

// The inputs are the directories, version file and live record; the rest is the expected outcome.
// A copy of "none" also covers a 6_9_0_0 that doesn't exist.
struct UpgradeCase
{
    const char *name;
    std::vector<VersionDirectory> directories;
    const char *versionFile; // null: none
    const char *liveUser;    // the record file's user before the run (version 6.8.0.0); null: no record file
    const char *after;       // what the record file holds afterwards
    QStringList remaining;   // the version directories afterwards
    const char *copy;        // what 6_9_0_0 holds as its record file afterwards
    const char *logged;      // a line the run writes
    const char *pool;        // "unchanged" or "" (reset)
};

// Has to stay in the namespace of UpgradeCase, where gtest finds it through the argument's type.
void PrintTo(const UpgradeCase &c, std::ostream *os)
{
    *os << c.name;
}

class MigrationOnUpgrade : public MigrationLifecycle, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(MigrationOnUpgrade, RecordFileVersionDirectoriesAndPool)
{
    const UpgradeCase &c = GetParam();
    for (const VersionDirectory &d : c.directories) {
        const QString directory = QStringLiteral("/opt/pevra/") + d.name;
        root.makeDirectory(directory);
        if (d.databaseUser)
            writeDatabase(root.real(directory + "/pevra.pdb"), d.databaseUser);
        if (d.recordUser)
            writeRecord(directory + "/CPEVRAZolDetails.json", d.recordUser, QString(d.name).replace('_', '.'));
    }
    if (c.versionFile)
        writeFile(CMigrationSequence::versionFilePath(), c.versionFile);
    if (c.liveUser)
        writeRecord(kRecordFile, c.liveUser, "6.8.0.0");

    CMigrationSequence migration;
    dbtest::printed([&] { EXPECT_EQ(migration.migrateFromPreviousVersion(), 0); });

    EXPECT_EQ(summary(kRecordFile), c.after);
    EXPECT_EQ(versionDirectories(), c.remaining);
    EXPECT_EQ(summary("/opt/pevra/6_9_0_0/CPEVRAZolDetails.json"), c.copy);
    EXPECT_EQ(logCount(c.logged), 1) << c.logged;
    EXPECT_EQ(poolPath(), c.pool);
}

const UpgradeCase kUpgradeCases[] = {
    {"NoVersionDirectoryWritesTheDefaults", {}, nullptr, nullptr, "default", {}, "none",
     "Created JSON file with default values.", "unchanged"},
    {"NoVersionDirectoryKeepsARecordFileThatLoads", {}, nullptr, "admin", "admin@6.9.0.0", {}, "none",
     "JSON file is already present, updating the version", "unchanged"},
    {"OnlyZeroVersionsCountAsNone", {{"0_0_0_0", nullptr, "zero"}}, nullptr, "admin", "admin@6.9.0.0",
     {"0_0_0_0"}, "none", "No previous version of PEVRA detected to migrate, migration is not needed.",
     "unchanged"},
    {"FromTwoSevenOnTheRecordFileIsCopied", {{"6_8_0_0", nullptr, "eight"}, {"6_9_0_0", nullptr, nullptr}},
     nullptr, "admin", "admin@6.9.0.0", {"6_9_0_0"}, "eight@6.8.0.0", "File copied successfully", "unchanged"},
    {"WithoutARecordFileThePreviousDirectoriesStay", {{"6_8_0_0", nullptr, "eight"}}, nullptr, nullptr, "none",
     {"6_8_0_0"}, "none", "The JSON file holds no record, the previous version directories are kept",
     "unchanged"},
    {"BelowTwoSevenTheDatabaseRowIsTaken", {{"2_6_0_0", "olduser", nullptr}}, nullptr, nullptr,
     "olduser@6.9.0.0", {"6_9_0_0"}, "none", "Updated the version in the JSON file", ""},
    {"BelowTwoSevenWithoutTheRowWritesTheDefaults", {{"2_6_0_0", "", nullptr}}, nullptr, nullptr, "default",
     {"6_9_0_0"}, "none", "updated the JSON file", ""},
    {"BelowTwoSevenWithoutTheRowKeepsTheRecordFile", {{"2_6_0_0", "", nullptr}}, nullptr, "admin",
     "admin@6.8.0.0", {"6_9_0_0"}, "none", "PEVRA DB already initialised", ""},
    {"DatabasesAreLookedForFirst", {{"2_6_0_0", "olduser", nullptr}, {"6_8_0_0", nullptr, "eight"}}, nullptr,
     nullptr, "olduser@6.9.0.0", {"6_8_0_0", "6_9_0_0"}, "none", "Migration will be done from 2.6.0.0 to 6.9.0.0",
     ""},
    {"ANewerVersionIsRefused", {{"10_0_0_0", nullptr, "ten"}, {"6_8_0_0", nullptr, "eight"}}, nullptr, "admin",
     "admin@6.8.0.0", {"10_0_0_0", "6_8_0_0"}, "none", "Migration not allowed from 10.0.0.0 to 6.9.0.0.",
     "unchanged"},
    {"TheRunningVersionIsRefused", {{"6_9_0_0", nullptr, "nine"}}, nullptr, "admin", "admin@6.8.0.0",
     {"6_9_0_0"}, "nine@6.9.0.0", "Migration not allowed from 6.9.0.0 to 6.9.0.0.", "unchanged"},
    {"VersionFileNamesAnOlderCandidate",
     {{"6_5_0_0", nullptr, "five"}, {"6_8_0_0", nullptr, "eight"}, {"6_9_0_0", nullptr, nullptr}}, "6.5.0.0",
     "admin", "admin@6.9.0.0", {"6_9_0_0"}, "five@6.5.0.0", "File copied successfully", "unchanged"},
    {"VersionFileWithALineBreakNamesNoCandidate",
     {{"6_5_0_0", nullptr, "five"}, {"6_8_0_0", nullptr, "eight"}, {"6_9_0_0", nullptr, nullptr}}, "6.5.0.0\n",
     "admin", "admin@6.9.0.0", {"6_9_0_0"}, "eight@6.8.0.0", "File copied successfully", "unchanged"},
    {"TheRunningVersionsDirectoryStays", {{"6_8_0_0", nullptr, "eight"}, {"6_9_0_0", nullptr, "nine"}}, "6.8.0.0",
     "admin", "admin@6.9.0.0", {"6_9_0_0"}, "nine@6.9.0.0", "Version is greater than or equal to 270",
     "unchanged"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MigrationOnUpgrade, ::testing::ValuesIn(kUpgradeCases),
                         [](const ::testing::TestParamInfo<UpgradeCase> &info) { return std::string(info.param.name); });

TEST_F(MigrationLifecycle, FailedCopyIsTriedThreeTimesAndPassedOver)
{
    root.makeDirectory(QStringLiteral("/opt/pevra/6_8_0_0"));
    writeRecord(QStringLiteral("/opt/pevra/6_8_0_0/CPEVRAZolDetails.json"), "eight", "6.8.0.0");
    writeRecord(kRecordFile, "admin", "6.8.0.0");
    CMigrationSequence migration;
    dbtest::printed([&] { migration.migrateFromPreviousVersion(); });
    // No 6_9_0_0 to copy into: three attempts, two pauses between them.
    EXPECT_EQ(sleeps.sleeps(), std::vector<qint64>({2000, 2000}));
    EXPECT_EQ(logCount("File copied successfully"), 0);
    EXPECT_EQ(summary(kRecordFile), "admin@6.9.0.0");
    // The old directory is removed even though its record was never copied, and the live record is
    // still stamped.
    EXPECT_TRUE(versionDirectories().isEmpty());
}

// Every start stamps its version into the record; another run that updates
// the record meanwhile (a command storing credentials) keeps its change.
TEST_F(MigrationLifecycle, StartsBesideAnotherRunsUpdatesTakeNoneBack)
{
    // The extra counter is what the other run raises; the starts must carry it along while
    // changing only the version.
    writeFile(kRecordFile, "{\"zolname\":\"localzol\",\"username\":\"admin\",\"pevraversionDB\":\"6.8.0.0\","
                           "\"updates\":0}");
    const int updates = 100;
    OtherRunUpdates other(QStringLiteral("CPEVRAZolDetails"), QStringLiteral("updates"), updates);
    ASSERT_TRUE(other.start());
    int starts = 0;
    // The starts go on until the other run has made all its updates.
    while (other.running() || starts < 20) {
        CMigrationSequence migration;
        dbtest::printed([&] { EXPECT_EQ(migration.migrateDatabaseToJsonFiles(), 0); });
        ++starts;
        // The other run waits at each pause until resumed, so at least one full start falls
        // between two of its turns.
        if (other.paused())
            ASSERT_TRUE(other.resume());
    }
    ASSERT_TRUE(other.finished());
    // No pause follows the last turn, hence the minus one: turns of 10 updates would give 100 / 10
    // - 1 = 9.
    EXPECT_EQ(other.turns(), updates / OtherRunUpdates::kUpdatesPerTurn - 1) << "starts between its updates";
    const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(content(kRecordFile)));
    ASSERT_TRUE(record);
    // A start that read the record, then wrote it back over a newer one, would undo updates and
    // leave the counter below 100.
    EXPECT_EQ(record->getInt(QStringLiteral("updates")), updates) << "after " << starts << " starts";
    EXPECT_EQ(summary(kRecordFile), "admin@6.9.0.0");
}

} // namespace
