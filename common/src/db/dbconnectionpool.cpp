#include "db/dbconnectionpool.h"

#include "db/dbconnection.h"
#include "db/dbstatement.h"

#include <cstdio>

namespace {

void deleteConnection(CDBConnection *connection)
{
    delete connection;
}

// Runs one set-up statement on connection; when check is given, the first
// column of the answer (if the answer has one) must read as check.
bool runPragma(CDBConnection &connection, const QString &sql, const QString &check = QString())
{
    CDBStatement *statement = connection.prepare(sql);
    if (!statement)
        return false;
    bool ok = statement->step();
    if (ok && !check.isEmpty() && statement->columnCount() > 0)
        ok = statement->getString(0, nullptr).toLower() == check;
    connection.finalize(statement);
    return ok;
}

} // namespace

CDBConnectionPool &CDBConnectionPool::instance()
{
    static CDBConnectionPool pool;
    return pool;
}

CDBConnectionPool::~CDBConnectionPool() = default;

std::unique_ptr<CDBConnectionPool> CDBConnectionPool::createSeparate()
{
    return std::unique_ptr<CDBConnectionPool>(new CDBConnectionPool());
}

void CDBConnectionPool::setDatabasePath(const QString &path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
    }
    m_wal = enableWal();
    if (!m_wal)
        printf("Failed to enable WAL journal mode\n");
}

CDBConnectionPtr CDBConnectionPool::acquire()
{
    QList<CDBConnectionPtr> stale;
    CDBConnectionPtr connection;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A connection left idle from before the pool was pointed at another
        // database must not serve the new one: drop it and go on.
        while (!m_idle.isEmpty() && !connection) {
            CDBConnectionPtr candidate = m_idle.takeFirst();
            if (candidate->path() == m_path)
                connection = candidate;
            else
                stale.append(candidate);
        }
        if (!connection) {
            connection = CDBConnectionPtr(new CDBConnection(m_path), deleteConnection);
            connection->open();
        }
    }
    // The stale connections close here, outside the pool lock.
    stale.clear();
    return connection;
}

void CDBConnectionPool::release(CDBConnectionPtr &connection, bool discard)
{
    if (discard)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!connection)
        return;
    connection->shrinkMemory();
    connection->finalizeAll();
    m_idle.append(connection);
}

bool CDBConnectionPool::enableWal()
{
    // The set-up connection is dropped afterwards, not pooled: the journal
    // mode stays in the file, the cache size held only for this connection.
    CDBConnectionPtr connection = acquire();
    return runPragma(*connection, QStringLiteral("PRAGMA journal_mode = WAL"))
        && runPragma(*connection, QStringLiteral("PRAGMA journal_mode"), QStringLiteral("wal"))
        && runPragma(*connection, QStringLiteral("PRAGMA cache_size = 10000"))
        && runPragma(*connection, QStringLiteral("PRAGMA cache_size"), QStringLiteral("10000"));
}

void CDBConnectionPool::reset()
{
    QList<CDBConnectionPtr> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path.clear();
        m_wal = false;
        dropped.swap(m_idle);
    }
}

int CDBConnectionPool::idleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}
