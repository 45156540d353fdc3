// Table mapping of records: names, SQL types, table creation and upgrade,
// and the statement and transaction helpers the rest of the store runs on.
#include "hintent/hintent.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"

#include <cstdio>

namespace {

struct TagEntry {
    const char *tag;
    int (*typeId)();
};

int longLongId() { return QMetaType::LongLong; }
int boolId() { return QMetaType::Bool; }
int doubleId() { return QMetaType::Double; }
int stringId() { return QMetaType::QString; }
int stringListId() { return QMetaType::QStringList; }
int hintentId() { return HSharedPtrTypeId; }
int intListId() { return IntListTypeId; }
int doubleListId() { return DoubleListTypeId; }
int boolListId() { return BoolListTypeId; }
int hintentListId() { return HIntentListTypeId; }

// In the order in which tags are tested.
const TagEntry kTags[] = {
    {"LONGLONG", longLongId},     {"BOOL", boolId},           {"DOUBLE", doubleId},
    {"STRING", stringId},         {"HINTENT", hintentId},     {"STRINGLIST", stringListId},
    {"INTLIST", intListId},       {"DOUBLELIST", doubleListId}, {"BOOLLIST", boolListId},
    {"HINTENTLIST", hintentListId},
};

const char kLinkTable[] =
    "CREATE TABLE IF NOT EXISTS %1_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "parent_id INTEGER NOT NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,"
    "child_name TEXT NOT NULL)";
const char kLinkIndexOne[] = "CREATE INDEX IF NOT EXISTS %1_index_ONE ON %3_polymorphic ( parent_id ,child_name)";
const char kLinkIndexTwo[] = "CREATE INDEX IF NOT EXISTS %1_index_TWO ON %3_polymorphic ( parent_id )";
const char kLinkIndexThree[] =
    "CREATE INDEX IF NOT EXISTS %1_index_THREE ON %3_polymorphic ( parent_id ,child_id,child_type)";

// Every placeholder of a schema template (at most two) takes the class name.
QString fillAll(const char *templ, const QString &className)
{
    QString sql = QString::fromLatin1(templ).arg(className);
    if (sql.contains(QLatin1String("%3")))
        sql = sql.arg(className);
    return sql;
}

void chopTrailingComma(QString &text)
{
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
}

} // namespace

bool CHIntent::isPlainIdentifier(const QString &name)
{
    // Checked by hand: every member of every insert and load comes here,
    // and a regular expression's match costs more than the row it guards.
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

bool CHIntent::checkIdentifier(const QString &name)
{
    if (isPlainIdentifier(name))
        return true;
    printf("Error %s is not a valid table or column name\n", name.toUtf8().constData());
    return false;
}

QString CHIntent::typeTagOf(int typeId)
{
    if (typeId == 0)
        return QString();
    for (const TagEntry &entry : kTags) {
        if (entry.typeId() == typeId)
            return QString::fromLatin1(entry.tag);
    }
    return QString();
}

int CHIntent::typeFromTag(QString &tag)
{
    tag = tag.trimmed();
    const QString upper = tag.toUpper();
    for (const TagEntry &entry : kTags) {
        if (upper == QLatin1String(entry.tag))
            return entry.typeId();
    }
    return 0;
}

QString CHIntent::columnName(const QString &memberName) const
{
    const QVariant *value = findMemberValue(memberName);
    return value ? columnName(memberName, *value) : QString();
}

QString CHIntent::columnName(const QString &memberName, const QVariant &value) const
{
    const QString tag = typeTagOf(value.userType());
    return tag.isEmpty() ? QString() : memberName + QLatin1String("_h_") + tag;
}

QString CHIntent::sqlTypeOf(const QString &memberName, const QVariant &value) const
{
    const int type = value.userType();
    QString sql;
    if (type == QMetaType::LongLong)
        sql = memberName == QLatin1String(STANDARD_ID) ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                       : QStringLiteral("INTEGER");
    else if (type == QMetaType::Bool)
        sql = QStringLiteral("VARCHAR(6)");
    else if (type == QMetaType::Double)
        sql = QStringLiteral("DOUBLE");
    else if (!typeTagOf(type).isEmpty())
        sql = QStringLiteral("TEXT");
    if (m_keyMembers.contains(memberName))
        sql += QLatin1String(" NOT NULL");
    return sql;
}

bool CHIntent::executeStatement(const CDBConnectionPtr &connection, const QString &sql, bool rollbackOnFailure)
{
    if (!connection || sql.isEmpty())
        return false;
    CDBStatement *statement = connection->prepare(sql);
    if (!statement)
        return false;
    if (statement->step()) {
        connection->finalize(statement);
        return true;
    }
    statement->printError(m_className);
    connection->finalize(statement);
    if (rollbackOnFailure)
        rollbackTransaction(connection);
    return false;
}

bool CHIntent::runTransactionStatement(const CDBConnectionPtr &connection, bool begin)
{
    if (begin)
        return executeStatement(connection, QStringLiteral("BEGIN"), false);
    if (executeStatement(connection, QStringLiteral("COMMIT"), false))
        return true;
    // A refused COMMIT (a deferred constraint, a full disk) can leave the
    // transaction open; the connection goes back to the pool, where the next
    // user's BEGIN would fail and its reads would see the refused changes.
    if (connection && connection->inTransaction())
        rollbackTransaction(connection);
    return false;
}

bool CHIntent::rollbackTransaction(const CDBConnectionPtr &connection)
{
    return executeStatement(connection, QStringLiteral("ROLLBACK"), false);
}

bool CHIntent::queryHasRow(const QString &sql, bool &ok)
{
    ok = false;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    bool hasRow = false;
    CDBStatement *statement = connection->prepare(sql);
    if (statement) {
        if (statement->step()) {
            ok = true;
            if (statement->columnCount() > 0) {
                statement->getInt(0, nullptr);
                hasRow = true;
            }
        } else {
            statement->printError(QString());
        }
        connection->finalize(statement);
    }
    pool.release(connection);
    return hasRow;
}

void CHIntent::createAllTables()
{
    const QHash<QString, HSharedPtr> &classes = registeredClasses();
    for (auto it = classes.constBegin(); it != classes.constEnd(); ++it) {
        const HSharedPtr &prototype = it.value();
        if (!prototype || !prototype->isActiveRecord())
            continue;
        if (!prototype->createTable())
            printf("Error creating table for class %s\n", prototype->getClassName().toUtf8().constData());
    }
}

bool CHIntent::createTable()
{
    if (!checkIdentifier(m_className))
        return false;
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        if (!columnName(it.key(), *it.value()).isEmpty() && !checkIdentifier(it.key()))
            return false;
    }
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    // On a failure path the connection is dropped rather than pooled.
    CDBConnectionPtr connection = pool.acquire();
    if (!runTransactionStatement(connection, true))
        return false;
    const int state = upgradeTable(connection);
    if (state == 1) {
        rollbackTransaction(connection);
        return false;
    }
    if (state == 0) {
        QString columns;
        QString keys;
        for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
            columns += columnName(it.key(), *it.value()) + QLatin1Char(' ') + sqlTypeOf(it.key(), *it.value())
                + QLatin1Char(',');
            if (m_keyMembers.contains(it.key()))
                keys += columnName(it.key(), *it.value()) + QLatin1Char(',');
        }
        chopTrailingComma(columns);
        chopTrailingComma(keys);
        if (!executeStatement(connection,
                              QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (").arg(m_className) + columns
                                  + QLatin1Char(')'),
                              true))
            return false;
        if (!keys.isEmpty()
            && !executeStatement(connection,
                                 QStringLiteral("CREATE UNIQUE INDEX %1_index ON %2 (").arg(m_className, m_className)
                                     + keys + QLatin1Char(')'),
                                 true))
            return false;
        for (const char *templ : {kLinkTable, kLinkIndexOne, kLinkIndexTwo, kLinkIndexThree}) {
            if (!executeStatement(connection, fillAll(templ, m_className), true))
                return false;
        }
    }
    if (!runTransactionStatement(connection, false))
        return false;
    pool.release(connection);
    return true;
}

int CHIntent::upgradeTable(const CDBConnectionPtr &connection)
{
    if (!connection)
        return 0;
    CDBStatement *pragma = connection->prepare(QStringLiteral("pragma table_info( %1 )").arg(m_className));
    if (!pragma)
        return 0;
    // The pragma statement stays open while columns are added; it is
    // finalised on every way out.
    struct Finalizer {
        const CDBConnectionPtr &connection;
        CDBStatement *&statement;
        ~Finalizer()
        {
            if (statement)
                connection->finalize(statement);
        }
    } finalizer{connection, pragma};

    if (!pragma->step() || pragma->columnCount() == 0)
        return 0;

    QStringList remaining = m_members.keys();
    QStringList keysToIndex = m_keyMembers;
    QStringList notNullColumns;
    do {
        QString column;
        bool notNull = false;
        for (int i = 0; i < pragma->columnCount(); ++i) {
            const QString name = pragma->columnName(i);
            if (name == QLatin1String("name"))
                column = pragma->getString(i, nullptr);
            else if (name == QLatin1String("notnull"))
                notNull = pragma->getInt(i, nullptr) != 0;
        }
        const QStringList parts = column.split(QStringLiteral("_h_"), Qt::KeepEmptyParts);
        const QString member = parts.value(0);
        if (remaining.contains(member)) {
            remaining.removeAll(member);
            QString tag = parts.value(1);
            if (typeFromTag(tag) != getMemberType(member))
                printf("Error %s data mismatch for variable %s got %s type from table\n",
                       m_className.toUtf8().constData(), member.toUtf8().constData(), tag.toUtf8().constData());
        }
        if (notNull) {
            keysToIndex.removeAll(member);
            notNullColumns.append(column);
        }
    } while (pragma->next());

    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        if (!remaining.contains(it.key()))
            continue;
        const QString column = columnName(it.key(), *it.value());
        if (column.isEmpty())
            continue;
        const QString sql = QLatin1String("ALTER TABLE ") + m_className + QLatin1String(" ADD COLUMN ") + column
            + QLatin1Char(' ') + sqlTypeOf(it.key(), *it.value()) + QLatin1String(" DEFAULT ") + QLatin1String("0");
        if (!executeStatement(connection, sql, false))
            return 1;
    }
    if (keysToIndex.isEmpty())
        return 2;
    if (!executeStatement(connection, QStringLiteral("DROP INDEX IF EXISTS %1_index").arg(m_className), false))
        return 1;
    QString columns;
    for (const QString &key : keysToIndex) {
        if (hasMember(key))
            columns += columnName(key) + QLatin1Char(',');
    }
    for (const QString &column : notNullColumns)
        columns += column + QLatin1Char(',');
    chopTrailingComma(columns);
    const QString sql = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1_index ON %2 (").arg(m_className, m_className)
        + columns + QLatin1Char(')');
    return executeStatement(connection, sql, false) ? 2 : 1;
}
