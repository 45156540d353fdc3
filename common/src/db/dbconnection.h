#pragma once
#include <QHash>
#include <QString>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;
class CDBStatement;

// One SQLite connection and the statements prepared on it. The connection
// owns every statement it prepares; a statement pointer stays valid until it
// is finalised or the connection finalises all (release to the pool, close,
// destruction).
class CDBConnection
{
public:
    static constexpr int Closed = -1;

    explicit CDBConnection(const QString &path = QString());
    virtual ~CDBConnection();
    CDBConnection(const CDBConnection &) = delete;
    CDBConnection &operator=(const CDBConnection &) = delete;

    // Opens the path (read-write, create, serialized) and restricts the file
    // to its owner. Only from the closed state and with a non-empty path.
    bool open();
    // Deletes the cached statements and closes; false when SQLite refuses
    // (busy), leaving the connection open.
    bool close();
    // True once an open was attempted, also after a failed one: SQLite then
    // reports the error at the first step of each statement.
    bool isOpen() const { return m_state != Closed; }
    int state() const { return m_state; }
    sqlite3 *handle() const { return m_handle; }
    // The row id of the connection's last successful INSERT (0 before any);
    // -1 when the connection is closed.
    qint64 lastInsertRowId() const;
    // True while a transaction begun on this connection is still open.
    bool inTransaction() const;

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }

    // Prepares the first statement of sql; null on a closed connection. A
    // statement whose preparation failed is still returned: its binds refuse
    // and its step prints the error. A text finalised before on this
    // connection reuses SQLite's compiled form (reset, bindings cleared):
    // the store runs the same insert for every record of a class.
    CDBStatement *prepare(const QString &sql);
    // The same, for a text already in UTF-8 (the store keeps its statement
    // texts so, and skips the conversion per row).
    CDBStatement *prepareUtf8(const QByteArray &sqlUtf8);
    // Finalises and deletes the statement and nulls the caller's pointer
    // (its compiled form is kept for the next prepare of the same text).
    bool finalize(CDBStatement *&statement);
    // Every statement, and every compiled form kept.
    void finalizeAll();
    // Compiled forms kept at most; tests read how many are kept.
    static constexpr int KeptStatementLimit = 64;
    int keptStatementCount() const { return m_kept.size(); }

    void shrinkMemory();
    // Copies the whole database into destination (created owner-only);
    // answers the SQLite result code.
    int backupTo(const QString &destination);

    void printStatistics() const;
    static void printGlobalStatistics();

    // Creates path, if missing, readable and writable by its owner only, so
    // that SQLite never makes a database file others can read. Names that
    // are not files (":memory:", "file:" URIs) are left alone.
    static void createPrivateFile(const QString &path);

private:
    QString m_path;
    sqlite3 *m_handle = nullptr;
    QHash<int, CDBStatement *> m_statements;
    // A compiled form kept for its text, reset and unbound, with the serial
    // it was compiled under.
    struct KeptForm
    {
        sqlite3_stmt *compiled;
        quint64 serial;
    };
    QHash<QByteArray, KeptForm> m_kept; // by statement text
    int m_counter = 0;
    int m_state = Closed;
    std::mutex m_mutex;
};
