#pragma once
// Shared set-up for the database tests: a temporary root (PEVRA_ROOT), the
// pool pointed at nothing before and after each test, and stdout capture for
// the texts the database layer prints.
#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace dbtest {

// Captures what fn prints on standard output.
inline std::string printed(const std::function<void()> &fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Runs sql on a pooled connection; true when it stepped without error.
inline bool runSql(const QString &sql)
{
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    CDBStatement *s = c->prepare(sql);
    const bool ok = s && s->step();
    c->finalize(s);
    CDBConnectionPool::instance().release(c);
    return ok;
}

// Every row of a one-column query, as text.
inline QStringList columnOf(const QString &sql)
{
    QStringList out;
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    CDBStatement *s = c->prepare(sql);
    if (s && s->step() && s->columnCount() > 0) {
        do
            out.append(s->getString(0, nullptr));
        while (s->next());
    }
    c->finalize(s);
    CDBConnectionPool::instance().release(c);
    return out;
}

class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        setenv("PEVRA_ROOT", m_root.path().toUtf8().constData(), 1);
        ASSERT_TRUE(QDir().mkpath(m_root.path() + "/opt/pevra/vital"));
        CDBConnectionPool::instance().reset();
    }
    void TearDown() override
    {
        CDBConnectionPool::instance().reset();
        unsetenv("PEVRA_ROOT");
    }

    // The database path as the agent names it, and where it lies on disk.
    static QString dbPath(const QString &name = "pevra.pdb") { return "/opt/pevra/vital/" + name; }
    QString onDisk(const QString &path) const { return m_root.path() + path; }

    // Points the pool at a fresh database, quietly.
    void usePool(const QString &name = "pevra.pdb")
    {
        printed([&] { CDBConnectionPool::instance().setDatabasePath(dbPath(name)); });
    }

    static bool exec(const QString &sql) { return runSql(sql); }

    QTemporaryDir m_root;
};

} // namespace dbtest
