/*
 * Checks the connection pool and the SQLite connections it lends out: the order of reuse, a change
 * of database, failed opens and closes, file modes, backups and statistics. Tests point the single
 * pool instance at a database, borrow connections with acquire and return them with release, which
 * makes them idle and ready for reuse. A statement is prepared, stepped and finalised on one
 * connection. Where a failure is only reported on the console, printed() captures the text for
 * comparison.
 */
#include "db_testutil.h"

#include <QFile>
#include <sqlite3.h>
#include <sys/stat.h>

using dbtest::DbTest;
using dbtest::printed;

namespace {

using DbPoolTest = DbTest;

// Gives the nine permission bits, or -1 if the file can't be examined. No mode equals -1, so a
// missing file fails the comparison.
int fileMode(const QString &path)
{
    struct stat st {};
    if (stat(path.toUtf8().constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

// Restores the umask; a permissive one shows that the layer sets the mode.
struct UmaskGuard {
    // umask returns the mask it replaces, so one call both sets the new one and saves the old.
    explicit UmaskGuard(mode_t m) : old(umask(m)) {}
    ~UmaskGuard() { umask(old); }
    mode_t old;
};

TEST_F(DbPoolTest, IdleConnectionsComeBackFirstInFirstOut)
{
    usePool();
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr a = pool.acquire();
    CDBConnectionPtr b = pool.acquire();
    ASSERT_NE(a, b);
    // Plain addresses are enough for the comparison: the idle connections live on in the pool
    // after the handles below are reset.
    CDBConnection *first = a.data();
    CDBConnection *second = b.data();
    CDBStatement *open = a->prepare("SELECT 1");
    ASSERT_NE(open, nullptr);
    pool.release(a);
    pool.release(b);
    a.reset();
    b.reset();
    // Both are idle now, and a was released before b, so the next two acquires must return them in
    // that order.
    EXPECT_EQ(pool.idleCount(), 2);
    CDBConnectionPtr c = pool.acquire();
    CDBConnectionPtr d = pool.acquire();
    EXPECT_EQ(c.data(), first);
    EXPECT_EQ(d.data(), second);
    // Release finalised the statement that was left open: the stale pointer
    // is no longer in the cache and is refused.
    EXPECT_FALSE(c->finalize(open));

    // A discarded connection does not come back. It is kept alive here, so a
    // new connection cannot be handed the freed object's address by chance.
    pool.release(c, true);
    // One connection was discarded and the other is still in use, which leaves none idle.
    EXPECT_EQ(pool.idleCount(), 0);
    CDBConnectionPtr e = pool.acquire();
    EXPECT_NE(e.data(), first);
    c.reset();
}

TEST_F(DbPoolTest, IdleConnectionOnAnEarlierDatabaseIsNotHandedOut)
{
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    usePool("pevra.pdb");
    ASSERT_TRUE(exec("CREATE TABLE first_db (x INTEGER)"));
    // exec has given its connection back, so one idle connection to the first database is waiting
    // when the path changes.
    EXPECT_EQ(pool.idleCount(), 1);

    // Staging points the same pool at another database.
    usePool("zrtrelm.pdb");
    CDBConnectionPtr c = pool.acquire();
    EXPECT_EQ(c->path(), dbPath("zrtrelm.pdb"));
    // Asks the database itself and not just the reported path. count(*) yields a row even when
    // nothing matches, so the step succeeds and 0 is the proof.
    CDBStatement *s = c->prepare("SELECT count(*) FROM sqlite_master WHERE name = 'first_db'");
    ASSERT_TRUE(s->step());
    EXPECT_EQ(s->getInt(0, nullptr), 0);
    c->finalize(s);
    // The connection to the earlier database was dropped during acquire, not merely passed over.
    EXPECT_EQ(pool.idleCount(), 0);
}

TEST_F(DbPoolTest, EveryIdleConnectionOfAnEarlierDatabaseIsDropped)
{
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    usePool("pevra.pdb");
    ASSERT_TRUE(exec("CREATE TABLE first_db (x INTEGER)"));
    // Connections still in use while the pool is pointed elsewhere come
    // back to it afterwards: several idle ones on the earlier database.
    QList<CDBConnectionPtr> held;
    // All three are held at the same time, so they are separate connections.
    for (int i = 0; i < 3; ++i)
        held.append(pool.acquire());
    usePool("zrtrelm.pdb");
    for (CDBConnectionPtr &c : held)
        pool.release(c);
    held.clear();
    // Release takes them back although the path has changed. They are sorted out only by the next
    // acquire.
    ASSERT_EQ(pool.idleCount(), 3);

    // One acquire drops them all, and nothing handed out afterwards serves
    // the earlier database.
    held.append(pool.acquire());
    EXPECT_EQ(pool.idleCount(), 0);
    for (int i = 0; i < 2; ++i)
        held.append(pool.acquire());
    for (const CDBConnectionPtr &c : held) {
        EXPECT_EQ(c->path(), dbPath("zrtrelm.pdb"));
        CDBStatement *s = c->prepare("SELECT count(*) FROM sqlite_master WHERE name = 'first_db'");
        ASSERT_TRUE(s->step());
        EXPECT_EQ(s->getInt(0, nullptr), 0);
        c->finalize(s);
    }
}

TEST_F(DbPoolTest, WithoutAPathNothingIsInitialized)
{
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    // Without a path, acquire still returns an object. It is just not open, so callers can't take
    // a non-null handle for a working database.
    CDBConnectionPtr c = pool.acquire();
    ASSERT_FALSE(c.isNull());
    EXPECT_FALSE(c->isOpen());
    // A non-null start value that is never dereferenced. It shows that prepare returns null and
    // the check doesn't pass on an old null.
    CDBStatement *s = reinterpret_cast<CDBStatement *>(1);
    EXPECT_EQ(printed([&] { s = c->prepare("SELECT 1"); }), "ERROR :: Database not yet initialized");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(printed([&] { EXPECT_FALSE(c->finalize(s)); }), "ERROR :: Database not yet initialized");
    EXPECT_EQ(printed([&] { c->printStatistics(); }), "Database not yet initialized");
    EXPECT_EQ(c->backupTo(onDisk("/copy.pdb")), SQLITE_MISUSE);
    // Dropping a never-opened connection is silent.
    EXPECT_EQ(printed([&] { c.reset(); }), "");
}

TEST_F(DbPoolTest, DatabaseIsOwnerOnlyInWriteAheadMode)
{
    // With no bits masked, the mode 0600 below has to come from the layer and not from the
    // environment.
    UmaskGuard guard(0);
    const std::string out = printed([] { CDBConnectionPool::instance().setDatabasePath(dbPath()); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(CDBConnectionPool::instance().walEnabled());
    // The writes make SQLite create the -wal file. It remains while a connection is open, here the
    // idle one in the pool, so its mode can be read.
    ASSERT_TRUE(exec("CREATE TABLE t (x INTEGER)"));
    ASSERT_TRUE(exec("INSERT INTO t VALUES (42)"));

    const QString file = onDisk(dbPath());
    EXPECT_EQ(fileMode(file), 0600);
    EXPECT_EQ(fileMode(file + "-wal"), 0600);
    sqlite3 *raw = nullptr;
    // Read through SQLite directly, since write-ahead mode is recorded in the database file and a
    // separate connection sees it too.
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "wal");
    // The statement has to go first: sqlite3_close refuses while one is unfinished.
    sqlite3_finalize(st);
    sqlite3_close(raw);

    // The copy holds the same rows and is as private as the original.
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    EXPECT_EQ(c->backupTo(""), SQLITE_ERROR);
    EXPECT_EQ(c->backupTo(dbPath("copy.pdb")), SQLITE_OK);
    EXPECT_EQ(fileMode(onDisk(dbPath("copy.pdb"))), 0600);
    // Opened outside the pool, which still points at the original, so the row 42 can only come
    // from the copy.
    CDBConnection copy(dbPath("copy.pdb"));
    ASSERT_TRUE(copy.open());
    CDBStatement *s = copy.prepare("SELECT x FROM t");
    ASSERT_TRUE(s->step());
    EXPECT_EQ(s->getInt(0, nullptr), 42);
    copy.finalize(s);
}

TEST_F(DbPoolTest, WalRefusedLeavesTheDatabaseUsable)
{
    // An in-memory database cannot keep a write-ahead journal.
    const std::string out = printed([] { CDBConnectionPool::instance().setDatabasePath(":memory:"); });
    EXPECT_EQ(out, "Failed to enable WAL journal mode\n");
    EXPECT_FALSE(CDBConnectionPool::instance().walEnabled());
    // The refusal is a warning only: the path stays set and statements run in the other journal
    // mode.
    EXPECT_TRUE(exec("CREATE TABLE t (x INTEGER)"));
}

TEST_F(DbPoolTest, FailedOpenIsReportedAtTheFirstStep)
{
    // A directory cannot be opened as a database.
    const QString dir = "/opt/pevra";
    CDBConnection c(dir);
    std::string out = printed([&] { EXPECT_FALSE(c.open()); });
    // 14 is SQLITE_CANTOPEN. Searching backwards from position 0 matches at the start alone, so
    // this tests the prefix and leaves the rest of the message free.
    EXPECT_EQ(out.rfind("ERROR 14 :: ", 0), 0u) << out;
    // SQLite hands back a handle even when opening fails. The connection therefore counts as open
    // and still needs close(), although open() answered false.
    EXPECT_TRUE(c.isOpen());
    CDBStatement *s = c.prepare("SELECT 1");
    // Preparing gives a statement in spite of the failed open; the error appears when it is
    // stepped.
    ASSERT_NE(s, nullptr);
    out = printed([&] { EXPECT_FALSE(s->step()); });
    EXPECT_EQ(out.rfind("Error while executing the statement  ", 0), 0u) << out;
    c.finalize(s);
    EXPECT_TRUE(c.close());
    EXPECT_FALSE(c.isOpen());
}

TEST_F(DbPoolTest, CloseRefusedWhileAForeignStatementIsUnfinished)
{
    usePool();
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    sqlite3_stmt *foreign = nullptr;
    // Prepared on the raw handle, so the connection doesn't know this statement and can't finalise
    // it when closing.
    ASSERT_EQ(sqlite3_prepare_v2(c->handle(), "SELECT 1", -1, &foreign, nullptr), SQLITE_OK);
    const std::string out = printed([&] { EXPECT_FALSE(c->close()); });
    EXPECT_EQ(out, "Warning :: Sqlite database at " + dbPath().toStdString() +
                       " is busy. Please try again.\n");
    // A refused close leaves the connection as it was, so it can be repeated once the statement is
    // gone.
    EXPECT_TRUE(c->isOpen());
    sqlite3_finalize(foreign);
    EXPECT_TRUE(c->close());
    EXPECT_FALSE(c->isOpen());
}

TEST_F(DbPoolTest, StatisticsPrintTenCountersUnderAHeader)
{
    usePool();
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    const QString conn = QString::fromStdString(printed([&] { c->printStatistics(); }));
    const QStringList lines = conn.split('\n', Qt::SkipEmptyParts);
    // A header, a line of dashes and ten counters. Index 11 is therefore the last counter.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], "Database usage statistics for file " + dbPath());
    EXPECT_EQ(lines[1], QString(41, '-'));
    EXPECT_TRUE(lines[2].startsWith("Lookaside used :: pCurrent=")) << lines[2].toStdString();
    EXPECT_TRUE(lines[11].startsWith("Cache write :: pCurrent=")) << lines[11].toStdString();

    // These figures cover the whole process, so the call is static and needs no connection.
    const QString global = QString::fromStdString(printed([] { CDBConnection::printGlobalStatistics(); }));
    const QStringList glines = global.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(glines.size(), 12);
    EXPECT_EQ(glines[0], "SQLlite usage statistics");
    EXPECT_EQ(glines[1], QString(27, '-'));
    EXPECT_TRUE(glines[11].startsWith("Malloc count :: pCurrent=")) << glines[11].toStdString();
}

} // namespace
