/*
 * Checks CDBStatement against a real SQLite database through its whole life: prepare, bind, step,
 * read columns, finalize. The tests share table t and the connection m_c, which the fixture
 * acquires in set-up. Preparing bad SQL still gives a statement object, and the error shows in
 * lastResult or at the step. Binding has to come before the first step and reading after a step
 * that gave a row; finalize ends the statement and clears the caller's pointer.
 */
#include "db_testutil.h"

#include "platform/clock.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <cstring>
#include <vector>

using dbtest::DbTest;
using dbtest::printed;

namespace {

class DbStatementTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        usePool();
        m_c = CDBConnectionPool::instance().acquire();
        // The constraint case relies on the UNIQUE of s. SQLite lets several NULLs into such a
        // column, so rows may leave s out.
        ASSERT_TRUE(exec("CREATE TABLE t (n INTEGER, d DOUBLE, s TEXT UNIQUE)"));
    }
    void TearDown() override
    {
        // Lets go of the connection first, so the fixture holds no reference to it when DbTest
        // tears down.
        m_c.reset();
        DbTest::TearDown();
    }

    CDBConnectionPtr m_c;
};

TEST_F(DbStatementTest, StepErrorsPrintTheirTexts)
{
    ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 1.5, 'x')"));
    struct Case {
        const char *name;
        const char *sql;
        int steps; // how many times step is called; the last one must fail
        std::string expected;
    };
    // The number in the text is SQLite's result code: 1 is a general error, 19 a constraint, and
    // 100 a row being ready. Text without a statement has code 0, hence "not an error", and still
    // counts as a failed step.
    const std::vector<Case> cases = {
        {"syntax error", "SELEC 1", 1,
         "Error while executing the statement  1 :: near \"SELEC\": syntax error\n"},
        {"empty text", "", 1, "Error while executing the statement  0 :: not an error\n"},
        {"comment only", "-- nothing", 1, "Error while executing the statement  0 :: not an error\n"},
        {"constraint", "INSERT INTO t VALUES (2, 0, 'x')", 1,
         "Error while executing the statement  19 :: UNIQUE constraint failed: t.s\n"},
        {"second step", "SELECT n FROM t", 2, "Error while executing the statement  100 :: "},
    };
    for (const Case &c : cases) {
        CDBStatement *s = m_c->prepare(c.sql);
        ASSERT_NE(s, nullptr) << c.name;
        // Counting from 1 leaves the last step for the checked call below; with steps at 1 the
        // loop does nothing.
        for (int i = 1; i < c.steps; ++i)
            ASSERT_TRUE(s->step()) << c.name;
        bool ok = true;
        const std::string out = printed([&] { ok = s->step(); });
        EXPECT_FALSE(ok) << c.name;
        // Compares just the beginning, because the case with two steps leaves the words after the
        // code open.
        EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << c.name;
        // A failed statement has no further rows and says nothing more.
        EXPECT_EQ(printed([&] { EXPECT_FALSE(s->next()) << c.name; }), "") << c.name;
        // finalize succeeds for a failed statement too and sets the pointer to null through its
        // reference.
        EXPECT_TRUE(m_c->finalize(s)) << c.name;
        EXPECT_EQ(s, nullptr);
    }
}

TEST_F(DbStatementTest, RowsColumnsAndNulls)
{
    ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 1.5, 'a'), (2, NULL, NULL)"));
    CDBStatement *s = m_c->prepare("SELECT n, d, s FROM t ORDER BY n");
    bool ok = true;
    // Before the first step there is no row to read.
    EXPECT_EQ(s->getInt(0, &ok), 0);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(s->step());
    EXPECT_EQ(s->columnCount(), 3);
    EXPECT_EQ(s->columnName(2), "s");
    EXPECT_EQ(s->columnName(3), "");
    EXPECT_EQ(s->columnType(1), SQLITE_FLOAT);
    EXPECT_EQ(s->getInt64(0, &ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(s->getDouble(1, &ok), 1.5);
    EXPECT_EQ(s->getString(2, &ok), "a");
    // Column index equal to the column count is out of range.
    EXPECT_EQ(s->getString(3, &ok), "");
    EXPECT_FALSE(ok);

    ASSERT_TRUE(s->next());
    // A NULL reads as 0, an empty string or empty bytes with ok true: ok says that the column
    // could be read, not that it held a value. columnType tells the two apart.
    EXPECT_EQ(s->columnType(1), SQLITE_NULL);
    EXPECT_DOUBLE_EQ(s->getDouble(1, &ok), 0.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s->getString(2, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(s->getBlob(2, &ok), QByteArray());
    EXPECT_TRUE(ok);

    EXPECT_EQ(printed([&] { EXPECT_FALSE(s->next()); }), "");
    EXPECT_EQ(s->columnCount(), 0);
    EXPECT_EQ(s->getInt(0, &ok), 0);
    EXPECT_FALSE(ok);
    // A further call after the end must not start the query over.
    EXPECT_FALSE(s->next());
    m_c->finalize(s);
}

TEST_F(DbStatementTest, BindsOnlyBeforeTheFirstStep)
{
    CDBStatement *ins = m_c->prepare("INSERT INTO t (n, d, s) VALUES (:n, ?2, ?3)");
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->parameterIndex(":n"), 1);
    EXPECT_EQ(ins->parameterIndex(":missing"), 0);
    // The value does not fit into 32 bits, so a narrowing on the way in or out would show.
    EXPECT_TRUE(ins->bindInt64(1, 7000000000LL));
    EXPECT_TRUE(ins->bindDouble(2, 2.25));
    // Text is taken by byte length, so an inner NUL survives the round trip.
    const char bytes[] = {'a', '\0', 'b'};
    EXPECT_TRUE(ins->bindText(3, bytes, 3));
    ASSERT_TRUE(ins->step());
    // Binding after a step is refused and not silently ignored.
    EXPECT_FALSE(ins->bindInt(1, 1));
    m_c->finalize(ins);

    CDBStatement *sel = m_c->prepare("SELECT n, d, s FROM t");
    ASSERT_TRUE(sel->step());
    bool ok = false;
    EXPECT_EQ(sel->getInt64(0, &ok), 7000000000LL);
    EXPECT_DOUBLE_EQ(sel->getDouble(1, &ok), 2.25);
    const QString text = sel->getString(2, &ok);
    EXPECT_EQ(text.size(), 3);
    EXPECT_EQ(text, QString::fromUtf8(bytes, 3));
    // The same bytes as SQLite holds them, counted; none without the column.
    int count = -1;
    // The pointer leads into memory held by SQLite, so it is compared before the statement is
    // finalized.
    const char *held = sel->getUtf8(2, &count);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(held, bytes, 3), 0);
    EXPECT_EQ(sel->getUtf8(3, &count), nullptr);
    EXPECT_EQ(count, 0);
    m_c->finalize(sel);

    // Bytes bound in place are read where they are, until the finalize.
    const char inPlace[] = "in place";
    CDBStatement *echo = m_c->prepare("SELECT ?1");
    // The length 8 leaves out the closing NUL. The array has to outlive the statement because its
    // bytes are not copied.
    EXPECT_TRUE(echo->bindTextInPlace(1, inPlace, 8));
    ASSERT_TRUE(echo->step());
    EXPECT_EQ(echo->getString(0, &ok), "in place");
    m_c->finalize(echo);

    // A statement whose preparation failed refuses every bind.
    CDBStatement *bad = m_c->prepare("INSERT INTO nowhere VALUES (?1)");
    EXPECT_NE(bad->lastResult(), 0);
    EXPECT_FALSE(bad->bindInt(1, 1));
    EXPECT_FALSE(bad->bindText(1, QString("x")));
    EXPECT_FALSE(bad->bindTextInPlace(1, "x", 1));
    EXPECT_EQ(bad->parameterIndex("?1"), 0);
    m_c->finalize(bad);
}

TEST_F(DbStatementTest, OnlyTheFirstStatementOfATextRuns)
{
    CDBStatement *s = m_c->prepare("INSERT INTO t (n) VALUES (1); INSERT INTO t (n) VALUES (2)");
    ASSERT_TRUE(s->step());
    m_c->finalize(s);
    s = m_c->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(s->step());
    // Had the second INSERT run as well, the count would be 2.
    EXPECT_EQ(s->getInt(0, nullptr), 1);
    m_c->finalize(s);
}

TEST_F(DbStatementTest, StepWaitsOutAnExclusiveLockAndSucceeds)
{
    // A second connection, outside the pool, holds the database exclusively
    // until the waiting statement has paused three times.
    sqlite3 *other = nullptr;
    // Opens the same database file as the pool, so its exclusive lock stands in the way of m_c.
    ASSERT_EQ(sqlite3_open(onDisk(dbPath()).toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    std::vector<qint64> pauses;
    // Replaces the sleep, so the test does not really wait: the third pause commits the other
    // transaction from inside the very step that waits for the lock.
    CClock::setFunctions(CClock::NowFunction(), [&](qint64 ms) {
        pauses.push_back(ms);
        if (pauses.size() == 3)
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    CDBStatement *s = m_c->prepare("INSERT INTO t (n) VALUES (5)");
    bool ok = false;
    const std::string out = printed([&] { ok = s->step(); });
    // The lambda refers to locals of this test, so it is taken out before they go.
    CClock::setFunctions(CClock::NowFunction(), CClock::SleepFunction());
    m_c->finalize(s);
    sqlite3_close(other);

    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "");
    ASSERT_EQ(pauses.size(), 3u);
    for (qint64 ms : pauses) {
        // Each pause has to lie between 0 and 249 milliseconds.
        EXPECT_GE(ms, 0);
        EXPECT_LT(ms, 250);
    }
    s = m_c->prepare("SELECT n FROM t");
    ASSERT_TRUE(s->step());
    EXPECT_EQ(s->getInt(0, nullptr), 5);
    m_c->finalize(s);
}

} // namespace
