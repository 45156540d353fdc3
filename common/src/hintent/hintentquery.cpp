// Queries of one record class: selection builders, existence, counts,
// finds, removals by selection, table listing and dropping.
#include "hintent/hintent.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"
#include "hintent/conditionparser.h"

#include <QScopedPointer>
#include <functional>

namespace {

// Builds the SQL that picks row ids of one record class and runs it to test, count, find or remove
// records. The static entry points check their arguments, take a registered instance of the class
// and let its builders write the selection. An empty selection text means the request could not be
// expressed, and callers stop there without touching the database. Finds pass the text to the
// loaders, which read the id from column 0 and load each record by it; removals pass it to
// removeBySelection. The table name is written into the text, so it is checked as an identifier
// first.
const QString kIdOnly = QStringLiteral("SELECT h_id_h_LONGLONG FROM ");
// Removals use this form: beside the id, still in column 0, it reads the type and id of the holder
// that each row hangs under.
const QString kIdWithParent =
    QStringLiteral("SELECT h_id_h_LONGLONG,attachable_type_h_STRING,attachable_id_h_LONGLONG FROM ");

// SQLite's comma form takes the offset first: offset 20 and limit 10 give " LIMIT 20 , 10", which
// skips twenty rows and answers up to ten. With offset 0 and limit -1 the text is " LIMIT -1 ",
// which SQLite reads as no upper bound.
QString limitPart(int offset, int limit)
{
    return offset == 0 ? QStringLiteral(" LIMIT %1 ").arg(limit) : QStringLiteral(" LIMIT %1 , %2").arg(offset).arg(limit);
}

} // namespace

// Doubling each single quote keeps the value inside its literal: O'Brien becomes 'O''Brien'. The
// work is done on a copy because replace() changes the string it is called on.
QString CHIntent::sqlLiteral(const QString &value)
{
    QString text = value;
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// The match is exact and case-sensitive, so "and" is not a keyword here, and a parenthesis counts
// only when it stands as a token of its own.
bool CHIntent::isConditionKeyword(const QString &token)
{
    return token == QLatin1String("AND") || token == QLatin1String("OR") || token == QLatin1String("(")
        || token == QLatin1String(")");
}

// Expects text that starts with a double quote, which the caller has tested, and drops that first
// character unseen. The closing quote is optional. "New%20York" in double quotes becomes 'New
// York': spaces travel as %20 because the translated condition is split at spaces.
QString CHIntent::conditionLiteral(const QString &quoted)
{
    QString text = quoted.mid(1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return sqlLiteral(text.replace(QLatin1String("%20"), QLatin1String(" ")));
}

// An empty or unknown order member falls back to the standard id, so the clause names a member the
// record has and an unknown name does not make the selection fail.
QString CHIntent::orderByClause(const QString &orderMember, bool ascending) const
{
    QString member = orderMember.isEmpty() ? QLatin1String(STANDARD_ID) : orderMember;
    if (!hasMember(member))
        member = QLatin1String(STANDARD_ID);
    return QStringLiteral(" ORDER BY %1 %2").arg(columnName(member), ascending ? "ASC" : "DESC");
}

QString CHIntent::selectIdsByMemberSql(const QString &memberName, const QString &value, int offset, int limit,
                                       const QString &orderMember, bool ascending, bool withParent) const
{
    // The member must map to a column and the class name must be a plain identifier, since both
    // are written into the text unquoted. The value alone goes through sqlLiteral, and it is
    // quoted whatever the column's type.
    const QString column = columnName(memberName);
    if (column.isEmpty() || !isPlainIdentifier(m_className))
        return QString();
    return (withParent ? kIdWithParent : kIdOnly) + m_className + QLatin1String(" WHERE ") + column
        + QLatin1Char('=') + sqlLiteral(value) + orderByClause(orderMember, ascending) + limitPart(offset, limit);
}

QString CHIntent::selectIdsByMembersSql(const QStringList &memberNames, const QStringList &values, int offset,
                                        int limit, const QString &orderMember, bool ascending, bool withParent) const
{
    // Names and values are paired by position, so lists of different length are refused rather
    // than matched up to the shorter one.
    if (memberNames.isEmpty() || values.isEmpty() || memberNames.size() != values.size()
        || !isPlainIdentifier(m_className))
        return QString();
    QStringList terms;
    for (int i = 0; i < memberNames.size(); ++i) {
        const QString column = columnName(memberNames.at(i));
        // A pair with no column or an empty value adds no term, so it does not narrow the match.
        // Members a and b with values "1" and "" select on a alone.
        if (column.isEmpty() || values.at(i).isEmpty())
            continue;
        terms.append(QLatin1Char(' ') + column + QLatin1Char('=') + sqlLiteral(values.at(i)) + QLatin1Char(' '));
    }
    // With every pair skipped there would be nothing after WHERE, so no selection is made.
    if (terms.isEmpty())
        return QString();
    return (withParent ? kIdWithParent : kIdOnly) + m_className + QLatin1String(" WHERE ")
        + terms.join(QLatin1String(" AND ")) + orderByClause(orderMember, ascending) + limitPart(offset, limit);
}

QString CHIntent::selectIdsByConditionSql(const QString &condition, int offset, int limit,
                                          const QString &orderMember, bool ascending) const
{
    if (condition.isEmpty() || !isPlainIdentifier(m_className))
        return QString();
    // The parser's answer is a run of tokens separated by spaces: keywords, parentheses, and
    // comparisons whose three pieces are joined by "|$|". An empty answer ends the build.
    const QString translation = CConditionParser(condition).parse();
    if (translation.isEmpty())
        return QString();
    QString sql = kIdOnly + m_className + QLatin1String(" WHERE ");
    const QStringList tokens = translation.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        if (isConditionKeyword(token)) {
            sql += QLatin1Char(' ') + token + QLatin1Char(' ');
            continue;
        }
        // A token such as age|$|>|$|"5" splits into left member, operator and right side, giving
        // age's column, then >, then '5'. A right side that starts with a double quote is a
        // literal; otherwise it names another member, so two columns can be compared. value()
        // answers an empty string for a piece that is not there.
        const QStringList pieces = token.split(QStringLiteral("|$|"), Qt::KeepEmptyParts);
        const QString left = columnName(pieces.value(0));
        const QString rightPiece = pieces.value(2);
        const QString right = rightPiece.startsWith(QLatin1Char('"')) ? conditionLiteral(rightPiece)
                                                                      : columnName(rightPiece);
        // One comparison that cannot be resolved drops the whole selection. Leaving out just that
        // term would change which rows the condition picks.
        if (left.isEmpty() || right.isEmpty())
            return QString();
        sql += left + QLatin1Char(' ') + pieces.value(1) + QLatin1Char(' ') + right;
    }
    return sql + orderByClause(orderMember, ascending) + limitPart(offset, limit);
}

bool CHIntent::exists(const QString &className, bool &ok, const QString &memberName, const QString &value)
{
    // Cleared before the checks, so a request refused here answers false with ok false as well,
    // and the caller can tell it from a query that ran.
    ok = false;
    if (!isClassRegistered(className) || memberName.isEmpty() || value.isEmpty())
        return false;
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype)
        return false;
    // One row is enough to answer the question, hence the limit of 1.
    const QString sql = prototype->selectIdsByMemberSql(memberName, value, 0, 1, QStringLiteral("h_id"), true, false);
    return !sql.isEmpty() && queryHasRow(sql, ok);
}

bool CHIntent::exists(const QString &className, bool &ok, const QStringList &memberNames, const QStringList &values)
{
    ok = false;
    if (!isClassRegistered(className) || memberNames.isEmpty() || values.isEmpty())
        return false;
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype)
        return false;
    // Pairs with an empty value are skipped by the builder; when none is left the selection is
    // empty and no query runs.
    const QString sql =
        prototype->selectIdsByMembersSql(memberNames, values, 0, 1, QStringLiteral("h_id"), true, false);
    return !sql.isEmpty() && queryHasRow(sql, ok);
}

// Answers -1 when the class is unknown, its name is refused or the query fails, so 0 means a table
// that was read and holds no rows.
int CHIntent::count(const QString &className)
{
    if (className.isEmpty() || !getRegisteredClass(className) || !checkIdentifier(className))
        return -1;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    int answer = -1;
    CDBStatement *statement = connection->prepare(QStringLiteral("SELECT Count(*) FROM %1").arg(className));
    if (statement) {
        if (!statement->step())
            statement->printError(QString());
        else if (statement->columnCount() == 1)
            answer = statement->getInt(0, nullptr);
        // The statement was prepared on this connection, so it is finalised before the connection
        // goes back to the pool.
        connection->finalize(statement);
    }
    pool.release(connection);
    return answer;
}

QStringList CHIntent::getTableNames()
{
    QStringList names;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    // The filter on type leaves out indexes, views and triggers, which sqlite_master lists too.
    // Link tables are ordinary tables and do appear.
    CDBStatement *statement =
        connection->prepare(QStringLiteral("SELECT Name FROM sqlite_master WHERE type = '%1'").arg("table"));
    if (!statement)
        return names;
    if (!statement->step()) {
        statement->printError(QStringLiteral("sqlite_master"));
    } else if (statement->columnCount() > 0) {
        // step() already stands on the first row, so the row is read before next() is called; a
        // plain while on next() would lose the first name.
        do {
            for (int i = 0; i < statement->columnCount(); ++i) {
                if (statement->columnName(i) == QLatin1String("name"))
                    names.append(statement->getString(i, nullptr));
            }
        } while (statement->next());
    }
    connection->finalize(statement);
    pool.release(connection);
    return names;
}

// Works through the whole list even after a failure: false means at least one name was refused or
// not dropped, while the others may be gone. An empty list answers true.
bool CHIntent::dropTables(const QStringList &names)
{
    bool all = true;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    for (const QString &name : names) {
        // The name is written into the statement: only a plain identifier.
        if (!checkIdentifier(name)) {
            all = false;
            continue;
        }
        CDBConnectionPtr connection = pool.acquire();
        CDBStatement *statement = connection->prepare(QStringLiteral("DROP TABLE %1").arg(name));
        if (!statement) {
            all = false;
        } else {
            if (!statement->step()) {
                statement->printError(name);
                all = false;
            }
            connection->finalize(statement);
        }
        pool.release(connection);
    }
    return all;
}

namespace {

// A new instance of a registered class for a find, with the selection the
// builder makes on it; null when either cannot be had.
HSharedPtr findFirstWith(const QString &className, bool &ok,
                         const std::function<QString(const CHIntent &)> &buildSelection)
{
    ok = false;
    if (!CHIntent::isClassRegistered(className))
        return HSharedPtr();
    // A fresh instance is needed because the loader fills this very object and hands it to the
    // caller; loading into the registered one would change the shared prototype.
    HSharedPtr instance(CHIntent::createInstance(className, false));
    if (!instance)
        return HSharedPtr();
    const QString sql = buildSelection(*instance);
    if (sql.isEmpty())
        return HSharedPtr();
    // From here ok tells whether the selection ran. A null answer with ok true means that nothing
    // matched.
    return CHIntent::loadFirstBySql(instance, sql, ok);
}

HIntentList findAllWith(const QString &className, bool &ok,
                        const std::function<QString(const CHIntent &)> &buildSelection)
{
    ok = false;
    if (!CHIntent::isClassRegistered(className))
        return HIntentList();
    // The registered instance serves only to build the text here; loadAllBySql makes a new record
    // for each row.
    const HSharedPtr prototype = CHIntent::getRegisteredClass(className);
    if (!prototype)
        return HIntentList();
    const QString sql = buildSelection(*prototype);
    if (sql.isEmpty())
        return HIntentList();
    return CHIntent::loadAllBySql(sql, className, ok);
}

} // namespace

HSharedPtr CHIntent::findFirst(const QString &className, bool &ok, const QString &memberName, const QString &value)
{
    ok = false;
    if (memberName.isEmpty() || value.isEmpty())
        return HSharedPtr();
    // The lambda may capture the arguments by reference because findFirstWith calls it before
    // returning and does not keep it.
    return findFirstWith(className, ok, [&](const CHIntent &r) {
        return r.selectIdsByMemberSql(memberName, value, 0, 1, QStringLiteral("h_id"), true, false);
    });
}

HSharedPtr CHIntent::findFirst(const QString &className, bool &ok, const QStringList &memberNames,
                               const QStringList &values)
{
    ok = false;
    if (memberNames.isEmpty() || values.isEmpty())
        return HSharedPtr();
    return findFirstWith(className, ok, [&](const CHIntent &r) {
        return r.selectIdsByMembersSql(memberNames, values, 0, 1, QStringLiteral("h_id"), true, false);
    });
}

HSharedPtr CHIntent::findFirstByCondition(const QString &className, bool &ok, const QString &condition)
{
    ok = false;
    if (condition.isEmpty())
        return HSharedPtr();
    return findFirstWith(className, ok, [&](const CHIntent &r) {
        return r.selectIdsByConditionSql(condition, 0, 1, QStringLiteral("h_id"), true);
    });
}

HIntentList CHIntent::findAll(const QString &className, bool &ok, const QString &memberName, const QString &value,
                              int offset, int limit, const QString &orderMember, bool ascending)
{
    ok = false;
    if (memberName.isEmpty() || value.isEmpty())
        return HIntentList();
    return findAllWith(className, ok, [&](const CHIntent &r) {
        return r.selectIdsByMemberSql(memberName, value, offset, limit, orderMember, ascending, false);
    });
}

HIntentList CHIntent::findAll(const QString &className, bool &ok, const QStringList &memberNames,
                              const QStringList &values, int offset, int limit, const QString &orderMember,
                              bool ascending)
{
    ok = false;
    if (memberNames.isEmpty() || values.isEmpty())
        return HIntentList();
    return findAllWith(className, ok, [&](const CHIntent &r) {
        return r.selectIdsByMembersSql(memberNames, values, offset, limit, orderMember, ascending, false);
    });
}

// Has no member to filter on, so it writes its own selection without WHERE; ok is cleared by
// findAllWith.
HIntentList CHIntent::findAll(const QString &className, bool &ok, int offset, int limit, const QString &orderMember,
                              bool ascending)
{
    return findAllWith(className, ok, [&](const CHIntent &r) {
        if (!isPlainIdentifier(r.getClassName()))
            return QString();
        const QString order = r.orderByClause(orderMember, ascending);
        // Class name and order clause are filled in by one arg() call, so a percent marker inside
        // one is not replaced by the other. The numbers follow, offset before limit.
        return offset == 0
            ? QStringLiteral("SELECT h_id_h_LONGLONG FROM %1 %2 LIMIT %3").arg(r.getClassName(), order).arg(limit)
            : QStringLiteral("SELECT h_id_h_LONGLONG FROM %1 %2 LIMIT %3, %4")
                  .arg(r.getClassName(), order)
                  .arg(offset)
                  .arg(limit);
    });
}

HIntentList CHIntent::findAllByCondition(const QString &className, bool &ok, const QString &condition, int offset,
                                         int limit, const QString &orderMember, bool ascending)
{
    ok = false;
    if (condition.isEmpty())
        return HIntentList();
    return findAllWith(className, ok, [&](const CHIntent &r) {
        return r.selectIdsByConditionSql(condition, offset, limit, orderMember, ascending);
    });
}

bool CHIntent::removeWhere(const QString &className, const QString &memberName, const QString &value)
{
    if (!isClassRegistered(className) || memberName.isEmpty() || value.isEmpty())
        return false;
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype)
        return false;
    // A negative limit selects every match: one call removes all of them.
    return removeBySelection(
        prototype, prototype->selectIdsByMemberSql(memberName, value, 0, -1, QStringLiteral("h_id"), true, true));
}

bool CHIntent::removeWhere(const QString &className, const QStringList &memberNames, const QStringList &values)
{
    if (!isClassRegistered(className) || memberNames.isEmpty() || values.isEmpty())
        return false;
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype)
        return false;
    // The match is on all the pairs that have a value, with the parent columns included and no
    // upper bound on the rows.
    return removeBySelection(
        prototype, prototype->selectIdsByMembersSql(memberNames, values, 0, -1, QStringLiteral("h_id"), true, true));
}

bool CHIntent::removeAll(const QString &className)
{
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype || !isPlainIdentifier(className))
        return false;
    // With the parent columns, so that each removed row also loses its link
    // row under its holder; a link left behind would make the holder read
    // back a record whose row is gone.
    return removeBySelection(prototype, kIdWithParent + className);
}

// An empty selection, which is how the builders refuse a request, answers false before a
// connection is taken. The prototype supplies the class whose rows deleteSelectedRows works on.
bool CHIntent::removeBySelection(const HSharedPtr &prototype, const QString &selection)
{
    if (!prototype || selection.isEmpty())
        return false;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    if (!connection->isOpen())
        return false;
    const bool removed = prototype->deleteSelectedRows(connection, selection);
    pool.release(connection);
    return removed;
}

HSharedPtr CHIntent::getFirstRecord(const QString &className, bool &ok)
{
    // Only the first record is answered, so only the first is loaded: each
    // load costs two statements per record in its tree.
    const HIntentList first = findAll(className, ok, 0, 1, QStringLiteral("h_id"), true);
    // first() must not be called on an empty list. A null answer with ok true means the table has
    // no rows.
    return first.isEmpty() ? HSharedPtr() : first.first();
}
