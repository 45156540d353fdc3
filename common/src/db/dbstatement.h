#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

struct sqlite3_stmt;
class CDBConnection;

// One prepared SQLite statement, used once: prepare, bind, step, next until
// false, finalize. It is made only by CDBConnection::prepare and belongs to
// that connection's statement cache, which deletes it.
//
// Column indexes ("i") are zero-based; parameter indexes are one-based, as
// SQLite counts them.
class CDBStatement
{
public:
    ~CDBStatement();
    CDBStatement(const CDBStatement &) = delete;
    CDBStatement &operator=(const CDBStatement &) = delete;

    // Runs the statement and positions it on its first row; waits out a busy
    // or locked database. True on a row, on done, or after a statement that
    // returns nothing; false (with the step message) on an error.
    bool step();
    // Moves to the next row: true on a row, false at the end or on error.
    bool next();

    int columnCount() const;
    QString columnName(int i) const;
    // The same name as SQLite holds it (UTF-8), valid until the next step
    // or the finalize; null without the column.
    const char *columnNameUtf8(int i) const;
    // SQLite storage class of column i (1 integer .. 5 null), 0 without it.
    int columnType(int i) const;

    int getInt(int i, bool *ok) const;
    qint64 getInt64(int i, bool *ok) const;
    double getDouble(int i, bool *ok) const;
    QString getString(int i, bool *ok) const;
    // The text getString decodes, as SQLite holds it (UTF-8, NUL-terminated)
    // with its byte count; valid until the next step or the finalize. Null
    // (count 0) without the column or for a NULL value.
    const char *getUtf8(int i, int *bytes) const;
    QByteArray getBlob(int i, bool *ok) const;

    // The index of a named parameter (name with its prefix, e.g. ":id"), 0
    // when there is none or the statement is not freshly prepared.
    int parameterIndex(const QString &name) const;

    // Binds work only between a successful preparation and the first step.
    bool bindInt(int index, int value);
    bool bindInt64(int index, qint64 value);
    bool bindDouble(int index, double value);
    bool bindText(int index, const char *bytes, int length);
    // The same without a copy: the bytes must stay as they are until the
    // statement is finalised.
    bool bindTextInPlace(int index, const char *bytes, int length);
    bool bindBlob(int index, const void *bytes, int length);
    // Conveniences over bindText for Qt text (bound as UTF-8).
    bool bindText(int index, const QString &text);

    int lastResult() const { return m_lastResult; }
    // True when the text compiled (also once its binds or steps have run).
    bool compiled() const { return m_handle != nullptr; }
    int id() const { return m_id; }
    // Two uses of a statement with the same serial and recompile count run
    // one compiled form that SQLite has not compiled again since (it does
    // after a schema change), so their rows have the same columns. The
    // serial is unique in the process; 0 without a compiled form.
    quint64 compiledSerial() const { return m_serial; }
    int recompileCount() const;
    QByteArray sql() const { return m_sql; }
    QString errorMessage() const;
    // Prints "<context> Error <code> :: <message>".
    void printError(const QString &context) const;

private:
    friend class CDBConnection;
    CDBStatement(const QByteArray &sql, CDBConnection *connection);
    bool prepare();
    // Takes a compiled form the connection kept (reset and unbound), with
    // its serial, as if just prepared; release hands it back, or null when
    // there is none.
    void adopt(sqlite3_stmt *compiled, quint64 serial);
    sqlite3_stmt *release();
    bool hasColumn(int i) const;
    bool finishBind(int result);
    void printStepError() const;

    QByteArray m_sql;
    sqlite3_stmt *m_handle = nullptr;
    CDBConnection *m_connection = nullptr;
    int m_id = 0;
    quint64 m_serial = 0;
    int m_lastResult = 0;
    int m_columnCount = 0;
    const char *m_tail = nullptr;
    // Texts bound from Qt strings, kept until the statement is finalised.
    QVector<QByteArray> m_boundTexts;
};
