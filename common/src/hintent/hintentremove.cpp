// Removing records: one record with everything it holds, or every row a
// selection picks, each in one transaction.
#include "hintent/hintent.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"

namespace {

const char kOwnLink[] =
    "DELETE FROM %1_polymorphic WHERE parent_id='%2' AND child_id='%3' AND child_type='%4'";
const char kLinksAsHolder[] = "DELETE FROM %1_polymorphic WHERE parent_id='%2'";
const char kRow[] = "DELETE FROM %1 WHERE h_id_h_LONGLONG='%2'";

} // namespace

bool CHIntent::remove()
{
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    const bool removed = removeRecursive(connection, true);
    pool.release(connection);
    return removed;
}

bool CHIntent::removeRecursive(const CDBConnectionPtr &connection, bool ownTransaction)
{
    if (!connection || !checkIdentifier(m_className))
        return false;
    if (ownTransaction && !runTransactionStatement(connection, true))
        return false;
    // A failure anywhere below rolls the whole removal back; a nested removal
    // hands its failure up instead of passing over it.
    auto fail = [&]() {
        if (ownTransaction)
            rollbackTransaction(connection);
        return false;
    };
    const int id = getInt(QLatin1String(STANDARD_ID));
    LinkMap links;
    if (id > 0)
        links = loadChildLinks(connection, QString(), m_className, id);

    for (const QString &member : getMemberNames()) {
        const int type = getMemberType(member);
        HIntentList children;
        if (type == HSharedPtrTypeId)
            children.append(getHIntentValue(member));
        else if (type == HIntentListTypeId)
            children = getHIntentListValue(member);
        for (const HSharedPtr &child : children) {
            if (!child)
                continue;
            const int childId = child->getInt(QLatin1String(STANDARD_ID));
            if (childId <= 0)
                continue;
            if (!child->removeRecursive(connection, false))
                return fail();
            const QString key = child->linkKey(member);
            for (auto it = links.find(childId); it != links.end() && it.key() == childId;) {
                if (it.value() == key)
                    it = links.erase(it);
                else
                    ++it;
            }
        }
    }
    // Nested rows that the record no longer holds in memory.
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
        const QString childClass = it.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts).value(0);
        if (!deleteRowRecursive(connection, it.key(), childClass, id, m_className))
            return fail();
    }
    if (id >= 1) {
        const QString holderClass = getString(QLatin1String(STANDARD_ATTACHABLE_TYPE));
        const int holderId = getInt(QLatin1String(STANDARD_ATTACHABLE_ID));
        if (!holderClass.isEmpty() && holderId != -1) {
            if (!checkIdentifier(holderClass))
                return fail();
            if (!executeStatement(connection,
                                  QString::fromLatin1(kOwnLink).arg(holderClass).arg(holderId).arg(id).arg(m_className),
                                  ownTransaction))
                return false;
        }
        if (!executeStatement(connection, QString::fromLatin1(kLinksAsHolder).arg(m_className).arg(id), ownTransaction)
            || !executeStatement(connection, QString::fromLatin1(kRow).arg(m_className).arg(id), ownTransaction))
            return false;
    }
    addStandardMembers();
    return ownTransaction ? runTransactionStatement(connection, false) : true;
}

bool CHIntent::deleteSelectedRows(const CDBConnectionPtr &connection, const QString &selection)
{
    if (!connection || !checkIdentifier(m_className))
        return false;
    CDBStatement *statement = connection->prepare(selection);
    if (!statement)
        return false;
    if (!statement->step()) {
        statement->printError(QString());
        connection->finalize(statement);
        return false;
    }
    if (statement->columnCount() == 0) {
        connection->finalize(statement);
        return false;
    }
    if (!runTransactionStatement(connection, true)) {
        connection->finalize(statement);
        return false;
    }
    auto fail = [&]() {
        connection->finalize(statement);
        rollbackTransaction(connection);
        return false;
    };
    do {
        int rowId = 0;
        int holderId = -1;
        QString holderClass;
        for (int i = 0; i < statement->columnCount(); ++i) {
            const QString name = statement->columnName(i);
            if (name.contains(QLatin1String("h_id")))
                rowId = statement->getInt(i, nullptr);
            else if (name.contains(QLatin1String("attachable_id")))
                holderId = statement->getInt(i, nullptr);
            else if (name.contains(QLatin1String("attachable_type")))
                holderClass = statement->getString(i, nullptr);
        }
        if (rowId <= 0)
            continue;
        const LinkMap links = loadChildLinks(connection, QString(), m_className, rowId);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
            const QString childClass = it.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts).value(0);
            if (!deleteRowRecursive(connection, it.key(), childClass, rowId, m_className))
                return fail();
        }
        if (!holderClass.isEmpty() && holderId != -1) {
            if (!checkIdentifier(holderClass)
                || !executeStatement(connection,
                                     QString::fromLatin1(kOwnLink).arg(holderClass).arg(holderId).arg(rowId).arg(
                                         m_className),
                                     false))
                return fail();
        }
        if (!executeStatement(connection, QString::fromLatin1(kLinksAsHolder).arg(m_className).arg(rowId), false)
            || !executeStatement(connection, QString::fromLatin1(kRow).arg(m_className).arg(rowId), false))
            return fail();
    } while (statement->next());
    connection->finalize(statement);
    return runTransactionStatement(connection, false);
}
