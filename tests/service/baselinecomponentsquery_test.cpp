// The self-discovery components read from the update manager's baseline
// database: which packages the keys select, what the merge with the image's
// component directory keeps and adds, the failures, and that the query
// leaves nothing open on a database the manager opens next.
#include "../support/baselinedatabase.h"
#include "logentries.h"
#include "staging/baselinecomponentsquery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

using namespace testsupport;

namespace {

// The query is handed these paths as they stand, while the tests create and inspect the same files
// through root.real(). Mixing the two up would make a check look at the host's file system instead
// of the test's root.
const QString kDatabase = QStringLiteral("/stage/db/BaselineDB.pdb");
const QString kComponents = QStringLiteral("/image/packages");

struct QueryCase
{
    // Becomes the last part of the gtest name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char *name;
    // No database at all when absent.
    std::optional<baselinedatabase::Database> database;
    // Created empty in the component directory: the selection goes by name and key, not by
    // content.
    QStringList files;
    // Directories whose names end like a package, to show that the merge takes files only.
    QStringList folders;
    // What the caller's list holds already when run() is called; run() edits that list in place.
    QStringList listBefore;
    int result;
    QStringList listAfter;
    // The beginning of an error entry that must be among those logged. Empty means that no entry
    // is looked for, not that the log must be empty.
    std::string errorLogged;
};

// gtest finds this by argument-dependent lookup and prints the name in a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const QueryCase &c, std::ostream *os)
{
    *os << c.name;
}

// Sets the components alone; the other settings of the database, such as withKeyTable, keep their
// defaults.
baselinedatabase::Database withComponents(std::vector<baselinedatabase::Component> components)
{
    baselinedatabase::Database database;
    database.components = std::move(components);
    return database;
}

// Keys of a, d and g select by ":sd:", the key of b by firmware together with a device family, and
// the key of c selects nothing. This must stay above kCases, which copies it: objects at namespace
// scope are built in the order they appear in the file.
const std::vector<baselinedatabase::Component> kBaseline = {
    {QStringLiteral("a.rpm"), {QStringLiteral("/opt/tools/:sd:")}},
    {QStringLiteral("b.scexe"), {QStringLiteral("firmware\t\t:NIC:x")}},
    {QStringLiteral("c.rpm"), {QStringLiteral("other")}},
    {QStringLiteral("d.rpm"), {QStringLiteral(":sd:")}},
    {QStringLiteral("g.rpm"), {QStringLiteral(":sd:")}},
};

std::vector<baselinedatabase::Component> firmwareKeys()
{
    // One component per device family the manager discovers, and a
    // firmware key of a family it does not; only .rpm and .scexe count.
    std::vector<baselinedatabase::Component> components;
    const char *const families[] = {"QLOGIC", "EMULEX", "BROCADE", "NIC",    "INTEL_NIC", "NETXEN_NIC", "TAPE",
                                    "SEP",    "BPM",    "broadcom", "sashba", "lom",       "legacy",     "sactrl"};
    // The family goes into both the file name and the key: NIC gives fw-NIC.scexe with the key
    // "/firmware/x:NIC:y". A family that the query fails to select is therefore named in the
    // failure.
    for (const char *family : families)
        components.push_back({QStringLiteral("fw-%1.scexe").arg(QLatin1String(family)),
                              {QStringLiteral("/firmware/x:%1:y").arg(QLatin1String(family))}});
    // Three that must be left out, each for one reason: a family that is not discovered, a known
    // family whose key does not speak of firmware, and a selecting key on a file with the wrong
    // ending.
    components.push_back({QStringLiteral("fw-other.scexe"), {QStringLiteral("/firmware/x:GPU:y")}});
    components.push_back({QStringLiteral("nic-nofirmware.rpm"), {QStringLiteral("/drivers/:NIC:")}});
    components.push_back({QStringLiteral("sd.zip"), {QStringLiteral(":sd:")}});
    return components;
}

// Puts a file in the directory for every component, so that one absent from the result was turned
// down by its key or ending and not for want of a file.
QStringList firmwareFiles()
{
    QStringList files;
    for (const baselinedatabase::Component &component : firmwareKeys())
        files << component.fileName;
    return files;
}

// Leaves one file for each entry of the families array. The three removed are described in the
// database, so they cannot come back in as undescribed packages either.
QStringList selectedFirmware()
{
    QStringList files = firmwareFiles();
    files.removeAll(QStringLiteral("fw-other.scexe"));
    files.removeAll(QStringLiteral("nic-nofirmware.rpm"));
    files.removeAll(QStringLiteral("sd.zip"));
    return files;
}

// The database opens but the query on its keys fails. That is a different failure from a missing
// file, with its own log message.
baselinedatabase::Database withoutKeyTable()
{
    baselinedatabase::Database database = withComponents(kBaseline);
    database.withKeyTable = false;
    return database;
}

// Traced for the first row: a.rpm and b.scexe are selected by key and present; c.rpm is described
// but not selected, so it stays out; e.rpm is not described and joins; f.zip has the wrong ending
// and h.rpm is a folder; d.rpm and g.rpm are selected but have no file. That leaves a, b and e. In
// the row without a key table, gone.rpm stays listed though it has no file, which shows that a
// failed query leaves the list alone.
const QueryCase kCases[] = {
    {"KeysSelectAndUndescribedPackagesJoin", withComponents(kBaseline),
     {"a.rpm", "b.scexe", "c.rpm", "e.rpm", "f.zip"}, {"h.rpm"}, {}, 0,
     {"a.rpm", "b.scexe", "e.rpm"}, ""},
    {"EveryDiscoveredFirmwareFamily", withComponents(firmwareKeys()), firmwareFiles(), {}, {}, 0, selectedFirmware(), ""},
    {"EmptyDatabaseStagesTheDirectoryPackages", withComponents({}), {"a.rpm", "B.SCEXE", "f.zip"}, {}, {}, 0,
     {"a.rpm", "B.SCEXE"}, ""},
    {"EntriesGivenBeforeAreFilteredToo", withComponents(kBaseline), {"a.rpm", "x.rpm"}, {}, {"gone.rpm", "x.rpm"}, 0,
     {"x.rpm", "a.rpm"}, ""},
    {"NamesDifferingInCaseDoNotMatch", withComponents(kBaseline), {"A.RPM", "c.rpm"}, {}, {}, 0, {"A.RPM"}, ""},
    {"NoKeyTableFailsWithoutMerging", withoutKeyTable(), {"a.rpm", "e.rpm"}, {}, {"gone.rpm"}, 1, {"gone.rpm"},
     "Unable to execute the statement: "},
    {"MissingDatabase", std::nullopt, {"a.rpm"}, {}, {}, 1, {}, "Unable to connect to Database."},
};

// Every descriptor of the process that refers to the database or one of
// its companion files.
QStringList descriptorsOn(const QString &databaseRealPath)
{
    QStringList found;
    // This is the host's /proc, not one under the test root, since the descriptors belong to the
    // test process itself.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        // A prefix is compared so that the -wal and -shm files count too, as does a file deleted
        // while open, whose link target only gains a suffix.
        if (target.startsWith(databaseRealPath))
            found << target;
    }
    return found;
}

class BaselineComponentsQueryTest : public MainLogTest, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(BaselineComponentsQueryTest, MergesTheDatabaseWithTheDirectory)
{
    const QueryCase &c = GetParam();
    root.makeDirectory(kComponents);
    root.makeDirectory(QFileInfo(kDatabase).path());
    for (const QString &file : c.files) {
        QFile out(root.real(kComponents + QLatin1Char('/') + file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    for (const QString &folder : c.folders)
        root.makeDirectory(kComponents + QLatin1Char('/') + folder);
    // Without a database only its directory exists, so the failure comes from the missing file and
    // not from a missing path.
    if (c.database) {
        ASSERT_TRUE(baselinedatabase::write(root.real(kDatabase), *c.database));
    }

    QStringList components = c.listBefore;
    EXPECT_EQ(CBaselineComponentsQuery::run(components, kDatabase, kComponents), c.result);
    // The order of the database's answer is its own; the set is what counts.
    QStringList expected = c.listAfter;
    // Both sides are sorted, yet duplicates still count: a package listed twice would make the
    // lists differ.
    expected.sort();
    components.sort();
    EXPECT_EQ(components, expected);

    const std::vector<std::string> entries = takeEntries();
    // Starts out true when no error is expected, so such rows pass whatever was logged.
    bool errorFound = c.errorLogged.empty();
    for (const std::string &entry : entries) {
        // A search from position 0 that must match at 0 is a test for a prefix. The entry may go
        // on after it, as with the database's own message behind "Unable to execute the statement:
        // ".
        if (entry.rfind(errorEntry(QString::fromStdString(c.errorLogged)), 0) == 0)
            errorFound = true;
    }
    EXPECT_TRUE(errorFound) << c.errorLogged;
    // Checked for the failing rows as well: an early return must close the database too.
    EXPECT_EQ(descriptorsOn(root.real(kDatabase)), QStringList());
    // Reading never makes a database where there was none.
    EXPECT_EQ(QFileInfo::exists(root.real(kDatabase)), c.database.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, BaselineComponentsQueryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QueryCase> &info) { return std::string(info.param.name); });

class BaselineComponentsQueryFileTest : public MainLogTest
{
};

// The database the manager opens after the stage: the query switches it to
// write-ahead journaling, and then must let go of it entirely, so that the
// stage can remove its journal files and the manager finds it as written.
TEST_F(BaselineComponentsQueryFileTest, LeavesTheDatabaseClosedAndWhole)
{
    root.makeDirectory(kComponents);
    root.makeDirectory(QFileInfo(kDatabase).path());
    ASSERT_TRUE(baselinedatabase::write(root.real(kDatabase), kBaseline));
    // The temporary QFile closes at the end of the statement and leaves an empty package file
    // behind.
    QFile(root.real(kComponents + QStringLiteral("/a.rpm"))).open(QIODevice::WriteOnly);

    // The second run meets the database as the first one left it, with the companion files gone,
    // and must give the same answer.
    for (int run = 0; run < 2; ++run) {
        QStringList components;
        ASSERT_EQ(CBaselineComponentsQuery::run(components, kDatabase, kComponents), 0);
        // b, d and g are selected by their keys too, but only a.rpm has a file in the directory.
        EXPECT_EQ(components, QStringList{QStringLiteral("a.rpm")});
        EXPECT_EQ(descriptorsOn(root.real(kDatabase)), QStringList());
        // Anything still held only in the write-ahead log would be lost here, and the second run
        // or the count below would show it. A file that is not there is no error.
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(root.real(kDatabase) + QLatin1String(suffix));
    }

    sqlite3 *db = nullptr;
    // Opened read-only with SQLite itself, so the check does not depend on the query class and
    // cannot create a database by opening one.
    ASSERT_EQ(sqlite3_open_v2(root.real(kDatabase).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM CSWKey", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // One key for each of the five components in kBaseline.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 5);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(BaselineComponentsQueryFileTest, ACorruptDatabaseFails)
{
    root.makeDirectory(kComponents);
    root.makeDirectory(QFileInfo(kDatabase).path());
    QFile file(root.real(kDatabase));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // No SQLite header, so this is not a database. SQLite reads the file only when it is first
    // used, so opening alone may still succeed and the failure has to be caught later.
    file.write(QByteArray(4096, 'x'));
    // Closed before the query runs: this both writes the bytes out and keeps the test's own
    // descriptor from being found by descriptorsOn().
    file.close();

    QStringList components;
    EXPECT_EQ(CBaselineComponentsQuery::run(components, kDatabase, kComponents), 1);
    EXPECT_TRUE(components.isEmpty());
    EXPECT_EQ(descriptorsOn(root.real(kDatabase)), QStringList());
}

} // namespace
