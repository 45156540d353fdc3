#pragma once
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <memory>
#include <mutex>

class CDBConnection;
using CDBConnectionPtr = QSharedPointer<CDBConnection>;

// The one process-wide pool of SQLite connections. Idle connections are
// handed out first-in first-out; a connection is opened on the pool's path
// when none is idle.
class CDBConnectionPool
{
public:
    static CDBConnectionPool &instance();

    virtual ~CDBConnectionPool();
    CDBConnectionPool(const CDBConnectionPool &) = delete;
    CDBConnectionPool &operator=(const CDBConnectionPool &) = delete;

    // Points new connections at path and sets up the write-ahead journal and
    // the page cache there.
    void setDatabasePath(const QString &path);
    QString databasePath() const { return m_path; }
    bool walEnabled() const { return m_wal; }

    // Never null. With no path set the connection stays closed.
    CDBConnectionPtr acquire();
    // Trims the connection and puts it back; with discard the connection is
    // left to go away with its last reference.
    void release(CDBConnectionPtr &connection, bool discard = false);
    bool enableWal();
    // Empties the path, clears the WAL flag and drops the idle connections.
    void reset();

    int idleCount() const;

    // A pool of its own, for a database apart from the record store's (which
    // keeps instance()); its user decides how long it lives.
    static std::unique_ptr<CDBConnectionPool> createSeparate();

private:
    CDBConnectionPool() = default;

    QList<CDBConnectionPtr> m_idle;
    QString m_path;
    bool m_wal = false;
    mutable std::mutex m_mutex;
};
