// Records read back from an old record database by that database's own table
// layout, and records written into class tables whose columns may differ
// from the running program's record classes. The writing itself, with its
// transaction and link rows, is the record store's.
#include "migration/migrationsequence.h"

#include "db/dbconnection.h"
#include "db/dbstatement.h"
#include "logger/log.h"
#include "migration/migrationconstants.h"

namespace {

// member name, type tag (and more parts for a name holding the separator)
QStringList splitColumnName(const QString &column)
{
    return column.split(TABLE_NAME_SEPARATOR, Qt::KeepEmptyParts);
}

// The copier writes every record of a tree as a new row. A record read from
// another database still holds that database's row ids, and the store
// updates, rather than inserts, a nested record that has one: the row of
// that id in the target, another record's, would be overwritten.
void markTreeAsNew(CHIntent &record)
{
    const QString id = QLatin1String(CHIntent::STANDARD_ID);
    if (record.hasMember(id))
        record.setLongLong(id, -1);
    for (const QString &name : record.getMemberNames()) {
        const int type = record.getMemberType(name);
        if (type == HSharedPtrTypeId) {
            if (const HSharedPtr nested = record.getHIntentValue(name))
                markTreeAsNew(*nested);
        } else if (type == HIntentListTypeId) {
            for (const HSharedPtr &element : record.getHIntentListValue(name)) {
                if (element)
                    markTreeAsNew(*element);
            }
        }
    }
}

} // namespace

bool CMigrationSequence::forEachRow(const CDBConnectionPtr &connection, const QString &table, const QString &sql,
                                    const std::optional<qint64> &boundId,
                                    const std::function<void(CDBStatement &)> &onRow) const
{
    // Class names come from the old database's link rows too; only a plain
    // identifier may become a table name in the statement text.
    if (!connection || !CHIntent::checkIdentifier(table))
        return false;
    CDBStatement *statement = connection->prepare(sql);
    bool ran = statement && (!boundId || statement->bindInt64(1, *boundId)) && statement->step();
    if (ran && statement->columnCount() > 0) {
        do
            onRow(*statement);
        while (statement->next());
    }
    if (statement)
        connection->finalize(statement);
    if (!ran)
        PEVRA_LOG(CLogger::Error, QStringLiteral("ERROR :: Table %1 does not exist.").arg(table));
    return ran;
}

QString CMigrationSequence::columnNameForMember(const CHIntent &record, const QString &memberName) const
{
    return record.columnName(memberName);
}

void CMigrationSequence::addDefaultMember(CHIntent &record, const QString &name, QString tag) const
{
    const int type = CHIntent::typeFromTag(tag);
    if (type == QMetaType::LongLong)
        record.setLongLong(name, 0);
    else if (type == QMetaType::Bool)
        record.setBool(name, false);
    else if (type == QMetaType::Double)
        record.setDouble(name, 0.0);
    else if (type == QMetaType::QString)
        record.setString(name, QString());
    else if (type == QMetaType::QStringList)
        record.setStringList(name, QStringList());
    else if (type == m_hSharedPtrType)
        record.setHIntent(name, HSharedPtr(new CHIntent()));
    else if (type == m_intListType)
        record.setIntList(name, IntList());
    else if (type == m_doubleListType)
        record.setDoubleList(name, DoubleList());
    else if (type == m_boolListType)
        record.setBoolList(name, BoolList());
    else if (type == m_hIntentListType)
        record.setHIntentList(name, HIntentList());
}

HSharedPtr CMigrationSequence::prototypeFromTableSchema(const QString &className,
                                                        const CDBConnectionPtr &connection) const
{
    const HSharedPtr prototype(new CHIntent(className));
    int columns = 0;
    const bool ran = forEachRow(connection, className, QStringLiteral("pragma table_info( %1 )").arg(className),
                                std::nullopt, [&](CDBStatement &row) {
                                    ++columns;
                                    QString column;
                                    for (int i = 0; i < row.columnCount(); ++i) {
                                        if (row.columnName(i) == QLatin1String("name"))
                                            column = row.getString(i, nullptr);
                                    }
                                    const QStringList parts = splitColumnName(column);
                                    if (parts.size() > 1)
                                        addDefaultMember(*prototype, parts.at(0), parts.at(1));
                                });
    if (!ran)
        return HSharedPtr();
    // A missing table is no error to the pragma: it just has no columns.
    if (columns == 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("ERROR :: Table %1 does not exist.").arg(className));
        return HSharedPtr();
    }
    return prototype;
}

HSharedPtr CMigrationSequence::cachedPrototype(const QString &className) const
{
    return m_prototypes.value(className);
}

HSharedPtr CMigrationSequence::prototypeFor(const QString &className, const CDBConnectionPtr &connection)
{
    if (const HSharedPtr cached = cachedPrototype(className))
        return cached;
    const HSharedPtr built = prototypeFromTableSchema(className, connection);
    if (built)
        m_prototypes.insert(className, built);
    return built;
}

IntList CMigrationSequence::readRowIds(const QString &className, const CDBConnectionPtr &connection) const
{
    IntList ids;
    forEachRow(connection, className, QStringLiteral("select h_id_h_LONGLONG from %1").arg(className), std::nullopt,
               [&ids](CDBStatement &row) { ids.append(row.getInt64(0, nullptr)); });
    return ids;
}

bool CMigrationSequence::readRowIntoRecord(const QString &className, const HSharedPtr &record,
                                           const CDBConnectionPtr &connection, qint64 rowId) const
{
    if (!record)
        return false;
    const bool everyRow = rowId == -1;
    const QString sql = everyRow ? QStringLiteral("select * from %1").arg(className)
                                 : QStringLiteral("select * from %1 where h_id_h_LONGLONG=?1").arg(className);
    return forEachRow(connection, className, sql, everyRow ? std::nullopt : std::optional<qint64>(rowId),
                      [&record](CDBStatement &row) {
                          for (int i = 0; i < row.columnCount(); ++i) {
                              const QStringList parts = splitColumnName(row.columnName(i));
                              if (parts.size() < 2 || !record->hasMember(parts.at(0)))
                                  continue;
                              if (record->readStoredColumn(parts.at(0), parts.at(1), &row, i))
                                  continue;
                              // Nested records come from the link table, not
                              // from their column.
                              if (parts.at(1) == QLatin1String("HINTENTLIST"))
                                  record->setHIntentListValue(parts.at(0), HIntentList());
                          }
                      });
}

bool CMigrationSequence::readChildRecords(const QString &className, const HSharedPtr &parent,
                                          const CDBConnectionPtr &connection)
{
    bool hasId = false;
    const qint64 parentId = parent ? parent->getLongLong(QLatin1String(CHIntent::STANDARD_ID), &hasId) : 0;
    if (!hasId)
        return false;
    struct Link
    {
        qint64 childId;
        QString childType;
        QString childName;
    };
    QList<Link> links;
    // The link rows are taken whole before any child is read, so no
    // statement stays open while the children's own statements run.
    const bool ran = forEachRow(connection, className + LINK_TABLE_SUFFIX,
                                QStringLiteral("select * from %1%2 where parent_id = ?1").arg(className, LINK_TABLE_SUFFIX),
                                parentId, [&links](CDBStatement &row) {
                                    Link link{0, QString(), QString()};
                                    for (int i = 0; i < row.columnCount(); ++i) {
                                        const QString column = row.columnName(i);
                                        if (column == QLatin1String("child_id"))
                                            link.childId = row.getInt64(i, nullptr);
                                        else if (column == QLatin1String("child_type"))
                                            link.childType = row.getString(i, nullptr);
                                        else if (column == QLatin1String("child_name"))
                                            link.childName = row.getString(i, nullptr);
                                    }
                                    links.append(link);
                                });
    for (const Link &link : qAsConst(links)) {
        // A class first met in a link row gets its prototype from its own
        // table; a type name that is no plain identifier is refused there.
        const HSharedPtr prototype = prototypeFor(link.childType, connection);
        if (!prototype)
            continue;
        const HSharedPtr child(prototype->clone());
        if (!readRowIntoRecord(link.childType, child, connection, link.childId))
            continue;
        const int type = parent->getMemberType(link.childName);
        if (type == m_hSharedPtrType)
            parent->setHIntent(link.childName, child, true);
        else if (type == m_hIntentListType)
            parent->appendToHIntentList(link.childName, child, true);
    }
    return ran;
}

void CMigrationSequence::readAllRecords(const QString &className, const HSharedPtr &prototype,
                                        const CDBConnectionPtr &connection, HIntentList &records)
{
    if (!prototype)
        return;
    const IntList ids = readRowIds(className, connection);
    for (qint64 id : ids) {
        const HSharedPtr record(prototype->clone());
        if (!readRowIntoRecord(className, record, connection, id))
            continue;
        readChildRecords(className, record, connection);
        records.append(record);
    }
}

void CMigrationSequence::readControllerDetailsRecords(HIntentList &records)
{
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    const HSharedPtr prototype = prototypeFromTableSchema(MIGRATED_RECORD_CLASS, connection);
    if (prototype) {
        readAllRecords(MIGRATED_RECORD_CLASS, prototype, connection, records);
        m_prototypes.insert(MIGRATED_RECORD_CLASS, prototype);
    }
    pool.release(connection, true);
}

HSharedPtr CMigrationSequence::adaptToTableSchema(const HSharedPtr &record, const CDBConnectionPtr &connection)
{
    if (!record)
        return HSharedPtr();
    const HSharedPtr prototype = prototypeFor(record->getClassName(), connection);
    if (!prototype)
        return HSharedPtr();
    const HSharedPtr adapted(prototype->clone());
    adapted->enableActiveRecord();
    const QStringList names = adapted->getMemberNames();
    for (const QString &name : names) {
        const int type = adapted->getMemberType(name);
        const bool sameType = record->getMemberType(name) == type;
        if (type == m_hSharedPtrType) {
            // Without a nested record that holds anything (a member the
            // record lacks, or the empty placeholder a row without its link
            // reads back as) the member is written as no nested record at
            // all: a placeholder has no table to go to.
            const HSharedPtr source = sameType ? record->getHIntentValue(name) : HSharedPtr();
            if (!source || source->getMemberNames().isEmpty()) {
                adapted->removeMember(name);
                continue;
            }
            const HSharedPtr nested = adaptToTableSchema(source, connection);
            if (!nested)
                return HSharedPtr();
            adapted->setHIntent(name, nested, true);
        } else if (!sameType) {
            continue;
        } else if (type == m_hIntentListType) {
            HIntentList elements;
            const HIntentList source = record->getHIntentListValue(name);
            for (const HSharedPtr &element : source) {
                const HSharedPtr adaptedElement = adaptToTableSchema(element, connection);
                if (!adaptedElement)
                    return HSharedPtr();
                elements.append(adaptedElement);
            }
            adapted->setHIntentList(name, elements, true);
        } else {
            // Scalars and plain lists as they are; 64-bit numbers stay 64-bit.
            *adapted->findMemberValue(name) = *record->findMemberValue(name);
        }
    }
    return adapted;
}

bool CMigrationSequence::bindMemberValue(const QString &memberName, int index, CDBStatement *statement,
                                         CHIntent &record) const
{
    const QVariant *value = record.findMemberValue(memberName);
    return value && record.bindMemberValue(memberName, index, statement, *value);
}

qint64 CMigrationSequence::insertRecord(const HSharedPtr &record, const CDBConnectionPtr &connection, int parentId,
                                        const QString &parentClass) const
{
    if (!record)
        return 0;
    markTreeAsNew(*record);
    return record->insertRow(connection, parentId, parentClass);
}

bool CMigrationSequence::insertChildRecord(const CDBConnectionPtr &connection, const HSharedPtr &child,
                                           const QString &parentClass, int parentId, const QString &memberName) const
{
    if (!child || !child->hasMember(QLatin1String(CHIntent::STANDARD_ID)))
        return false;
    markTreeAsNew(*child);
    return child->storeChildWithLink(connection, child, parentClass, parentId, memberName);
}

// The statement helpers run on a record without a class name, so a failure
// is printed with an empty caller text.
namespace {

CHIntent statementRunner()
{
    return CHIntent(QString());
}

} // namespace

bool CMigrationSequence::beginOrCommit(const CDBConnectionPtr &connection, bool begin) const
{
    return statementRunner().runTransactionStatement(connection, begin);
}

bool CMigrationSequence::rollback(const CDBConnectionPtr &connection) const
{
    return statementRunner().rollbackTransaction(connection);
}

bool CMigrationSequence::executeSql(const CDBConnectionPtr &connection, const QString &sql,
                                    bool rollbackOnFailure) const
{
    return statementRunner().executeStatement(connection, sql, rollbackOnFailure);
}

int CMigrationSequence::transferRecords()
{
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    int result = 1;
    for (const HSharedPtr &record : qAsConst(m_records)) {
        const QString className = record ? record->getClassName() : QString();
        const HSharedPtr adapted = adaptToTableSchema(record, connection);
        if (adapted)
            adapted->resetIdentityRecursive();
        if (!adapted || insertRecord(adapted, connection, -1, QString()) == 0) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("ERROR :: to save data for %1").arg(className));
            result = 0;
            break;
        }
        PEVRA_LOG(CLogger::Info, QStringLiteral("Successfully transfered and saved data for %1").arg(className));
    }
    pool.release(connection);
    return result;
}
