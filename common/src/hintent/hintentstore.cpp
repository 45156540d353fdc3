// Storing records: validation against the registered prototype, inserts of
// whole record trees with their link rows, and updates that bring the stored
// nested records in line with the ones held in memory.
#include "hintent/hintent.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"
#include "hintent/tabletext.h"

#include <QSet>
#include <QVarLengthArray>
#include <QVector>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {

const QString kSeparator = QStringLiteral("|$|");

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

std::string runtimeTypeName(const CHIntent &record)
{
    const char *mangled = typeid(record).name();
    int status = 0;
    char *readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable) ? readable : mangled;
    std::free(readable);
    return name;
}

// Rows being deleted on this thread, as "class:id": link rows of an old
// database may loop back to a row that is already being deleted.
thread_local QSet<QString> deletePath;

bool isNestedType(int type)
{
    return type == HSharedPtrTypeId || type == HIntentListTypeId;
}

// The records given a row id inside the current top-level transaction on
// this thread. A rollback takes their rows back, so their ids must go too:
// a record keeping one would look stored, and saving it again would update
// a row that does not exist instead of inserting it.
thread_local QList<CHIntent *> *newRows = nullptr;

class NewRowJournal
{
public:
    // Only a top-level store keeps a journal; nested stores add to it.
    explicit NewRowJournal(bool topLevel) : m_active(topLevel), m_outer(newRows)
    {
        if (m_active)
            newRows = &m_records;
    }
    ~NewRowJournal()
    {
        if (m_active)
            newRows = m_outer;
    }
    NewRowJournal(const NewRowJournal &) = delete;
    NewRowJournal &operator=(const NewRowJournal &) = delete;

    static void note(CHIntent *record)
    {
        if (newRows)
            newRows->append(record);
    }
    // After a rollback: every record inserted by it is new again.
    void rolledBack()
    {
        for (CHIntent *record : m_records)
            record->setInt(QLatin1String(CHIntent::STANDARD_ID), -1);
        m_records.clear();
    }

private:
    bool m_active;
    QList<CHIntent *> *m_outer;
    QList<CHIntent *> m_records;
};

// Removes the one entry (id, key) from links; answers whether it was there.
bool takeLink(CHIntent::LinkMap &links, int id, const QString &key)
{
    for (auto it = links.find(id); it != links.end() && it.key() == id; ++it) {
        if (it.value() == key) {
            links.erase(it);
            return true;
        }
    }
    return false;
}

// The INSERT or UPDATE of one member set of one class: its text, and per
// member, in the order the text was built, the member's name and type and
// the parameter it binds (0: none). A class's records nearly always carry
// one member set, so a row costs a lookup per member instead of the text,
// its column list and its parameter names built and looked up again.
struct StatementShape
{
    QVector<QString> names;
    QVector<int> types;
    QVector<int> parameters;
    QByteArray sql;
};

using MemberValues = QVarLengthArray<const QVariant *, 32>;

// Shapes per class name. Per thread, as the store's connections are used:
// a shape holds nothing of a connection, only texts and indexes derived
// from the member set.
class ShapeCache
{
public:
    // The shape whose members are exactly the record's (same names, same
    // types), with the record's values in its order. When none is: null,
    // and built holds the record's members and values for a new shape
    // (its text and parameters are the caller's to make).
    const StatementShape *find(const QString &className, const QHash<QString, QVariant *> &members,
                               MemberValues &values, StatementShape &built) const
    {
        const auto shapes = m_shapes.constFind(className);
        if (shapes != m_shapes.constEnd()) {
            for (const StatementShape &shape : shapes.value()) {
                if (matches(shape, members, values))
                    return &shape;
            }
        }
        values.clear();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            built.names.append(it.key());
            built.types.append(it.value()->userType());
            values.append(it.value());
        }
        return nullptr;
    }
    // Prepares the found shape's text, or the new one's. A new shape takes
    // its parameters from the compiled text and is kept when it compiled;
    // shape then points at what to bind by.
    CDBStatement *prepare(CDBConnection &connection, const QString &className, const StatementShape *&shape,
                          StatementShape &built)
    {
        CDBStatement *statement = connection.prepareUtf8(shape ? shape->sql : built.sql);
        if (!statement || shape)
            return statement;
        for (const QString &name : qAsConst(built.names))
            built.parameters.append(statement->parameterIndex(CHIntent::parameterName(name)));
        if (statement->compiled())
            add(className, built);
        shape = &built;
        return statement;
    }

private:
    void add(const QString &className, const StatementShape &shape)
    {
        QVector<StatementShape> &shapes = m_shapes[className];
        // A class whose records vary without end is served uncached
        // beyond a few shapes, not by a cache that grows with them.
        if (shapes.size() < ShapesPerClass)
            shapes.append(shape);
    }

    static constexpr int ShapesPerClass = 8;
    static bool matches(const StatementShape &shape, const QHash<QString, QVariant *> &members, MemberValues &values)
    {
        // Names are unique in both: the same count and every name of the
        // shape present is the same set.
        if (members.size() != shape.names.size())
            return false;
        values.clear();
        for (int i = 0; i < shape.names.size(); ++i) {
            const QVariant *value = members.value(shape.names.at(i), nullptr);
            if (!value || value->userType() != shape.types.at(i))
                return false;
            values.append(value);
        }
        return true;
    }
    QHash<QString, QVector<StatementShape>> m_shapes;
};

thread_local ShapeCache insertShapes;
thread_local ShapeCache updateShapes;

// The record save has validated (with its whole tree) and now inserts, on
// this thread.
thread_local const CHIntent *validatedBySave = nullptr;

// The UPDATE's row: a parameter no member's (":" names) can be.
const char kRowParameter[] = "@row";

} // namespace

QString CHIntent::parameterName(const QString &memberName)
{
    QString name = memberName;
    return QLatin1Char(':') + name.remove(QLatin1Char('_'));
}

QString CHIntent::linkKey(const QString &memberName) const
{
    return (m_className + QLatin1String("_h_") + memberName).trimmed();
}

bool CHIntent::validateForSave()
{
    const HSharedPtr prototype = getRegisteredClass(m_className);
    if (!prototype) {
        printf("Save failed : class %s is not registered with CHIntent\n", utf8(m_className).constData());
        return false;
    }
    if (prototype->getClassName() != m_className && prototype->isActiveRecord() == isActiveRecord()) {
        printf("Save failed : Original class name %s is different from the registered class name %s\n",
               utf8(prototype->getClassName()).constData(), utf8(m_className).constData());
        return false;
    }
    // The members must be the prototype's: the same names with the same
    // types. Looked up by name, not by walking name lists.
    const MemberTable &registered = prototype->m_members;
    if (!registered.isEmpty() && registered.size() != m_members.size()) {
        printf("%s", utf8(QStringLiteral("Save failed : Original registered members list:\n %1 \n Current saveing "
                                         "members list: \n %2 \n")
                              .arg(prototype->getMemberNames().join(QLatin1Char('\n')),
                                   getMemberNames().join(QLatin1Char('\n'))))
                         .constData());
        return false;
    }
    bool missing = false;
    for (auto it = registered.constBegin(); it != registered.constEnd(); ++it) {
        const QString &name = it.key();
        const QVariant *mine = findMemberValue(name);
        if (!mine) {
            missing = true;
            continue;
        }
        const int type = mine->userType();
        if (it.value()->userType() != type) {
            printf("Save failed : %s registered member %s type is different from the saving member type\n",
                   utf8(m_className).constData(), utf8(name).constData());
            return false;
        }
        if (type == HSharedPtrTypeId) {
            const HSharedPtr nested = mine->value<HSharedPtr>();
            if (nested && !nested->validateForSave())
                return false;
        } else if (type == HIntentListTypeId) {
            const HIntentList list = mine->value<HIntentList>();
            for (int i = 0; i < list.size(); ++i) {
                const HSharedPtr &element = list.at(i);
                if (!element || element->validateForSave())
                    continue;
                const HSharedPtr &first = list.first();
                if (first && typeid(*element) != typeid(*first))
                    printf("Save failed : HIntent array %s has mismatched objects. Array start with = %s got one "
                           "%s at index %d\n",
                           utf8(name).constData(), runtimeTypeName(*first).c_str(),
                           runtimeTypeName(*element).c_str(), i);
                // Any element that cannot be saved fails the whole save;
                // storing the rest would leave a list that is not the one held.
                return false;
            }
        }
    }
    // With the counts equal, no name missing means no member left over; a
    // prototype without members takes only a record without them.
    return registered.isEmpty() ? m_members.isEmpty() : !missing;
}

int CHIntent::save(bool write)
{
    if (!validateForSave())
        return 0;
    bool ok = false;
    const int id = getInt(standardNames().id, &ok);
    if (id == -1 && ok) {
        if (!write)
            return 0;
        // The tree was validated just now: insert need not walk it again.
        const CHIntent *outer = validatedBySave;
        validatedBySave = this;
        const int inserted = insert(-1, QString());
        validatedBySave = outer;
        return inserted;
    }
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    const int result = write ? updateRow(connection, true) : loadById(connection);
    pool.release(connection);
    return result;
}

int CHIntent::insert(int parentId, const QString &parentClassName)
{
    const bool validated = validatedBySave == this;
    validatedBySave = nullptr;
    if (!validated && !validateForSave())
        return 0;
    bool ok = false;
    const int id = getInt(standardNames().id, &ok);
    if (id == -1 || !ok) {
        CDBConnectionPool &pool = CDBConnectionPool::instance();
        CDBConnectionPtr connection = pool.acquire();
        // A top-level insert is one transaction, also when it is placed under
        // a named holder, so a failure never leaves half a tree behind.
        const qint64 result = insertRowInTransaction(connection, parentId, parentClassName, true);
        pool.release(connection);
        return static_cast<int>(result);
    }
    // A stored record is saved instead; a failed save must not look like
    // success, so the answer is the save's own (its row id, or 0).
    return save(true);
}

qint64 CHIntent::insertRow(const CDBConnectionPtr &connection, int parentId, const QString &parentClassName)
{
    return insertRowInTransaction(connection, parentId, parentClassName, parentClassName.isEmpty());
}

qint64 CHIntent::insertRowInTransaction(const CDBConnectionPtr &connection, int parentId,
                                        const QString &parentClassName, bool ownTransaction)
{
    if (!connection || !checkIdentifier(m_className))
        return 0;
    if (ownTransaction && !runTransactionStatement(connection, true))
        return 0;
    NewRowJournal journal(ownTransaction);
    auto fail = [&](CDBStatement *&statement) -> qint64 {
        if (statement) {
            statement->printError(m_className);
            connection->finalize(statement);
        }
        if (ownTransaction) {
            rollbackTransaction(connection);
            journal.rolledBack();
        }
        return 0;
    };

    setInt(standardNames().attachableId, parentId);
    setString(standardNames().attachableType, parentClassName);
    // A new row is created and updated at one instant.
    const QString now = currentTimestamp();
    setString(standardNames().createdAt, now);
    setString(standardNames().updateAt, now);

    MemberValues values;
    StatementShape built;
    const StatementShape *shape = insertShapes.find(m_className, m_members, values, built);
    if (!shape) {
        QString columns;
        QString parameters;
        for (int i = 0; i < built.names.size(); ++i) {
            const QString &name = built.names.at(i);
            if (name == standardNames().id)
                continue;
            const QString column = columnName(name, *values.at(i));
            if (column.isEmpty())
                continue;
            if (!checkIdentifier(name)) {
                CDBStatement *none = nullptr;
                return fail(none);
            }
            columns += column + QLatin1Char(',');
            parameters += parameterName(name) + QLatin1Char(',');
        }
        columns.chop(columns.endsWith(QLatin1Char(',')) ? 1 : 0);
        parameters.chop(parameters.endsWith(QLatin1Char(',')) ? 1 : 0);
        built.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES(%3);").arg(m_className, columns, parameters).toUtf8();
    }

    CDBStatement *statement = insertShapes.prepare(*connection, m_className, shape, built);
    if (!statement)
        return fail(statement);
    for (int i = 0; i < shape->names.size(); ++i) {
        const int index = shape->parameters.at(i);
        if (index == 0)
            continue;
        if (!bindMemberValue(shape->names.at(i), index, statement, *values.at(i)))
            return fail(statement);
    }
    if (!statement->step())
        return fail(statement);
    connection->finalize(statement);

    // The row id straight from the connection: what "SELECT
    // last_insert_rowid()" answers, without a statement per row.
    const qint64 newId = connection->lastInsertRowId();
    if (newId < 0) {
        CDBStatement *none = nullptr;
        return fail(none);
    }
    setInt(standardNames().id, static_cast<int>(newId));
    NewRowJournal::note(this);

    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        const int type = it.value()->userType();
        if (!isNestedType(type))
            continue;
        const HIntentList children = type == HSharedPtrTypeId ? HIntentList{it.value()->value<HSharedPtr>()}
                                                              : it.value()->value<HIntentList>();
        for (const HSharedPtr &child : children) {
            // A null element of a list is not stored; a null single nested
            // record has already failed its bind above.
            if (!child && type == HIntentListTypeId)
                continue;
            if (!storeChildWithLink(connection, child, m_className, static_cast<int>(newId), it.key())) {
                CDBStatement *none = nullptr;
                return fail(none);
            }
        }
    }
    if (ownTransaction && !runTransactionStatement(connection, false)) {
        journal.rolledBack();
        return 0;
    }
    return newId;
}

bool CHIntent::bindMemberValue(const QString &memberName, int index, CDBStatement *statement, const QVariant &value)
{
    if (!statement)
        return false;
    const int type = value.userType();
    if (type == QMetaType::LongLong)
        return statement->bindInt64(index, value.toLongLong());
    if (type == QMetaType::Double)
        return statement->bindDouble(index, value.toDouble());
    if (type == QMetaType::Bool)
        return statement->bindText(index, value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    if (type == QMetaType::QString)
        return statement->bindText(index, value.toString());
    if (type == QMetaType::QStringList)
        return statement->bindText(index, value.toStringList().join(kSeparator));
    if (type == IntListTypeId) {
        QStringList texts;
        for (qint64 element : value.value<IntList>())
            texts.append(QString::number(element));
        return statement->bindText(index, texts.join(kSeparator));
    }
    if (type == DoubleListTypeId) {
        QStringList texts;
        for (double element : value.value<DoubleList>())
            texts.append(QString::number(element, 'g', 6));
        return statement->bindText(index, texts.join(kSeparator));
    }
    if (type == BoolListTypeId) {
        QStringList texts;
        for (bool element : value.value<BoolList>())
            texts.append(element ? QStringLiteral("1") : QStringLiteral("0"));
        return statement->bindText(index, texts.join(kSeparator));
    }
    if (type == HSharedPtrTypeId) {
        const HSharedPtr nested = value.value<HSharedPtr>();
        return nested && statement->bindText(index, nested->getClassName());
    }
    if (type == HIntentListTypeId) {
        const HIntentList list = value.value<HIntentList>();
        const bool empty = getListSize(memberName) <= 0 || list.isEmpty() || !list.first();
        return statement->bindText(index, empty ? QString() : list.first()->getClassName());
    }
    return false;
}

bool CHIntent::storeChildWithLink(const CDBConnectionPtr &connection, const HSharedPtr &child,
                                  const QString &holderClassName, int holderId, const QString &memberName)
{
    if (!child)
        return false;
    bool ok = false;
    const int childId = child->getInt(standardNames().id, &ok);
    qint64 id = 0;
    if (childId == -1 && ok) {
        id = child->insertRowInTransaction(connection, holderId, holderClassName, false);
        if (id == 0)
            return false;
    } else {
        child->setInt(standardNames().attachableId, holderId);
        child->setString(standardNames().attachableType, holderClassName);
        id = child->updateRow(connection, false);
    }
    if (id <= 0 || !checkIdentifier(holderClassName))
        return false;
    // Names are bound: the member name comes from the record, not the code.
    thread_local CTableText insertLink(
        "INSERT INTO %1_polymorphic (parent_id,child_id,child_type,child_name) VALUES(?1,?2,?3,?4);");
    CDBStatement *statement = connection->prepareUtf8(insertLink.of(holderClassName));
    if (!statement)
        return false;
    const bool bound = statement->bindInt(1, holderId) && statement->bindInt64(2, id)
        && statement->bindText(3, child->getClassName()) && statement->bindText(4, memberName);
    const bool done = bound && statement->step();
    if (!done)
        statement->printError(m_className);
    connection->finalize(statement);
    return done;
}

int CHIntent::updateRow(const CDBConnectionPtr &connection, bool ownTransaction)
{
    if (!connection || !checkIdentifier(m_className))
        return 0;
    const int myId = getInt(standardNames().id);
    if (ownTransaction && !runTransactionStatement(connection, true))
        return 0;
    NewRowJournal journal(ownTransaction);
    // Every failure, also one deep inside a nested record, fails the update:
    // the top-level transaction is rolled back rather than half committed.
    auto fail = [&]() -> int {
        if (ownTransaction) {
            rollbackTransaction(connection);
            journal.rolledBack();
        }
        return 0;
    };
    setString(standardNames().updateAt, currentTimestamp());

    MemberValues values;
    StatementShape built;
    const StatementShape *shape = updateShapes.find(m_className, m_members, values, built);
    if (!shape) {
        QString assignments;
        for (int i = 0; i < built.names.size(); ++i) {
            const QString &name = built.names.at(i);
            const QString column = columnName(name, *values.at(i));
            if (column.isEmpty())
                continue;
            if (!checkIdentifier(name))
                return fail();
            assignments += column + QLatin1Char('=') + parameterName(name) + QLatin1Char(',');
        }
        assignments.chop(assignments.endsWith(QLatin1Char(',')) ? 1 : 0);
        // The row is a parameter, so one text serves every row of the class.
        built.sql = QStringLiteral("UPDATE %1 SET %2 WHERE h_id_h_LONGLONG=%3")
                        .arg(m_className, assignments, QLatin1String(kRowParameter))
                        .toUtf8();
    }
    CDBStatement *statement = updateShapes.prepare(*connection, m_className, shape, built);
    if (!statement)
        return fail();
    // The id as the text literal it was once written into the statement:
    // the same comparison with the integer column.
    bool done = statement->bindText(statement->parameterIndex(QLatin1String(kRowParameter)), QString::number(myId));
    for (int i = 0; i < shape->names.size() && done; ++i) {
        const int index = shape->parameters.at(i);
        if (index != 0)
            done = bindMemberValue(shape->names.at(i), index, statement, *values.at(i));
    }
    done = done && statement->step();
    if (!done)
        statement->printError(m_className);
    connection->finalize(statement);
    if (!done)
        return fail();

    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        const int type = it.value()->userType();
        if (!isNestedType(type))
            continue;
        const QString member = it.key();
        const HIntentList children = type == HSharedPtrTypeId ? HIntentList{it.value()->value<HSharedPtr>()}
                                                              : it.value()->value<HIntentList>();
        if (type == HSharedPtrTypeId && !children.first())
            continue;
        LinkMap links = loadChildLinks(connection, member, m_className, myId);
        for (const HSharedPtr &child : children) {
            if (!child)
                continue;
            bool ok = false;
            const int childId = child->getInt(standardNames().id, &ok);
            if (!ok)
                continue;
            bool stored = true;
            if (childId != -1 && takeLink(links, childId, child->linkKey(member)))
                stored = child->updateRow(connection, false) > 0;
            else
                stored = storeChildWithLink(connection, child, m_className, myId, member);
            if (!stored)
                return fail();
        }
        for (auto link = links.constBegin(); link != links.constEnd(); ++link) {
            const QStringList parts = link.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts);
            if (!deleteRowRecursive(connection, link.key(), parts.value(0), myId, m_className))
                return fail();
        }
    }
    if (ownTransaction && !runTransactionStatement(connection, false)) {
        journal.rolledBack();
        return 0;
    }
    return myId;
}

bool CHIntent::deleteRowRecursive(const CDBConnectionPtr &connection, int rowId, const QString &className,
                                  int holderId, const QString &holderClassName)
{
    if (!connection || !checkIdentifier(className) || !checkIdentifier(holderClassName))
        return false;
    const QString key = className + QLatin1Char(':') + QString::number(rowId);
    // A link back to a row already being deleted further up: that row goes
    // with its own call.
    if (deletePath.contains(key))
        return true;
    deletePath.insert(key);
    bool done = true;
    const LinkMap links = loadChildLinks(connection, QString(), className, rowId);
    for (auto it = links.constBegin(); it != links.constEnd() && done; ++it) {
        const QString childClass = it.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts).value(0);
        done = deleteRowRecursive(connection, it.key(), childClass, rowId, className);
    }
    deletePath.remove(key);
    if (!done)
        return false;
    if (!executeStatement(connection,
                          QStringLiteral("DELETE  FROM %1 WHERE h_id_h_LONGLONG='%2'").arg(className).arg(rowId), false))
        return false;
    return executeStatement(connection,
                            QStringLiteral("DELETE FROM %1_polymorphic WHERE parent_id='%2' AND child_id='%3'")
                                .arg(holderClassName)
                                .arg(holderId)
                                .arg(rowId),
                            false);
}
