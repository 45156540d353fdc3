// A connection keeps the compiled form of a finalised statement for the
// next prepare of the same text: nothing of the earlier use (bindings,
// rows, locks) may show through, a changed table is seen, and a release
// to the pool or a close gives every kept form back.
#include "db_testutil.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

using dbtest::DbTest;
using dbtest::printed;

namespace {

class DbKeptStatementTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        usePool();
        m_c = CDBConnectionPool::instance().acquire();
        ASSERT_TRUE(m_c->isOpen());
        ASSERT_TRUE(exec("CREATE TABLE t (n INTEGER, s TEXT)"));
    }
    void TearDown() override
    {
        if (m_c)
            CDBConnectionPool::instance().release(m_c);
        m_c.reset();
        DbTest::TearDown();
    }
    // One run of an insert, the value bound only when given.
    bool insert(const char *text)
    {
        CDBStatement *s = m_c->prepare("INSERT INTO t (n, s) VALUES (1, ?1)");
        if (!s)
            return false;
        if (text)
            s->bindText(1, QString::fromUtf8(text));
        const bool ok = s->step();
        m_c->finalize(s);
        return ok && s == nullptr;
    }
    QStringList column(const QString &sql)
    {
        QStringList out;
        CDBStatement *s = m_c->prepare(sql);
        if (s && s->step() && s->columnCount() > 0) {
            do
                out.append(s->columnType(0) == 5 ? QStringLiteral("NULL") : s->getString(0, nullptr));
            while (s->next());
        }
        m_c->finalize(s);
        return out;
    }

    CDBConnectionPtr m_c;
};

TEST_F(DbKeptStatementTest, ReusedTextStartsUnboundAndAtItsFirstRow)
{
    ASSERT_TRUE(insert("first"));
    EXPECT_EQ(m_c->keptStatementCount(), 1);
    // The second use binds nothing: the first use's value must not stay.
    ASSERT_TRUE(insert(nullptr));
    EXPECT_EQ(column("SELECT s FROM t ORDER BY rowid"), (QStringList{"first", "NULL"}));

    // A query finalised in the middle of its rows starts again at the top.
    ASSERT_TRUE(insert("third"));
    CDBStatement *s = m_c->prepare("SELECT s FROM t ORDER BY rowid");
    ASSERT_TRUE(s && s->step());
    EXPECT_EQ(s->getString(0, nullptr), "first");
    m_c->finalize(s);
    EXPECT_EQ(column("SELECT s FROM t ORDER BY rowid"), (QStringList{"first", "NULL", "third"}));
    // Nothing left open: a write from another connection goes through.
    CDBConnectionPtr other = CDBConnectionPool::instance().acquire();
    CDBStatement *w = other->prepare("INSERT INTO t (n, s) VALUES (2, 'other')");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->step());
    other->finalize(w);
    CDBConnectionPool::instance().release(other);
}

TEST_F(DbKeptStatementTest, ChangedTableIsSeenAndBrokenTextStillFails)
{
    ASSERT_TRUE(insert("a"));
    CDBStatement *s = m_c->prepare("SELECT * FROM t");
    ASSERT_TRUE(s && s->step());
    const quint64 serial = s->compiledSerial();
    const int recompiles = s->recompileCount();
    EXPECT_NE(serial, 0u);
    m_c->finalize(s);
    s = m_c->prepare("SELECT * FROM t");
    ASSERT_TRUE(s && s->step());
    EXPECT_EQ(s->compiledSerial(), serial) << "the kept form is used again";
    EXPECT_EQ(s->recompileCount(), recompiles);
    m_c->finalize(s);
    CDBStatement *other = m_c->prepare("SELECT s FROM t");
    ASSERT_TRUE(other);
    EXPECT_NE(other->compiledSerial(), serial) << "another text is another compiled form";
    m_c->finalize(other);

    ASSERT_TRUE(exec("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'"));
    s = m_c->prepare("SELECT * FROM t");
    ASSERT_TRUE(s && s->step());
    EXPECT_EQ(s->columnCount(), 3) << "the kept form is compiled again for the new column";
    EXPECT_EQ(s->compiledSerial(), serial);
    EXPECT_NE(s->recompileCount(), recompiles) << "a form compiled again tells so";
    m_c->finalize(s);

    // A text that did not compile is never kept, and fails again.
    for (int i = 0; i < 2; ++i) {
        CDBStatement *bad = m_c->prepare("SELECT * FROM missing_table");
        ASSERT_TRUE(bad);
        EXPECT_NE(printed([&] { EXPECT_FALSE(bad->step()); }).find("no such table"), std::string::npos);
        m_c->finalize(bad);
    }
    // The table gone: the kept insert fails at its step like a fresh one.
    ASSERT_TRUE(exec("DROP TABLE t"));
    printed([&] { EXPECT_FALSE(insert("gone")); });
}

TEST_F(DbKeptStatementTest, LimitAndReleaseGiveTheFormsBack)
{
    for (int i = 0; i < CDBConnection::KeptStatementLimit + 10; ++i)
        column(QStringLiteral("SELECT %1").arg(i));
    EXPECT_EQ(m_c->keptStatementCount(), CDBConnection::KeptStatementLimit);
    // A full cache makes room for the text used now: texts used once before
    // must not keep out the one that runs for every row from here on.
    auto alive = [&](const char *text) {
        for (sqlite3_stmt *s = sqlite3_next_stmt(m_c->handle(), nullptr); s; s = sqlite3_next_stmt(m_c->handle(), s))
            if (std::strcmp(sqlite3_sql(s), text) == 0)
                return true;
        return false;
    };
    column("SELECT 5000");
    EXPECT_TRUE(alive("SELECT 5000"));
    EXPECT_EQ(m_c->keptStatementCount(), CDBConnection::KeptStatementLimit);
    m_c->finalizeAll();
    EXPECT_EQ(m_c->keptStatementCount(), 0);

    // Two uses of one text at once: one form is kept, the other finalised.
    CDBStatement *a = m_c->prepare("SELECT 1000");
    CDBStatement *b = m_c->prepare("SELECT 1000");
    ASSERT_TRUE(a && b);
    m_c->finalize(a);
    m_c->finalize(b);
    EXPECT_EQ(m_c->keptStatementCount(), 1);
    column("SELECT 1");
    CDBConnection *raw = m_c.data();
    CDBConnectionPool::instance().release(m_c);
    EXPECT_EQ(raw->keptStatementCount(), 0) << "a connection goes back to the pool without kept forms";
    m_c = CDBConnectionPool::instance().acquire();
    EXPECT_TRUE(m_c->close()) << "nothing kept keeps the connection busy";
    m_c.reset();
}

} // namespace

namespace {

// The connection's row id of its last insert is what SQLite's own query
// answers, after each insert, also a failed one (which leaves it as it was).
TEST_F(DbKeptStatementTest, LastInsertRowIdIsSqlitesAnswer)
{
    EXPECT_EQ(m_c->lastInsertRowId(), 0) << "no insert yet";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(insert("x"));
        const QStringList asked = column(QStringLiteral("SELECT last_insert_rowid()"));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(m_c->lastInsertRowId(), asked.first().toLongLong()) << round;
        EXPECT_EQ(m_c->lastInsertRowId(), round + 1);
    }
    CDBStatement *bad = m_c->prepare("INSERT INTO missing (n) VALUES (1)");
    if (bad) {
        EXPECT_FALSE(bad->step());
        m_c->finalize(bad);
    }
    EXPECT_EQ(m_c->lastInsertRowId(), 3);
}

} // namespace
