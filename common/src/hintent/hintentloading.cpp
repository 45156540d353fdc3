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
#include <QVarLengthArray>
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

// Holds a row on the load path for the length of one load. A record without
// nested members loads nothing below it, so nothing can lead back to it: it
// is only checked against the path, not entered on it.
class PathEntry
{
public:
    PathEntry(const PathKey &key, bool hold)
        : m_key(key), m_entered(!loadPath.contains(key)), m_held(m_entered && hold)
    {
        if (m_held)
            loadPath.insert(key);
    }
    ~PathEntry()
    {
        if (m_held)
            loadPath.remove(m_key);
    }
    bool entered() const { return m_entered; }

private:
    PathKey m_key;
    bool m_entered;
    bool m_held;
};

// The decimal text of value as "%d" writes it, NUL-terminated; answers its
// length. Ids are bound as this text for every row loaded.
int decimalText(int value, char (&text)[16])
{
    char digits[12];
    int count = 0;
    unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0)
        text[length++] = '-';
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
    return length;
}

// A link key's class and member: the first two pieces of splitting it at
// "_h_" (the member empty without a separator).
void splitLinkKey(const QString &key, QString &childClass, QString &member)
{
    const QLatin1String separator("_h_");
    const int cut = key.indexOf(separator);
    if (cut < 0) {
        childClass = key;
        member = QString();
        return;
    }
    const int end = key.indexOf(separator, cut + separator.size());
    childClass = key.left(cut);
    member = key.mid(cut + separator.size(), end < 0 ? -1 : end - cut - separator.size());
}

// What a column's type tag asks for, worked out once per layout instead of
// comparing the tag text for every column of every row.
enum class ColumnKind { LongLong, Double, Bool, String, StringList, IntList, DoubleList, BoolList, HIntent, HIntentList, None };

ColumnKind kindOf(const QString &tag)
{
    static const struct
    {
        const char *tag;
        ColumnKind kind;
    } kinds[] = {{"LONGLONG", ColumnKind::LongLong},     {"DOUBLE", ColumnKind::Double},
                 {"BOOL", ColumnKind::Bool},             {"STRING", ColumnKind::String},
                 {"STRINGLIST", ColumnKind::StringList}, {"INTLIST", ColumnKind::IntList},
                 {"DOUBLELIST", ColumnKind::DoubleList}, {"BOOLLIST", ColumnKind::BoolList},
                 {"HINTENT", ColumnKind::HIntent},       {"HINTENTLIST", ColumnKind::HIntentList}};
    for (const auto &entry : kinds) {
        if (tag == QLatin1String(entry.tag))
            return entry.kind;
    }
    return ColumnKind::None;
}

// The text of a column as getString gives it. Columns such as the type of a
// record's holder or its time stamps hold the same short text row after row:
// the last one is kept with its bytes, and a row holding the same bytes
// shares it instead of decoding and allocating it again. Long texts are not
// kept, so that a layout never holds on to much.
class RepeatedText
{
public:
    QString of(const CDBStatement &statement, int i)
    {
        int bytes = 0;
        const char *text = statement.getUtf8(i, &bytes);
        if (!text)
            return QString();
        if (m_kept && bytes == m_bytes.size() && std::memcmp(text, m_bytes.constData(), static_cast<size_t>(bytes)) == 0)
            return m_text;
        QString decoded = QString::fromUtf8(text, bytes);
        if (bytes <= Limit) {
            m_bytes.resize(bytes);
            std::memcpy(m_bytes.data(), text, static_cast<size_t>(bytes));
            m_text = decoded;
            m_kept = true;
        }
        return decoded;
    }

private:
    static constexpr int Limit = 64;
    bool m_kept = false;
    QByteArray m_bytes;
    QString m_text;
};

// The columns of "SELECT *" on one class's table as the last row showed
// them: each name as SQLite gave it and its "<member>_h_<tag>" parts. The
// names are compared with the statement's (no text is made) unless the row
// comes from the compiled form whose names were last seen to match; a table
// changed since (a migration) is parsed again.
struct ColumnLayout
{
    QVector<QByteArray> names;
    QVector<QString> members;
    QVector<QString> tags;
    QVector<ColumnKind> kinds;
    QVector<RepeatedText> texts;
    quint64 serial = 0;
    int recompiles = 0;

    bool matches(const CDBStatement &statement)
    {
        if (statement.columnCount() != names.size())
            return false;
        if (serial != 0 && statement.compiledSerial() == serial && statement.recompileCount() == recompiles)
            return true;
        for (int i = 0; i < names.size(); ++i) {
            const char *name = statement.columnNameUtf8(i);
            if (!name || std::strcmp(names.at(i).constData(), name) != 0)
                return false;
        }
        remember(statement);
        return true;
    }
    void remember(const CDBStatement &statement)
    {
        serial = statement.compiledSerial();
        recompiles = statement.recompileCount();
    }
    void parse(const CDBStatement &statement)
    {
        names.clear();
        members.clear();
        tags.clear();
        kinds.clear();
        texts.clear();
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
            kinds.append(kindOf(tags.last()));
        }
        texts.resize(names.size());
        remember(statement);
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

namespace {

QString columnText(const CDBStatement &statement, int i, RepeatedText *repeated)
{
    return repeated ? repeated->of(statement, i) : statement.getString(i, nullptr);
}

// The value a column of a scalar or list kind holds; false for the other
// kinds. Texts go through repeated when there is one.
bool columnValue(ColumnKind kind, const CDBStatement &statement, int i, RepeatedText *repeated, QVariant &value)
{
    switch (kind) {
    case ColumnKind::LongLong:
        value = QVariant(static_cast<qlonglong>(statement.getInt64(i, nullptr)));
        return true;
    case ColumnKind::Double:
        value = QVariant(statement.getDouble(i, nullptr));
        return true;
    case ColumnKind::Bool: {
        // Four bytes decode to "TRUE" only when they are those four letters;
        // other lengths take the decoded comparison.
        int bytes = 0;
        const char *text = statement.getUtf8(i, &bytes);
        value = QVariant(bytes == 4 ? std::memcmp(text, "TRUE", 4) == 0
                                    : statement.getString(i, nullptr) == QLatin1String("TRUE"));
        return true;
    }
    case ColumnKind::String:
        value = QVariant(columnText(statement, i, repeated));
        return true;
    case ColumnKind::StringList:
        value = QVariant(splitStored(columnText(statement, i, repeated)));
        return true;
    case ColumnKind::IntList: {
        IntList list;
        for (const QString &piece : splitStored(columnText(statement, i, repeated)))
            list.append(piece.toLongLong(nullptr, 10));
        value = QVariant::fromValue(list);
        return true;
    }
    case ColumnKind::DoubleList: {
        DoubleList list;
        for (const QString &piece : splitStored(columnText(statement, i, repeated)))
            list.append(piece.toDouble());
        value = QVariant::fromValue(list);
        return true;
    }
    case ColumnKind::BoolList: {
        BoolList list;
        for (const QString &piece : splitStored(columnText(statement, i, repeated)))
            list.append(piece.toLongLong(nullptr, 10) != 0);
        value = QVariant::fromValue(list);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool CHIntent::storedColumnValue(const QString &tag, CDBStatement *statement, int i, QVariant &value)
{
    return columnValue(kindOf(tag), *statement, i, nullptr, value);
}

int CHIntent::loadById(const CDBConnectionPtr &connection)
{
    const int id = getInt(standardNames().id);
    if (!connection || !checkIdentifier(m_className))
        return 0;
    // Links are followed only into a nested member: a record with none (a
    // list's plain element) has no link to look up. Reading the row keeps
    // every member's type, so this holds after it too.
    bool nested = false;
    for (auto it = m_members.constBegin(); it != m_members.constEnd() && !nested; ++it)
        nested = it.value()->userType() == HSharedPtrTypeId || it.value()->userType() == HIntentListTypeId;
    PathEntry onPath(pathKey(m_className, id), nested);
    if (!onPath.entered())
        return 0;
    // The id is bound as the text literal it once was: the same comparison,
    // and one statement text per class.
    thread_local CTableText selectRow("SELECT * FROM %1 WHERE h_id_h_LONGLONG  = ?1");
    CDBStatement *statement = connection->prepareUtf8(selectRow.of(m_className));
    if (!statement)
        return 0;
    // Every path below finalises the statement before the text goes.
    char idText[16];
    statement->bindTextInPlace(1, idText, decimalText(id, idText));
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
            const ColumnKind kind = layout.kinds.at(i);
            QVariant *slot = findMemberValue(member);
            if (!slot)
                continue;
            QVariant value;
            if (columnValue(kind, *statement, i, &layout.texts[i], value)) {
                // A value of the member's own type goes in as it is.
                if (slot->userType() == value.userType())
                    slot->swap(value);
                else
                    assignMember(slot, value);
                continue;
            }
            if (kind == ColumnKind::HIntent) {
                QScopedPointer<CHIntent> record(createInstance(statement->getString(i, nullptr), false));
                if (record)
                    setHIntentObject(member, record.data());
            } else if (kind == ColumnKind::HIntentList) {
                setHIntentListValue(member, HIntentList());
            }
        }
    } while (statement->next());
    connection->finalize(statement);

    if (!nested)
        return id;
    const LinkMap links = loadChildLinks(connection, QString(), m_className, id);
    // A holder's links mostly name one list: a key like the one before is
    // not cut again.
    QString key;
    QString childClass;
    QString member;
    bool cut = false;
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
        if (!cut || it.value() != key) {
            key = it.value();
            splitLinkKey(key, childClass, member);
            cut = true;
        }
        const QVariant *slot = findMemberValue(member);
        if (!slot)
            continue;
        const int type = slot->userType();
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
    // Every path below finalises the statement before the text goes.
    char idText[16];
    statement->bindTextInPlace(1, idText, decimalText(parentId, idText));
    if (!childName.isEmpty())
        statement->bindText(2, childName);
    if (!statement->step()) {
        statement->printError(m_className);
        connection->finalize(statement);
        return links;
    }
    if (statement->columnCount() > 0) {
        // Every row of the statement has the same columns: what each one
        // holds is read from their names once.
        enum Role { ChildId, ChildType, Name };
        QVarLengthArray<Role, 4> roles;
        for (int i = 0; i < statement->columnCount(); ++i) {
            const char *column = statement->columnNameUtf8(i);
            if (column && std::strcmp(column, "child_id") == 0)
                roles.append(ChildId);
            else if (column && std::strcmp(column, "child_type") == 0)
                roles.append(ChildType);
            else
                roles.append(Name);
        }
        RepeatedText types;
        RepeatedText names;
        // Rows naming the class and member of the row before share its key.
        QString lastType;
        QString lastName;
        QString key;
        bool made = false;
        do {
            int childId = 0;
            QString childType;
            QString name;
            for (int i = 0; i < roles.size() && i < statement->columnCount(); ++i) {
                if (roles.at(i) == ChildId)
                    childId = statement->getInt(i, nullptr);
                else if (roles.at(i) == ChildType)
                    childType = types.of(*statement, i);
                else
                    name = names.of(*statement, i);
            }
            if (childId != 0 && !childType.isEmpty() && !name.isEmpty()) {
                if (!made || childType != lastType || name != lastName) {
                    key = (childType + QLatin1String("_h_") + name).trimmed();
                    lastType = childType;
                    lastName = name;
                    made = true;
                }
                links.insert(childId, key);
            }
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
