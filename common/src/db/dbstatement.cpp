/*
 * Carries one SQLite statement from compiled form through binds and rows to release. The last
 * result code is the shared state: binds and the first step run only while it is SQLITE_OK, so the
 * first failure blocks what follows and the step prints it. Column reads need it to be SQLITE_ROW.
 * A compiled form comes in through prepare or adopt, and goes out through release or is finalised
 * by the destructor.
 */
#include "db/dbstatement.h"

#include "db/dbconnection.h"
#include "platform/clock.h"

#include <QRandomGenerator>
#include <atomic>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Atomic because statements on different connections may be compiled at the same time. It is
// incremented before use, so the first serial is 1 and 0 stays free to mean no compiled form.
std::atomic<quint64> lastSerial{0};

} // namespace

CDBStatement::CDBStatement(const QByteArray &sql, CDBConnection *connection)
    : m_sql(sql), m_connection(connection)
{
}

CDBStatement::~CDBStatement()
{
    // A form handed back through release has left a null here and is not finalised. The finalize
    // runs before the members are destroyed, so texts bound without a copy outlive their bindings.
    if (m_handle)
        sqlite3_finalize(m_handle);
}

bool CDBStatement::prepare()
{
    // The byte count includes the terminating NUL, which lets SQLite skip
    // copying the text.
    m_lastResult = sqlite3_prepare_v2(m_connection->handle(), m_sql.constData(),
                                      m_sql.size() + 1, &m_handle, &m_tail);
    // SQLite leaves the handle null after an error, and also for an empty or comment-only text,
    // which still answers SQLITE_OK. No serial is used up in either case.
    if (m_handle)
        m_serial = ++lastSerial;
    return m_lastResult == SQLITE_OK;
}

// The present handle is overwritten, not finalised, so this is for a statement that has no form
// yet. The form keeps its old serial, which lets callers recognise it as the same compilation.
void CDBStatement::adopt(sqlite3_stmt *compiled, quint64 serial)
{
    m_handle = compiled;
    m_serial = serial;
    m_lastResult = SQLITE_OK;
    m_tail = nullptr;
}

// Ownership passes to the caller. Bindings made without a copy still point at texts held
// elsewhere, so the form must not run with them once this statement is deleted.
sqlite3_stmt *CDBStatement::release()
{
    sqlite3_stmt *compiled = m_handle;
    m_handle = nullptr;
    return compiled;
}

void CDBStatement::printStepError() const
{
    printf("Error while executing the statement  %d :: %s\n", m_lastResult,
           errorMessage().toUtf8().constData());
}

bool CDBStatement::step()
{
    // After a first row the result is SQLITE_ROW, so a second call of step is refused here;
    // further rows come from next.
    if (m_lastResult != SQLITE_OK || !m_handle) {
        printStepError();
        return false;
    }
    m_lastResult = sqlite3_step(m_handle);
    // Another connection (another thread, or the sibling update manager's
    // process) may hold the database; wait it out with a random pause so
    // that waiters do not retry in lock step.
    while (m_lastResult == SQLITE_BUSY || m_lastResult == SQLITE_LOCKED) {
        // The pause is 0 to 249 ms. The loop ends only when SQLite answers something other than
        // busy or locked.
        CClock::sleepMs(QRandomGenerator::global()->bounded(250));
        m_lastResult = sqlite3_step(m_handle);
    }
    if (m_lastResult == SQLITE_ROW) {
        m_columnCount = sqlite3_data_count(m_handle);
        return true;
    }
    // A SELECT without rows also ends here with true. Callers tell it from a row by the column
    // count of 0.
    if (m_lastResult == SQLITE_DONE || m_lastResult == SQLITE_OK) {
        m_columnCount = 0;
        return true;
    }
    m_columnCount = 0;
    printStepError();
    return false;
}

bool CDBStatement::next()
{
    // SQLITE_DONE is refused, because another sqlite3_step after the end would run the statement
    // again from the start. Unlike step, this does not wait out a busy database.
    if ((m_lastResult != SQLITE_OK && m_lastResult != SQLITE_ROW) || !m_handle)
        return false;
    m_lastResult = sqlite3_step(m_handle);
    if (m_lastResult == SQLITE_ROW) {
        m_columnCount = sqlite3_data_count(m_handle);
        return true;
    }
    m_columnCount = 0;
    if (m_lastResult != SQLITE_DONE)
        printf("Failed getting the next row %d :: %s\n", m_lastResult,
               errorMessage().toUtf8().constData());
    return false;
}

int CDBStatement::recompileCount() const
{
    // The last argument 0 leaves SQLite's counter running, so that two readings can be compared.
    return m_handle ? sqlite3_stmt_status(m_handle, SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
}

int CDBStatement::columnCount() const
{
    return m_columnCount;
}

bool CDBStatement::hasColumn(int i) const
{
    return m_handle && m_lastResult == SQLITE_ROW && i >= 0 && i < m_columnCount;
}

QString CDBStatement::columnName(int i) const
{
    return QString::fromUtf8(columnNameUtf8(i));
}

const char *CDBStatement::columnNameUtf8(int i) const
{
    return hasColumn(i) ? sqlite3_column_name(m_handle, i) : nullptr;
}

int CDBStatement::columnType(int i) const
{
    if (!hasColumn(i))
        return 0;
    return sqlite3_column_type(m_handle, i);
}

int CDBStatement::getInt(int i, bool *ok) const
{
    const bool has = hasColumn(i);
    if (ok)
        *ok = has;
    // A NULL value reads as 0 with ok true; ok tells only whether the column is there. columnType
    // tells NULL apart.
    return has ? sqlite3_column_int(m_handle, i) : 0;
}

qint64 CDBStatement::getInt64(int i, bool *ok) const
{
    const bool has = hasColumn(i);
    if (ok)
        *ok = has;
    return has ? sqlite3_column_int64(m_handle, i) : 0;
}

double CDBStatement::getDouble(int i, bool *ok) const
{
    const bool has = hasColumn(i);
    if (ok)
        *ok = has;
    return has ? sqlite3_column_double(m_handle, i) : 0.0;
}

QString CDBStatement::getString(int i, bool *ok) const
{
    const bool has = hasColumn(i);
    if (ok)
        *ok = has;
    if (!has)
        return QString();
    int bytes = 0;
    // Decoding by byte count keeps text after an embedded NUL.
    const char *text = getUtf8(i, &bytes);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

const char *CDBStatement::getUtf8(int i, int *bytes) const
{
    *bytes = 0;
    if (!hasColumn(i))
        return nullptr;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_handle, i));
    // The count is asked after the text, because sqlite3_column_text may convert the value and the
    // count must be that of the UTF-8 form.
    if (text)
        *bytes = sqlite3_column_bytes(m_handle, i);
    return text;
}

QByteArray CDBStatement::getBlob(int i, bool *ok) const
{
    const bool has = hasColumn(i);
    if (ok)
        *ok = has;
    if (!has)
        return QByteArray();
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_handle, i));
    const int bytes = sqlite3_column_bytes(m_handle, i);
    // SQLite answers a null pointer for a zero-length blob as well as for NULL, so both give an
    // empty array.
    return data ? QByteArray(data, bytes) : QByteArray();
}

int CDBStatement::parameterIndex(const QString &name) const
{
    if (m_lastResult != SQLITE_OK || !m_handle)
        return 0;
    return sqlite3_bind_parameter_index(m_handle, name.toUtf8().constData());
}

// Stores the outcome of a bind as the last result. One refused bind, say an index out of range,
// thus makes the later binds return false and step fail.
bool CDBStatement::finishBind(int result)
{
    // A text without a statement has no handle; SQLite would answer misuse.
    if (!m_handle)
        result = SQLITE_MISUSE;
    m_lastResult = result;
    return result == SQLITE_OK;
}

bool CDBStatement::bindInt(int index, int value)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    return finishBind(sqlite3_bind_int(m_handle, index, value));
}

bool CDBStatement::bindInt64(int index, qint64 value)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    return finishBind(sqlite3_bind_int64(m_handle, index, value));
}

bool CDBStatement::bindDouble(int index, double value)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    return finishBind(sqlite3_bind_double(m_handle, index, value));
}

bool CDBStatement::bindText(int index, const char *bytes, int length)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    // SQLite copies the bytes before returning, so the caller's buffer may go at once. Null bytes
    // bind an empty text, not an SQL NULL.
    return finishBind(sqlite3_bind_text(m_handle, index, bytes ? bytes : "", bytes ? length : 0,
                                        SQLITE_TRANSIENT));
}

bool CDBStatement::bindTextInPlace(int index, const char *bytes, int length)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    return finishBind(sqlite3_bind_text(m_handle, index, bytes ? bytes : "", bytes ? length : 0, SQLITE_STATIC));
}

bool CDBStatement::bindText(int index, const QString &text)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    // The UTF-8 form lives as long as the statement, which releases its
    // bindings before it goes: SQLite need not copy it again.
    m_boundTexts.append(text.toUtf8());
    // A later append may move the QByteArray objects but not their character data, so pointers
    // given to SQLite earlier stay valid.
    const QByteArray &utf8 = m_boundTexts.last();
    return finishBind(sqlite3_bind_text(m_handle, index, utf8.constData(), utf8.size(), SQLITE_STATIC));
}

bool CDBStatement::bindBlob(int index, const void *bytes, int length)
{
    if (m_lastResult != SQLITE_OK)
        return false;
    // Null bytes bind an SQL NULL here, unlike in bindText.
    return finishBind(sqlite3_bind_blob(m_handle, index, bytes, length, SQLITE_TRANSIENT));
}

QString CDBStatement::errorMessage() const
{
    if (!m_connection || !m_connection->handle())
        return QString::fromUtf8(sqlite3_errstr(m_lastResult));
    // This is the connection's most recent error, so it must be read before another call on the
    // same connection replaces it.
    return QString::fromUtf8(sqlite3_errmsg(m_connection->handle()));
}

void CDBStatement::printError(const QString &context) const
{
    printf("%s Error %d :: %s\n", context.toUtf8().constData(), m_lastResult,
           errorMessage().toUtf8().constData());
}
