/*
 * Keeps a record as a table of named, typed values which the record owns and deletes. Reads look
 * the member up, check its type and answer a sentinel with ok false when it does not fit; the
 * first write of a name fixes its type, and later writes must match or convert between whole
 * number and double. Nested records are mostly stored as clones with this record as parent. Copies
 * and replacements put the new values together before the old ones are released, because a source
 * may live inside the record being changed.
 */
#include "hintent/hintent.h"
#include "platform/localtime.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

// A scalar read delivers when the member has the wanted type or Qt says it
// converts to it; whether the conversion itself succeeds is not looked at
// ("abc" read as a number is 0).
const QVariant *scalarSource(const QVariant *member, int wantedType, bool *ok)
{
    // The caller gets the member itself, unconverted, and does the conversion. A null member,
    // meaning an unknown name, counts as not delivered.
    const bool delivers = member && (member->userType() == wantedType || member->canConvert(wantedType));
    setOk(ok, delivers);
    return delivers ? member : nullptr;
}

// Lists and nested records are read only as their exact type.
template <typename T>
T exactValue(const QVariant *member, int typeId, bool *ok)
{
    // Lists come back as values, but a nested record comes back as a shared pointer to the very
    // record stored here, so changes made through it show in this record.
    const bool delivers = member && member->userType() == typeId;
    setOk(ok, delivers);
    return delivers ? member->value<T>() : T();
}

// Answers the sentinel for a missing member, another type or an index outside 0 to size - 1. The
// index is compared in 64 bits before it is narrowed, so a huge one cannot wrap round to a valid
// position.
template <typename List>
typename List::value_type listItem(const QVariant *member, int typeId, qint64 index, bool *ok,
                                   const typename List::value_type &sentinel)
{
    if (member && member->userType() == typeId) {
        const List list = member->value<List>();
        if (index >= 0 && index < list.size()) {
            setOk(ok, true);
            return list.at(static_cast<int>(index));
        }
    }
    setOk(ok, false);
    return sentinel;
}

// Does not create the list: a missing member or one of another type is refused.
template <typename List>
bool appendToList(QVariant *member, int typeId, const typename List::value_type &value)
{
    if (!member || member->userType() != typeId)
        return false;
    // In place: the list is not copied out of the variant and back, and it
    // is copied only while someone else shares it.
    static_cast<List *>(member->data())->append(value);
    return true;
}

// Drops the fraction toward zero; out-of-range values stop at the limits and
// NaN becomes 0 instead of being undefined.
qint64 truncateToLongLong(double value)
{
    if (std::isnan(value))
        return 0;
    // The largest qint64 is not representable as a double and this literal rounds up to 2^63, one
    // past the limit. Hence the comparison includes equality; casting that value would be
    // undefined.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

bool isScalarType(int type)
{
    return type == QMetaType::LongLong || type == QMetaType::Bool || type == QMetaType::Double
        || type == QMetaType::QString;
}

// Bool counts as a number here, as it does for Qt's conversions; text is the one scalar type left
// out.
bool isNumberType(int type)
{
    return type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::Bool;
}

// The same five names that addStandardMembers writes. Removal and the name test walk this table,
// so a new standard member has to be entered in both places.
const char *const STANDARD_MEMBERS[] = {CHIntent::STANDARD_ID, CHIntent::STANDARD_ATTACHABLE_ID,
                                        CHIntent::STANDARD_ATTACHABLE_TYPE, CHIntent::STANDARD_CREATED_AT,
                                        CHIntent::STANDARD_UPDATE_AT};

} // namespace

// ---- virtual operations ----

CHIntent &CHIntent::assign(const CHIntent &other)
{
    // Assigning a record to itself changes nothing, so the deep copy is saved.
    if (&other == this)
        return *this;
    // Copy everything out of other before releasing anything of ours: other
    // may be one of our own nested records and die with our old members.
    MemberTable copied = copyMembers(other, this);
    // The parent is taken over from other as well. A caller that wants the copy to hang elsewhere
    // sets the parent afterwards, as adoptClone does.
    CHIntent *parent = other.m_parent;
    const QString className = other.m_className;
    const bool activeRecord = other.m_activeRecord;
    const QStringList keyMembers = other.m_keyMembers;

    MemberTable old;
    old.swap(m_members);
    m_members.swap(copied);
    m_parent = parent;
    m_className = className;
    m_activeRecord = activeRecord;
    m_keyMembers = keyMembers;
    // Comes last: if other was nested in the old members, it may be gone after this call and must
    // not be read any more.
    deleteMembers(old);
    return *this;
}

CHIntent::~CHIntent()
{
    clear();
}

// The caller owns the result. Nested records are copied through this call, and the callers here
// check for null, so an override may answer null.
CHIntent *CHIntent::clone() const
{
    return new CHIntent(*this);
}

// Gives an empty record, not a copy; the caller owns it.
CHIntent *CHIntent::create() const
{
    return new CHIntent();
}

void CHIntent::beforeSave() {}
void CHIntent::afterSave() {}
void CHIntent::afterLoad() {}

bool CHIntent::canSave()
{
    return true;
}

bool CHIntent::canRemove()
{
    return true;
}

// ---- construction and identity ----

CHIntent::CHIntent()
    : CHIntent(QStringLiteral("CHIntent"))
{
}

// The other two constructors end up here, so the value types are registered before a record can
// hold a member.
CHIntent::CHIntent(const QString &className)
    : m_className(className)
{
    registerHIntentValueTypes();
}

CHIntent::CHIntent(const CHIntent &other)
    : CHIntent()
{
    // The table is still empty at this point, so the merge done by copyFrom amounts to a full
    // copy.
    copyFrom(other);
}

// The table is emptied before the old values are deleted, so a nested record being destroyed finds
// no half-deleted members in its parent. The key names and the active-record flag stay as they
// are.
void CHIntent::clear()
{
    MemberTable old;
    old.swap(m_members);
    m_className.clear();
    m_parent = nullptr;
    deleteMembers(old);
}

QString CHIntent::getClassName() const
{
    return m_className;
}

void CHIntent::setClassName(const QString &className)
{
    m_className = className;
}

CHIntent *CHIntent::getParent() const
{
    return m_parent;
}

void CHIntent::setParent(CHIntent *parent)
{
    m_parent = parent;
}

// Merges, where assign replaces: a record with a and b that copies from one with b and c ends up
// with its own a and the other's b and c. A member of the same name takes over the other's type
// too, without the checks of the typed writes.
void CHIntent::copyFrom(const CHIntent &other)
{
    // As in assign: take the copy before any of our members is replaced.
    MemberTable copied = copyMembers(other, this);
    m_parent = other.m_parent;
    m_className = other.m_className;
    m_activeRecord = other.m_activeRecord;
    m_keyMembers = other.m_keyMembers;

    MemberTable replaced;
    for (auto it = copied.begin(); it != copied.end(); ++it) {
        auto existing = m_members.find(it.key());
        if (existing != m_members.end()) {
            // The old values are only collected here and deleted after the loop, since other may
            // be reachable through one of them.
            replaced.insert(it.key(), existing.value());
            existing.value() = it.value();
        } else {
            m_members.insert(it.key(), it.value());
        }
    }
    deleteMembers(replaced);
}

// Copies deeply: cloning a nested record comes back here for that record's own members, down to
// the last level. The returned table owns its values, so the caller has to store or delete them.
CHIntent::MemberTable CHIntent::copyMembers(const CHIntent &source, CHIntent *newParent)
{
    MemberTable table;
    for (auto it = source.m_members.constBegin(); it != source.m_members.constEnd(); ++it) {
        const QVariant &value = *it.value();
        const int type = value.userType();
        if (type == HSharedPtrTypeId) {
            HSharedPtr copy;
            if (const HSharedPtr nested = value.value<HSharedPtr>()) {
                copy = HSharedPtr(nested->clone());
                if (copy)
                    copy->setParent(newParent);
            }
            // An empty nested pointer is copied as an empty pointer, so the member keeps its name
            // and type in the copy.
            table.insert(it.key(), new QVariant(QVariant::fromValue(copy)));
        } else if (type == HIntentListTypeId) {
            HIntentList copies;
            const HIntentList list = value.value<HIntentList>();
            for (const HSharedPtr &nested : list) {
                // Empty entries are dropped, so a list of two records with an empty entry between
                // them is copied as a list of two.
                if (!nested)
                    continue;
                HSharedPtr copy(nested->clone());
                if (!copy)
                    continue;
                copy->setParent(newParent);
                copies.append(copy);
            }
            table.insert(it.key(), new QVariant(QVariant::fromValue(copies)));
        } else {
            // A QVariant copy is enough for scalars and plain lists, which hold no pointers to
            // records.
            table.insert(it.key(), new QVariant(value));
        }
    }
    return table;
}

void CHIntent::deleteMembers(MemberTable &table)
{
    // qAsConst keeps the loop from detaching a shared table, which would copy it merely to delete
    // its values.
    for (QVariant *value : qAsConst(table))
        delete value;
    table.clear();
}

// ---- typed reads ----

int CHIntent::getInt(QString name, bool *ok) const
{
    // Whole numbers are held in 64 bits, so this reads the wide value and narrows it, the sentinel
    // included. ok speaks for the member and its type, not for the range of int.
    return static_cast<int>(getLongLongValue(name, ok));
}

// The getters taking the name by value only forward to the ones ending in Value, which hold the
// logic. The setters are paired in the same way.
qint64 CHIntent::getLongLong(QString name, bool *ok) const
{
    return getLongLongValue(name, ok);
}

qint64 CHIntent::getLongLongValue(const QString &name, bool *ok) const
{
    const QVariant *v = scalarSource(findMemberValue(name), QMetaType::LongLong, ok);
    // The sentinel can also be a stored value; only ok tells the two apart.
    return v ? v->toLongLong() : LONGLONG_SENTINEL;
}

bool CHIntent::getBool(QString name, bool *ok) const
{
    return getBoolValue(name, ok);
}

bool CHIntent::getBoolValue(const QString &name, bool *ok) const
{
    const QVariant *v = scalarSource(findMemberValue(name), QMetaType::Bool, ok);
    return v ? v->toBool() : false;
}

double CHIntent::getDouble(QString name, bool *ok) const
{
    return getDoubleValue(name, ok);
}

double CHIntent::getDoubleValue(const QString &name, bool *ok) const
{
    const QVariant *v = scalarSource(findMemberValue(name), QMetaType::Double, ok);
    return v ? v->toDouble() : DOUBLE_SENTINEL;
}

QString CHIntent::getString(QString name, bool *ok) const
{
    return getStringValue(name, ok);
}

QString CHIntent::getStringValue(const QString &name, bool *ok) const
{
    const QVariant *v = scalarSource(findMemberValue(name), QMetaType::QString, ok);
    return v ? v->toString() : QString();
}

QStringList CHIntent::getStringList(QString name, bool *ok) const
{
    return getStringListValue(name, ok);
}

QStringList CHIntent::getStringListValue(const QString &name, bool *ok) const
{
    // A missing member gives an empty list with ok false, a stored empty list the same with ok
    // true.
    return exactValue<QStringList>(findMemberValue(name), QMetaType::QStringList, ok);
}

IntList CHIntent::getIntList(QString name, bool *ok) const
{
    return getIntListValue(name, ok);
}

IntList CHIntent::getIntListValue(const QString &name, bool *ok) const
{
    return exactValue<IntList>(findMemberValue(name), IntListTypeId, ok);
}

DoubleList CHIntent::getDoubleList(QString name, bool *ok) const
{
    return getDoubleListValue(name, ok);
}

DoubleList CHIntent::getDoubleListValue(const QString &name, bool *ok) const
{
    return exactValue<DoubleList>(findMemberValue(name), DoubleListTypeId, ok);
}

BoolList CHIntent::getBoolList(QString name, bool *ok) const
{
    return getBoolListValue(name, ok);
}

BoolList CHIntent::getBoolListValue(const QString &name, bool *ok) const
{
    return exactValue<BoolList>(findMemberValue(name), BoolListTypeId, ok);
}

HIntentList CHIntent::getHIntentList(QString name, bool *ok) const
{
    return getHIntentListValue(name, ok);
}

HIntentList CHIntent::getHIntentListValue(const QString &name, bool *ok) const
{
    return exactValue<HIntentList>(findMemberValue(name), HIntentListTypeId, ok);
}

HSharedPtr CHIntent::getHIntent(QString name, bool *ok) const
{
    return getHIntentValue(name, ok);
}

HSharedPtr CHIntent::getHIntentValue(const QString &name, bool *ok) const
{
    return exactValue<HSharedPtr>(findMemberValue(name), HSharedPtrTypeId, ok);
}

QString CHIntent::getStringListItem(const QString &name, qint64 index, bool *ok) const
{
    return listItem<QStringList>(findMemberValue(name), QMetaType::QStringList, index, ok, QString());
}

qint64 CHIntent::getIntListItem(const QString &name, qint64 index, bool *ok) const
{
    // List items have a sentinel constant of their own, apart from the one for single whole
    // numbers.
    return listItem<IntList>(findMemberValue(name), IntListTypeId, index, ok, INTLIST_ITEM_SENTINEL);
}

double CHIntent::getDoubleListItem(const QString &name, qint64 index, bool *ok) const
{
    return listItem<DoubleList>(findMemberValue(name), DoubleListTypeId, index, ok, DOUBLE_SENTINEL);
}

bool CHIntent::getBoolListItem(const QString &name, qint64 index, bool *ok) const
{
    // False is an ordinary item as well, so a caller that must notice a bad index has to pass ok.
    return listItem<BoolList>(findMemberValue(name), BoolListTypeId, index, ok, false);
}

HSharedPtr CHIntent::getHIntentListItem(const QString &name, qint64 index, bool *ok) const
{
    return listItem<HIntentList>(findMemberValue(name), HIntentListTypeId, index, ok, HSharedPtr());
}

// ---- typed writes ----

bool CHIntent::writeMember(const QString &name, const QVariant &value)
{
    if (name.isEmpty())
        return false;
    // One lookup finds the member or makes its entry: records are built by
    // writing one member after another.
    QVariant *&member = m_members[name];
    // The lookup has just put a null pointer into the table for a new name. It must be filled at
    // once, since reads and copies follow the pointers they find there.
    if (!member) {
        member = new QVariant(value);
        return true;
    }
    return assignMember(member, value);
}

// Besides equal types only whole number and double convert into each other: 3 written to a double
// member becomes 3.0, and 2.9 written to a whole-number member becomes 2. Any other mix, such as
// text into a number, returns false and leaves the old value.
bool CHIntent::assignMember(QVariant *member, const QVariant &value)
{
    const int memberType = member->userType();
    const int valueType = value.userType();
    if (memberType == valueType) {
        *member = value;
        return true;
    }
    if (memberType == QMetaType::Double && valueType == QMetaType::LongLong) {
        *member = QVariant(static_cast<double>(value.toLongLong()));
        return true;
    }
    if (memberType == QMetaType::LongLong && valueType == QMetaType::Double) {
        *member = QVariant(truncateToLongLong(value.toDouble()));
        return true;
    }
    return false;
}

bool CHIntent::setInt(QString name, int value)
{
    return setIntValue(name, value);
}

bool CHIntent::setIntValue(const QString &name, int value)
{
    // Stored as a 64-bit number, so a member written here can later take a larger value through
    // setLongLong.
    return setLongLongValue(name, value);
}

bool CHIntent::setLongLong(QString name, qint64 value)
{
    return setLongLongValue(name, value);
}

bool CHIntent::setLongLongValue(const QString &name, qint64 value)
{
    // The cast picks the QVariant constructor that yields QMetaType::LongLong, the type id the
    // checks in this class compare with.
    return writeMember(name, QVariant(static_cast<qlonglong>(value)));
}

bool CHIntent::setBool(QString name, bool value)
{
    return setBoolValue(name, value);
}

bool CHIntent::setBoolValue(const QString &name, bool value)
{
    return writeMember(name, QVariant(value));
}

bool CHIntent::setDouble(QString name, double value)
{
    return setDoubleValue(name, value);
}

bool CHIntent::setDoubleValue(const QString &name, double value)
{
    return writeMember(name, QVariant(value));
}

bool CHIntent::setString(QString name, const QString &value)
{
    return setStringValue(name, value);
}

bool CHIntent::setStringValue(const QString &name, const QString &value)
{
    return writeMember(name, QVariant(value));
}

bool CHIntent::setCString(QString name, const char *value)
{
    return setCStringValue(name, value);
}

bool CHIntent::setCStringValue(const QString &name, const char *value)
{
    // A null pointer is stored as empty text, so the member exists after the call.
    return setStringValue(name, QString::fromUtf8(value ? value : ""));
}

bool CHIntent::setStdString(QString name, const std::string &value)
{
    return setStdStringValue(name, value);
}

bool CHIntent::setStdStringValue(const QString &name, const std::string &value)
{
    // Goes through a C string, so the text is stored up to its first NUL.
    return setCStringValue(name, value.c_str());
}

bool CHIntent::setStringList(QString name, const QStringList &value)
{
    return setStringListValue(name, value);
}

bool CHIntent::setStringListValue(const QString &name, const QStringList &value)
{
    return writeMember(name, QVariant(value));
}

bool CHIntent::setIntList(QString name, const IntList &value)
{
    return setIntListValue(name, value);
}

bool CHIntent::setIntListValue(const QString &name, const IntList &value)
{
    // QVariant has no constructor for this list type, unlike for QStringList, so the value is
    // wrapped by fromValue.
    return writeMember(name, QVariant::fromValue(value));
}

bool CHIntent::setDoubleList(QString name, const DoubleList &value)
{
    return setDoubleListValue(name, value);
}

bool CHIntent::setDoubleListValue(const QString &name, const DoubleList &value)
{
    return writeMember(name, QVariant::fromValue(value));
}

bool CHIntent::setBoolList(QString name, const BoolList &value)
{
    return setBoolListValue(name, value);
}

bool CHIntent::setBoolListValue(const QString &name, const BoolList &value)
{
    return writeMember(name, QVariant::fromValue(value));
}

// Makes the copy of a record that is to be nested here. A clone may carry the source's parent, so
// the parent is set afterwards. With resetIdentity an active record gets its ids back to -1 and
// its texts for type and times emptied; other records are copied unchanged. The caller must take
// ownership of the result.
CHIntent *CHIntent::adoptClone(const CHIntent &source, bool resetIdentity)
{
    CHIntent *copy = source.clone();
    if (!copy)
        return nullptr;
    if (resetIdentity && copy->isActiveRecord())
        copy->addStandardMembers();
    copy->setParent(this);
    return copy;
}

// Overwrites without a type check, which the callers have already made.
void CHIntent::replaceMember(const QString &name, const QVariant &value)
{
    QVariant *member = findMemberValue(name);
    if (!member) {
        m_members.insert(name, new QVariant(value));
        return;
    }
    // The old value is released only after the new one is in place, so a
    // value that was reached through the old one stays valid until then.
    QVariant old = *member;
    *member = value;
}

// Checks the name and the member type before cloning, so a refused call changes nothing. The clone
// is complete before the old value is replaced, which lets a record take the place of the one it
// is nested in.
bool CHIntent::storeNested(const QString &name, const CHIntent *value, bool resetIdentity)
{
    if (name.isEmpty() || !value)
        return false;
    const QVariant *member = findMemberValue(name);
    if (member && member->userType() != HSharedPtrTypeId)
        return false;
    const HSharedPtr copy(adoptClone(*value, resetIdentity));
    if (!copy)
        return false;
    replaceMember(name, QVariant::fromValue(copy));
    return true;
}

bool CHIntent::setHIntent(QString name, const HSharedPtr &value, bool resetIdentity)
{
    return setHIntentValue(name, value, resetIdentity);
}

bool CHIntent::setHIntentValue(const QString &name, const HSharedPtr &value, bool resetIdentity)
{
    // The shared record itself is not stored; changes the caller makes to it later do not reach
    // this record.
    return storeNested(name, value.data(), resetIdentity);
}

bool CHIntent::setHIntentObject(const QString &name, const CHIntent *value, bool resetIdentity)
{
    return storeNested(name, value, resetIdentity);
}

bool CHIntent::setHIntentList(QString name, const HIntentList &value, bool resetIdentity)
{
    return setHIntentListValue(name, value, resetIdentity);
}

// Replaces the whole list with clones and leaves out empty entries. An empty list still creates
// the member, which the append methods need to find.
bool CHIntent::setHIntentListValue(const QString &name, const HIntentList &value, bool resetIdentity)
{
    if (name.isEmpty())
        return false;
    const QVariant *member = findMemberValue(name);
    if (member && member->userType() != HIntentListTypeId)
        return false;
    HIntentList copies;
    for (const HSharedPtr &element : value) {
        if (!element)
            continue;
        const HSharedPtr copy(adoptClone(*element, resetIdentity));
        if (copy)
            copies.append(copy);
    }
    replaceMember(name, QVariant::fromValue(copies));
    return true;
}

// ---- appends ----

bool CHIntent::appendToStringList(const QString &name, const QString &value)
{
    return appendToList<QStringList>(findMemberValue(name), QMetaType::QStringList, value);
}

bool CHIntent::appendToIntList(const QString &name, qint64 value)
{
    return appendToList<IntList>(findMemberValue(name), IntListTypeId, value);
}

bool CHIntent::appendToDoubleList(const QString &name, double value)
{
    return appendToList<DoubleList>(findMemberValue(name), DoubleListTypeId, value);
}

bool CHIntent::appendToBoolList(const QString &name, bool value)
{
    return appendToList<BoolList>(findMemberValue(name), BoolListTypeId, value);
}

// The list must exist already. It is looked up before the clone is made, so a wrong name costs no
// copy.
bool CHIntent::appendNested(const QString &name, const CHIntent *value, bool resetIdentity)
{
    if (!value)
        return false;
    QVariant *member = findMemberValue(name);
    if (!member || member->userType() != HIntentListTypeId)
        return false;
    const HSharedPtr copy(adoptClone(*value, resetIdentity));
    return copy && appendToList<HIntentList>(member, HIntentListTypeId, copy);
}

// Takes the record over without cloning it, so its identity stays. The shared pointer owns it from
// the first line, and a failed append therefore deletes it: the caller must not use or delete it
// after a false answer.
bool CHIntent::appendOwnedToHIntentList(const QString &name, CHIntent *value)
{
    const HSharedPtr owned(value);
    if (!owned)
        return false;
    owned->setParent(this);
    return appendToList<HIntentList>(findMemberValue(name), HIntentListTypeId, owned);
}

bool CHIntent::appendToHIntentList(const QString &name, const HSharedPtr &value, bool resetIdentity)
{
    return appendNested(name, value.data(), resetIdentity);
}

bool CHIntent::appendObjectToHIntentList(const QString &name, const CHIntent *value, bool resetIdentity)
{
    return appendNested(name, value, resetIdentity);
}

// ---- member management ----

bool CHIntent::hasMember(const QString &name) const
{
    return findMemberValue(name) != nullptr;
}

int CHIntent::getMemberType(const QString &name) const
{
    const QVariant *member = findMemberValue(name);
    // 0 is Qt's id for an unknown type, so it cannot be mistaken for a stored value's type.
    return member ? member->userType() : 0;
}

bool CHIntent::removeMember(const QString &name)
{
    auto it = m_members.find(name);
    if (it == m_members.end())
        return false;
    // The pointer is fetched first because erasing invalidates the iterator. Deleting after the
    // erase means that destructors run when the name is already gone.
    QVariant *value = it.value();
    m_members.erase(it);
    delete value;
    return true;
}

QStringList CHIntent::getMemberNames() const
{
    return m_members.keys();
}

// Answers -1 for a missing member or one that is not a list, so 0 means an existing empty list.
int CHIntent::getListSize(const QString &name) const
{
    const QVariant *member = findMemberValue(name);
    if (!member)
        return -1;
    const int type = member->userType();
    if (type == QMetaType::QStringList)
        return member->toStringList().size();
    if (type == IntListTypeId)
        return member->value<IntList>().size();
    if (type == DoubleListTypeId)
        return member->value<DoubleList>().size();
    if (type == BoolListTypeId)
        return member->value<BoolList>().size();
    if (type == HIntentListTypeId)
        return member->value<HIntentList>().size();
    return -1;
}

// Turns a single value into a list of one, for example the number 5 into the whole-number list
// {5}. A member that is a list already is refused. The member has to be removed and made anew,
// because a typed write would reject the other type.
bool CHIntent::convertMemberToList(const QString &name)
{
    const QVariant *member = findMemberValue(name);
    if (!member)
        return false;
    const int type = member->userType();
    if (type == HSharedPtrTypeId) {
        HIntentList list;
        // The local list shares the nested record and keeps it alive while the member is removed.
        // An empty pointer leads to an empty list.
        if (const HSharedPtr nested = member->value<HSharedPtr>())
            list.append(nested);
        removeMember(name);
        // The setter stores a clone of the record; passing false keeps its ids and timestamps.
        return setHIntentListValue(name, list, false);
    }
    QVariant list;
    if (type == QMetaType::Double)
        list = QVariant::fromValue(DoubleList{member->toDouble()});
    else if (type == QMetaType::QString)
        list = QVariant(QStringList{member->toString()});
    else if (type == QMetaType::LongLong)
        list = QVariant::fromValue(IntList{member->toLongLong()});
    else if (type == QMetaType::Bool)
        list = QVariant::fromValue(BoolList{member->toBool()});
    else
        return false;
    // From here on the member pointer is dangling, which is why the list was built first.
    removeMember(name);
    m_members.insert(name, new QVariant(list));
    return true;
}

// Numbers, with bool among them, change into each other or into text, and text changes into a
// number. Lists and nested records are refused, and asking for the type the member already has
// succeeds without a change.
bool CHIntent::changeMemberType(const QString &name, int targetTypeId)
{
    const QVariant *member = findMemberValue(name);
    if (!member)
        return false;
    const int type = member->userType();
    if (type == targetTypeId)
        return true;
    const bool allowed = (isNumberType(type) && isScalarType(targetTypeId))
        || (type == QMetaType::QString && isNumberType(targetTypeId));
    if (!allowed)
        return false;
    QVariant converted;
    switch (targetTypeId) {
    case QMetaType::LongLong:
        // Qt rounds a double here, so 2.9 becomes 3, while writing 2.9 to a whole-number member
        // drops the fraction. Text that is no number becomes 0.
        converted = QVariant(member->toLongLong());
        break;
    case QMetaType::Bool:
        // For text, Qt reads "0", "false" and the empty text as false and other text as true.
        converted = QVariant(member->toBool());
        break;
    case QMetaType::Double:
        converted = QVariant(member->toDouble());
        break;
    default:
        converted = QVariant(member->toString());
        break;
    }
    // The converted value was taken before this call, which deletes what the member pointer refers
    // to.
    removeMember(name);
    m_members.insert(name, new QVariant(converted));
    return true;
}

// A key must name an existing scalar member and can be entered once. The names keep the order in
// which they were added.
bool CHIntent::addKeyMember(const QString &name)
{
    const QVariant *member = findMemberValue(name);
    if (!member || !isScalarType(member->userType()) || m_keyMembers.contains(name))
        return false;
    m_keyMembers.append(name);
    return true;
}

QStringList CHIntent::getKeyMembers() const
{
    return m_keyMembers;
}

// Shares the const lookup, so both forms follow the same rules. The pointer is valid only until
// the member is removed or its table is replaced.
QVariant *CHIntent::findMemberValue(const QString &name)
{
    return const_cast<QVariant *>(static_cast<const CHIntent *>(this)->findMemberValue(name));
}

const QVariant *CHIntent::findMemberValue(const QString &name) const
{
    if (name.isEmpty() || m_members.isEmpty())
        return nullptr;
    // Unlike the index operator used in writeMember, this lookup adds no entry for an unknown
    // name.
    return m_members.value(name, nullptr);
}

// ---- active record ----

void CHIntent::enableActiveRecord()
{
    // Writes the starting values again if they exist, so a second call also puts the ids back to
    // -1 and empties the timestamps.
    addStandardMembers();
    m_activeRecord = true;
}

bool CHIntent::isActiveRecord() const
{
    return m_activeRecord;
}

// Built at the first use and shared from then on, so that the names are not converted from Latin-1
// for each record.
const CHIntent::StandardNames &CHIntent::standardNames()
{
    static const StandardNames names{QLatin1String(STANDARD_ID), QLatin1String(STANDARD_ATTACHABLE_ID),
                                     QLatin1String(STANDARD_ATTACHABLE_TYPE), QLatin1String(STANDARD_CREATED_AT),
                                     QLatin1String(STANDARD_UPDATE_AT)};
    return names;
}

void CHIntent::addStandardMembers()
{
    const StandardNames &names = standardNames();
    // Every active record is built with these; the empty text is made once.
    static const QString empty = QString::fromUtf8("");
    // These go through the typed writes: a member that already has one of these names but another
    // type keeps its value, since the write is refused.
    setInt(names.id, -1);
    setInt(names.attachableId, -1);
    setString(names.attachableType, empty);
    setString(names.createdAt, empty);
    setString(names.updateAt, empty);
}

void CHIntent::removeStandardMembers()
{
    for (const char *name : STANDARD_MEMBERS)
        removeMember(QLatin1String(name));
}

bool CHIntent::isStandardMember(const QString &name)
{
    for (const char *standard : STANDARD_MEMBERS) {
        if (name == QLatin1String(standard))
            return true;
    }
    return false;
}

QString CHIntent::formatTimestamp(const QDateTime &time)
{
    // The C locale gives English month names whatever the system language. With "ap" the hours run
    // from 01 to 12, so 15:07 is written as 03:07 with pm at the end.
    return QLocale::c().toString(time, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
}

QString CHIntent::currentTimestamp()
{
    return timestampAt(QDateTime::currentMSecsSinceEpoch());
}

QString CHIntent::timestampAt(qint64 milliseconds)
{
    // Every insert and update stamps two members, many within one second.
    // The offset comes from the cache rather than from the zone file each
    // time, and the text of one second at one offset is formatted once:
    // a millisecond only changes the three digits after the last ':' (the
    // format ends "ss:zzz ap").
    const qint64 remainder = milliseconds % 1000;
    // Division truncates toward zero, so times before the epoch need one second less: for -1500 ms
    // the quotient is -1 and the remainder -500, which gives second -2 and millisecond 500.
    const qint64 second = milliseconds / 1000 - (remainder < 0 ? 1 : 0);
    const int millisecond = static_cast<int>(remainder < 0 ? remainder + 1000 : remainder);
    const int offset = CLocalTime::offsetAt(second);
    // Each thread has its own cached text, so no lock is needed and no thread sees another's
    // half-updated values.
    thread_local qint64 lastSecond = 0;
    thread_local int lastOffset = 0;
    thread_local QString lastText;
    thread_local int digitsAt = -1;
    // The empty text marks the first call on a thread, since 0 is a valid second. The offset is
    // compared as well, because the same second reads differently under another offset.
    if (lastText.isEmpty() || second != lastSecond || offset != lastOffset) {
        lastText = formatTimestamp(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::OffsetFromUTC, offset));
        lastSecond = second;
        lastOffset = offset;
        // Index of the first millisecond digit. If no colon were found this would be 0, and the
        // test below would leave the text alone.
        digitsAt = lastText.lastIndexOf(QLatin1Char(':')) + 1;
    }
    QString text = lastText;
    if (digitsAt > 0 && digitsAt + 3 <= text.size()) {
        // The non-const data call detaches the copy, so the digits are written into this text and
        // the cached one stays unchanged.
        QChar *digits = text.data() + digitsAt;
        // For 42 the three digits are 42 / 100 = 0, 42 / 10 % 10 = 4 and 42 % 10 = 2, giving
        // "042".
        digits[0] = QLatin1Char(static_cast<char>('0' + millisecond / 100));
        digits[1] = QLatin1Char(static_cast<char>('0' + millisecond / 10 % 10));
        digits[2] = QLatin1Char(static_cast<char>('0' + millisecond % 10));
    }
    return text;
}
