// Loading records back from their rows: one record by row id with its
// nested records, the link rows of a holder, and the records a row-id
// selection picks.
#include "hintent/hintent.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"
#include "hintent/tabletext.h"

#include <QScopedPointer>
#include <QSet>
#include <QVector>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

const QString kSeparator = QStringLiteral("|$|");

// The rows being loaded on this thread, as class and id. Link rows of an old
// database may form a cycle (a record linked, directly or further down, under
// itself); a row already on the path is not loaded again.
using PathKey = QPair<QString, int>;
thread_local QSet<PathKey> loadPath;

PathKey pathKey(const QString &className, int id)
{
    return PathKey(className, id);
}

QStringList splitStored(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(kSeparator, Qt::KeepEmptyParts);
}

// Holds a row on the load path for the length of one load.
class PathEntry
{
public:
    explicit PathEntry(const PathKey &key) : m_key(key), m_entered(!loadPath.contains(key))
    {
        if (m_entered)
            loadPath.insert(key);
    }
    ~PathEntry()
    {
        if (m_entered)
            loadPath.remove(m_key);
    }
    bool entered() const { return m_entered; }

private:
    PathKey m_key;
    bool m_entered;
};

// The columns of "SELECT *" on one class's table as the last row showed
// them: each name as SQLite gave it and its "<member>_h_<tag>" parts. The
// names are compared with the statement's on every row (no text is made);
// a table changed since (a migration) is parsed again.
struct ColumnLayout
{
    QVector<QByteArray> names;
    QVector<QString> members;
    QVector<QString> tags;

    bool matches(const CDBStatement &statement) const
    {
        if (statement.columnCount() != names.size())
            return false;
        for (int i = 0; i < names.size(); ++i) {
            const char *name = statement.columnNameUtf8(i);
            if (!name || names.at(i) != name)
                return false;
        }
        return true;
    }
    void parse(const CDBStatement &statement)
    {
        names.clear();
        members.clear();
        tags.clear();
        for (int i = 0; i < statement.columnCount(); ++i) {
            // The part before the first separator and the one after it, as
            // splitting the name would give them.
            const QByteArray raw(statement.columnNameUtf8(i));
            const QString column = QString::fromUtf8(raw);
            const int cut = column.indexOf(QLatin1String("_h_"));
            const int tagEnd = cut < 0 ? -1 : column.indexOf(QLatin1String("_h_"), cut + 3);
            names.append(raw);
            members.append(cut < 0 ? column : column.left(cut));
            tags.append(cut < 0 ? QString() : column.mid(cut + 3, tagEnd < 0 ? -1 : tagEnd - cut - 3));
        }
    }
};

// Per thread and class, as the store's connections are used.
thread_local QHash<QString, ColumnLayout> columnLayouts;

} // namespace

bool CHIntent::readStoredColumn(const QString &member, const QString &tag, CDBStatement *statement, int i)
{
    QVariant value;
    if (!storedColumnValue(tag, statement, i, value))
        return false;
    writeMember(member, value);
    return true;
}

bool CHIntent::storedColumnValue(const QString &tag, CDBStatement *statement, int i, QVariant &value)
{
    if (tag == QLatin1String("LONGLONG")) {
        value = QVariant(static_cast<qlonglong>(statement->getInt64(i, nullptr)));
    } else if (tag == QLatin1String("DOUBLE")) {
        value = QVariant(statement->getDouble(i, nullptr));
    } else if (tag == QLatin1String("BOOL")) {
        value = QVariant(statement->getString(i, nullptr) == QLatin1String("TRUE"));
    } else if (tag == QLatin1String("STRING")) {
        value = QVariant(statement->getString(i, nullptr));
    } else if (tag == QLatin1String("STRINGLIST")) {
        value = QVariant(splitStored(statement->getString(i, nullptr)));
    } else if (tag == QLatin1String("INTLIST")) {
        IntList list;
        for (const QString &piece : splitStored(statement->getString(i, nullptr)))
            list.append(piece.toLongLong(nullptr, 10));
        value = QVariant::fromValue(list);
    } else if (tag == QLatin1String("DOUBLELIST")) {
        DoubleList list;
        for (const QString &piece : splitStored(statement->getString(i, nullptr)))
            list.append(piece.toDouble());
        value = QVariant::fromValue(list);
    } else if (tag == QLatin1String("BOOLLIST")) {
        BoolList list;
        for (const QString &piece : splitStored(statement->getString(i, nullptr)))
            list.append(piece.toLongLong(nullptr, 10) != 0);
        value = QVariant::fromValue(list);
    } else {
        return false;
    }
    return true;
}

int CHIntent::loadById(const CDBConnectionPtr &connection)
{
    const int id = getInt(standardNames().id);
    if (!connection || !checkIdentifier(m_className))
        return 0;
    PathEntry onPath(pathKey(m_className, id));
    if (!onPath.entered())
        return 0;
    // The id is bound as the text literal it once was: the same comparison,
    // and one statement text per class.
    thread_local CTableText selectRow("SELECT * FROM %1 WHERE h_id_h_LONGLONG  = ?1");
    CDBStatement *statement = connection->prepareUtf8(selectRow.of(m_className));
    if (!statement)
        return 0;
    char idText[16];
    statement->bindText(1, idText, std::snprintf(idText, sizeof idText, "%d", id));
    if (!statement->step()) {
        statement->printError(QString());
        connection->finalize(statement);
        return 0;
    }
    if (statement->columnCount() == 0) {
        connection->finalize(statement);
        return 0;
    }
    ColumnLayout &layout = columnLayouts[m_className];
    do {
        if (!layout.matches(*statement))
            layout.parse(*statement);
        for (int i = 0; i < layout.names.size(); ++i) {
            const QString &member = layout.members.at(i);
            const QString &tag = layout.tags.at(i);
            QVariant *slot = findMemberValue(member);
            if (!slot)
                continue;
            QVariant value;
            if (storedColumnValue(tag, statement, i, value)) {
                assignMember(slot, value);
                continue;
            }
            if (tag == QLatin1String("HINTENT")) {
                QScopedPointer<CHIntent> nested(createInstance(statement->getString(i, nullptr), false));
                if (nested)
                    setHIntentObject(member, nested.data());
            } else if (tag == QLatin1String("HINTENTLIST")) {
                setHIntentListValue(member, HIntentList());
            }
        }
    } while (statement->next());
    connection->finalize(statement);

    // Links are followed only into a nested member: a record with none (a
    // list's plain element) has no link to look up.
    bool nested = false;
    for (auto it = m_members.constBegin(); it != m_members.constEnd() && !nested; ++it)
        nested = it.value()->userType() == HSharedPtrTypeId || it.value()->userType() == HIntentListTypeId;
    if (!nested)
        return id;
    const LinkMap links = loadChildLinks(connection, QString(), m_className, id);
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
        const QStringList parts = it.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts);
        const QString childClass = parts.value(0);
        const QString member = parts.value(1);
        if (!hasMember(member))
            continue;
        const int type = getMemberType(member);
        if (type == HSharedPtrTypeId) {
            const HSharedPtr nested = getHIntentValue(member);
            if (!nested)
                continue;
            nested->setInt(standardNames().id, it.key());
            nested->loadById(connection);
        } else if (type == HIntentListTypeId) {
            QScopedPointer<CHIntent> element(createInstance(childClass, false));
            if (!element)
                return 0;
            // A link back to a row that is being loaded further up closes a
            // cycle: leave that element out instead of recursing forever.
            if (loadPath.contains(pathKey(element->getClassName(), it.key())))
                continue;
            element->setInt(standardNames().id, it.key());
            element->loadById(connection);
            // The element was made for this list: it goes in as it is,
            // not as a copy.
            appendOwnedToHIntentList(member, element.take());
        }
    }
    return id;
}

CHIntent::LinkMap CHIntent::loadChildLinks(const CDBConnectionPtr &connection, const QString &childName,
                                           const QString &table, int parentId)
{
    LinkMap links;
    if (!connection || table.isEmpty() || parentId < 1 || !checkIdentifier(table))
        return links;
    // The member name is bound, not spliced into the text; so is the id
    // (as the text it was written as before), so that one statement text
    // per table serves every record the connection loads.
    thread_local CTableText allLinks("SELECT child_id , child_type, child_name FROM  %1_polymorphic WHERE parent_id=?1");
    thread_local CTableText namedLinks("SELECT child_id , child_type , child_name FROM  %1_polymorphic WHERE "
                                       "parent_id=?1 AND child_name=?2");
    CDBStatement *statement = connection->prepareUtf8(childName.isEmpty() ? allLinks.of(table) : namedLinks.of(table));
    if (!statement)
        return links;
    statement->bindText(1, QString::number(parentId));
    if (!childName.isEmpty())
        statement->bindText(2, childName);
    if (!statement->step()) {
        statement->printError(m_className);
        connection->finalize(statement);
        return links;
    }
    if (statement->columnCount() > 0) {
        do {
            int childId = 0;
            QString childType;
            QString name;
            for (int i = 0; i < statement->columnCount(); ++i) {
                const char *column = statement->columnNameUtf8(i);
                if (column && std::strcmp(column, "child_id") == 0)
                    childId = statement->getInt(i, nullptr);
                else if (column && std::strcmp(column, "child_type") == 0)
                    childType = statement->getString(i, nullptr);
                else
                    name = statement->getString(i, nullptr);
            }
            if (childId != 0 && !childType.isEmpty() && !name.isEmpty())
                links.insert(childId, (childType + QLatin1String("_h_") + name).trimmed());
        } while (statement->next());
    }
    connection->finalize(statement);
    return links;
}

namespace {

// Runs a row-id selection on a pooled connection; onRows gets the statement
// positioned on its first row (or done) when the selection ran.
void runSelection(const QString &selection, bool &ok,
                  const std::function<void(const CHIntent::CDBConnectionPtr &, CDBStatement *)> &onRows)
{
    ok = false;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    CDBStatement *statement = connection->prepare(selection);
    if (statement) {
        if (!statement->step()) {
            statement->printError(QString());
        } else {
            ok = true;
            onRows(connection, statement);
        }
        connection->finalize(statement);
    }
    pool.release(connection);
}

} // namespace

HSharedPtr CHIntent::loadFirstBySql(HSharedPtr instance, const QString &selection, bool &ok)
{
    HSharedPtr answer;
    runSelection(selection, ok, [&](const CDBConnectionPtr &connection, CDBStatement *statement) {
        if (statement->columnCount() > 0 && instance) {
            instance->setInt(standardNames().id, statement->getInt(0, nullptr));
            instance->loadById(connection);
            answer = instance;
        }
    });
    return answer;
}

HIntentList CHIntent::loadAllBySql(const QString &selection, const QString &className, bool &ok)
{
    HIntentList answer;
    runSelection(selection, ok, [&](const CDBConnectionPtr &connection, CDBStatement *statement) {
        while (statement->columnCount() > 0) {
            const int id = statement->getInt(0, nullptr);
            HSharedPtr record(createInstance(className, false));
            if (record) {
                record->setInt(standardNames().id, id);
                record->loadById(connection);
                answer.append(record);
            }
            if (!statement->next())
                break;
        }
    });
    return answer;
}

void CHIntent::resetIdentityRecursive()
{
    for (const QString &name : getMemberNames()) {
        const int type = getMemberType(name);
        if (type == HSharedPtrTypeId) {
            if (const HSharedPtr nested = getHIntentValue(name))
                nested->resetIdentityRecursive();
        } else if (type == HIntentListTypeId) {
            for (const HSharedPtr &element : getHIntentListValue(name)) {
                if (element)
                    element->resetIdentityRecursive();
            }
        }
    }
    if (isActiveRecord())
        addStandardMembers();
}

namespace {

// Removes one element of a list held in a variant, in place, so that record
// elements that stay are the same objects as before.
template <typename List>
bool removeFrom(QVariant *value, qint64 index)
{
    List list = value->value<List>();
    if (index >= list.size())
        return false;
    list.removeAt(static_cast<int>(index));
    *value = QVariant::fromValue(list);
    return true;
}

} // namespace

bool CHIntent::removeListItem(const QString &memberName, qint64 index)
{
    QVariant *value = findMemberValue(memberName);
    if (!value || index < 0)
        return false;
    const int type = value->userType();
    if (type == IntListTypeId)
        return removeFrom<IntList>(value, index);
    if (type == DoubleListTypeId)
        return removeFrom<DoubleList>(value, index);
    if (type == BoolListTypeId)
        return removeFrom<BoolList>(value, index);
    if (type == QMetaType::QStringList)
        return removeFrom<QStringList>(value, index);
    if (type == HIntentListTypeId)
        return removeFrom<HIntentList>(value, index);
    return false;
}

HSharedPtr CHIntent::getHIntentByValue(const QString &name, bool *ok) const
{
    return getHIntent(name, ok);
}
