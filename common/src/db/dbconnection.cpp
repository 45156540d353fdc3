#include "db/dbconnection.h"

#include "db/dbstatement.h"
#include "platform/systempath.h"

#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The labels of SQLite's counters 0 to 9, process-wide and per connection.
const char *const kGlobalLabels[] = {
    "Memory used",  "Pagecache used", "Pagecache overflow", "Scratch used",   "Scratch overflow",
    "Malloc size",  "Parser stack",   "Pagecache size",     "Scratch size",   "Malloc count",
};
const char *const kConnectionLabels[] = {
    "Lookaside used", "Cache used",          "Schema overflow",     "Statements used", "Lookaside hit",
    "Lookaside miss size", "Lookaside miss full", "Cache hit",      "Cache miss",      "Cache write",
};

void printCounter(const char *label, int current, int highest)
{
    printf("%s :: pCurrent=%d , Max reached = %d\n", label, current, highest);
}

QByteArray fileName(const QString &path)
{
    return CSystemPath::resolve(path).toUtf8();
}

// In-memory databases and URIs name no file whose mode could be set.
bool namesAFile(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"));
}

} // namespace

CDBConnection::CDBConnection(const QString &path) : m_path(path)
{
}

CDBConnection::~CDBConnection()
{
    // A connection that was never opened has nothing to trim; trimming it
    // would only print the not-initialised error.
    if (m_state != Closed)
        shrinkMemory();
    close();
}

void CDBConnection::createPrivateFile(const QString &path)
{
    if (!namesAFile(path))
        return;
    const int fd = ::open(fileName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool CDBConnection::open()
{
    if (m_path.isEmpty() || m_state != Closed)
        return false;
    const QByteArray file = fileName(m_path);
    // Created owner-only before SQLite sees it, so there is no moment in
    // which the database (it holds controller credentials) is readable by
    // others; SQLite gives its journal files the database's mode.
    createPrivateFile(m_path);
    m_state = sqlite3_open_v2(file.constData(), &m_handle,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                              nullptr);
    if (m_state == SQLITE_OK) {
        if (!namesAFile(m_path))
            return true;
        const int rc = chmod(file.constData(), S_IRUSR | S_IWUSR);
        if (rc != 0)
            printf("Failed to change permissions on zrtrelm.pdb to read-only. error: %d", rc);
        return true;
    }
    printf("ERROR %d :: %s\n", m_state, sqlite3_errmsg(m_handle));
    return false;
}

bool CDBConnection::close()
{
    if (m_state == Closed)
        return true;
    finalizeAll();
    const int rc = sqlite3_close(m_handle);
    if (rc == SQLITE_BUSY) {
        printf("Warning :: Sqlite database at %s is busy. Please try again.\n",
               m_path.toUtf8().constData());
        return false;
    }
    if (rc != SQLITE_OK) {
        printf("ERROR %d :: %s\n", rc, sqlite3_errmsg(m_handle));
        return false;
    }
    m_handle = nullptr;
    m_state = Closed;
    return true;
}

qint64 CDBConnection::lastInsertRowId() const
{
    return m_state == Closed || !m_handle ? -1 : sqlite3_last_insert_rowid(m_handle);
}

bool CDBConnection::inTransaction() const
{
    return m_handle && sqlite3_get_autocommit(m_handle) == 0;
}

CDBStatement *CDBConnection::prepare(const QString &sql)
{
    return prepareUtf8(sql.toUtf8());
}

CDBStatement *CDBConnection::prepareUtf8(const QByteArray &sqlUtf8)
{
    if (m_state == Closed) {
        printf("ERROR :: Database not yet initialized");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto *statement = new CDBStatement(sqlUtf8, this);
    statement->m_id = ++m_counter;
    m_statements.insert(statement->m_id, statement);
    const auto kept = m_kept.find(statement->m_sql);
    if (kept != m_kept.end()) {
        statement->adopt(kept.value().compiled, kept.value().serial);
        m_kept.erase(kept);
    } else {
        statement->prepare();
    }
    return statement;
}

bool CDBConnection::finalize(CDBStatement *&statement)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!statement || m_state == Closed) {
        printf("ERROR :: Database not yet initialized");
        return false;
    }
    if (m_statements.isEmpty())
        return false;
    // Only a statement of this cache is deleted; a foreign or stale pointer
    // is left alone.
    const auto found = m_statements.find(statement->m_id);
    if (found == m_statements.end() || found.value() != statement)
        return false;
    m_statements.erase(found);
    // A compiled form is kept once per text: reset, so it holds no lock and
    // no row, and unbound, so no value of this use reaches the next.
    if (sqlite3_stmt *compiled = statement->release()) {
        sqlite3_reset(compiled);
        sqlite3_clear_bindings(compiled);
        if (m_kept.contains(statement->m_sql)) {
            sqlite3_finalize(compiled);
        } else {
            // A full cache makes room (one kept form goes): texts used once
            // must not keep out the ones used for every row from then on.
            if (m_kept.size() >= KeptStatementLimit) {
                const auto evicted = m_kept.begin();
                sqlite3_finalize(evicted.value().compiled);
                m_kept.erase(evicted);
            }
            m_kept.insert(statement->m_sql, KeptForm{compiled, statement->m_serial});
        }
    }
    delete statement;
    statement = nullptr;
    return true;
}

void CDBConnection::finalizeAll()
{
    if (m_state == Closed)
        return;
    qDeleteAll(m_statements);
    m_statements.clear();
    for (const KeptForm &kept : qAsConst(m_kept))
        sqlite3_finalize(kept.compiled);
    m_kept.clear();
}

void CDBConnection::shrinkMemory()
{
    CDBStatement *statement = prepare(QStringLiteral("PRAGMA shrink_memory"));
    if (!statement)
        return;
    if (!statement->step())
        printf("Warning :: Failed to shrink memory");
    finalize(statement);
}

int CDBConnection::backupTo(const QString &destination)
{
    if (destination.isEmpty())
        return SQLITE_ERROR;
    // Without a source handle there is nothing to copy (and SQLite would
    // dereference the null handle).
    if (!m_handle)
        return SQLITE_MISUSE;
    // A copy of the database holds what the database holds: owner-only too.
    createPrivateFile(destination);
    const QByteArray file = fileName(destination);
    sqlite3 *target = nullptr;
    int result = sqlite3_open(file.constData(), &target);
    if (result == SQLITE_OK) {
        chmod(file.constData(), S_IRUSR | S_IWUSR);
        sqlite3_backup *backup = sqlite3_backup_init(target, "main", m_handle, "main");
        if (backup) {
            sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
        }
        result = sqlite3_errcode(target);
    }
    sqlite3_close(target);
    return result;
}

void CDBConnection::printStatistics() const
{
    if (m_state == Closed) {
        printf("Database not yet initialized");
        return;
    }
    printf("Database usage statistics for file %s\n", m_path.toUtf8().constData());
    printf("-----------------------------------------\n");
    for (int counter = 0; counter < 10; ++counter) {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(m_handle, counter, &current, &highest, 0);
        printCounter(kConnectionLabels[counter], current, highest);
    }
}

void CDBConnection::printGlobalStatistics()
{
    printf("SQLlite usage statistics\n");
    printf("---------------------------\n");
    for (int counter = 0; counter < 10; ++counter) {
        int current = 0;
        int highest = 0;
        sqlite3_status(counter, &current, &highest, 0);
        printCounter(kGlobalLabels[counter], current, highest);
    }
}
