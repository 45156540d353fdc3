#pragma once
#include "hintent/hintenttypes.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

// Used by reference only in the JSON and XML form declarations.
class QXmlStreamReader;
class QXmlStreamWriter;
namespace Json {
class Value;
}
struct stat;

// The one dynamic record type: a class name and a table of named, typed
// members. Members hold LongLong, Bool, Double, QString, QStringList or one of
// the five registered value types (hintenttypes.h); records nest through
// HSharedPtr and HIntentList members and keep a back-link to their holder.
//
// Reads never fail loudly: they clear *ok and answer a fixed sentinel. Writes
// answer false and leave the record as it was. Nothing here logs or throws.
// Every typed accessor has a by-name form (getBool) and a core form
// (getBoolValue) that behave identically.
//
// A record is used by one thread at a time; it carries no lock.
class CHIntent
{
public:
    // Sentinels answered by reads that cannot deliver.
    static constexpr int INT_SENTINEL = -3276890;
    static constexpr qint64 LONGLONG_SENTINEL = -3276890;
    static constexpr double DOUBLE_SENTINEL = -65335.0;
    static constexpr qint64 INTLIST_ITEM_SENTINEL = -32768;

    // Names of the standard members of an active record.
    static constexpr const char *STANDARD_ID = "h_id";
    static constexpr const char *STANDARD_ATTACHABLE_ID = "attachable_id";
    static constexpr const char *STANDARD_ATTACHABLE_TYPE = "attachable_type";
    static constexpr const char *STANDARD_CREATED_AT = "created_at";
    static constexpr const char *STANDARD_UPDATE_AT = "update_at";
    // The same names as Qt texts made once: the store names them for every
    // row it writes or reads.
    struct StandardNames
    {
        QString id, attachableId, attachableType, createdAt, updateAt;
    };
    static const StandardNames &standardNames();

    // ---- virtual operations; keep this order, callers rely on the layout ----

    // Makes this record a copy of other (class name, parent link, flag, key
    // list, members) and returns it. Safe when other is this record or a
    // record nested inside it: the copy is made before anything is released.
    virtual CHIntent &assign(const CHIntent &other);
    virtual ~CHIntent();
    // A new deep copy of the same record class; the caller owns it.
    virtual CHIntent *clone() const;
    // A new default record of the same record class; the caller owns it. A
    // plain record answers a plain "CHIntent", not a copy of its class name.
    virtual CHIntent *create() const;
    // Object store entry points: insert answers the new row id, save the row
    // id, remove success; 0 or false on failure (see "storing and removing").
    virtual int insert(int parentId, const QString &parentClassName);
    virtual int save(bool write);
    virtual bool remove();
    // Hooks every record carries; nothing in the system calls them.
    virtual void beforeSave();
    virtual void afterSave();
    virtual void afterLoad();
    virtual bool canSave();
    virtual bool canRemove();

    // ---- construction and identity ----
    CHIntent();
    explicit CHIntent(const QString &className);
    CHIntent(const CHIntent &other);
    CHIntent &operator=(const CHIntent &other) { return assign(other); }

    // Drops every member, empties the class name and clears the parent link;
    // the active-record flag and the key list stay.
    void clear();
    QString getClassName() const;
    void setClassName(const QString &className);
    CHIntent *getParent() const;
    void setParent(CHIntent *parent);
    // Deep copy of other's identity and members over this record. Members of
    // this record that other lacks stay; nested records are cloned.
    void copyFrom(const CHIntent &other);

    // ---- typed reads: by-name form, then core form ----
    // getInt answers the low 32 bits of the 64-bit read.
    int getInt(QString name, bool *ok = nullptr) const;
    qint64 getLongLong(QString name, bool *ok = nullptr) const;
    qint64 getLongLongValue(const QString &name, bool *ok = nullptr) const;
    bool getBool(QString name, bool *ok = nullptr) const;
    bool getBoolValue(const QString &name, bool *ok = nullptr) const;
    double getDouble(QString name, bool *ok = nullptr) const;
    double getDoubleValue(const QString &name, bool *ok = nullptr) const;
    QString getString(QString name, bool *ok = nullptr) const;
    QString getStringValue(const QString &name, bool *ok = nullptr) const;

    // Lists and nested records are read only as their exact type. The record
    // pointers handed out are the nested records themselves, not copies.
    QStringList getStringList(QString name, bool *ok = nullptr) const;
    QStringList getStringListValue(const QString &name, bool *ok = nullptr) const;
    IntList getIntList(QString name, bool *ok = nullptr) const;
    IntList getIntListValue(const QString &name, bool *ok = nullptr) const;
    DoubleList getDoubleList(QString name, bool *ok = nullptr) const;
    DoubleList getDoubleListValue(const QString &name, bool *ok = nullptr) const;
    BoolList getBoolList(QString name, bool *ok = nullptr) const;
    BoolList getBoolListValue(const QString &name, bool *ok = nullptr) const;
    HIntentList getHIntentList(QString name, bool *ok = nullptr) const;
    HIntentList getHIntentListValue(const QString &name, bool *ok = nullptr) const;
    HSharedPtr getHIntent(QString name, bool *ok = nullptr) const;
    HSharedPtr getHIntentValue(const QString &name, bool *ok = nullptr) const;

    // Item reads: 0 <= index < size of a member of exactly that list type.
    QString getStringListItem(const QString &name, qint64 index, bool *ok = nullptr) const;
    qint64 getIntListItem(const QString &name, qint64 index, bool *ok = nullptr) const;
    double getDoubleListItem(const QString &name, qint64 index, bool *ok = nullptr) const;
    bool getBoolListItem(const QString &name, qint64 index, bool *ok = nullptr) const;
    HSharedPtr getHIntentListItem(const QString &name, qint64 index, bool *ok = nullptr) const;

    // ---- typed writes: by-name form, then core form ----
    // A write creates a missing member with the written type, replaces the
    // value of a member of that type and refuses any other type, except that
    // the two number types take each other's writes (a LongLong written to a
    // Double member is stored as a double, a Double written to a LongLong
    // member is stored truncated toward zero).
    bool setInt(QString name, int value);
    bool setIntValue(const QString &name, int value);
    bool setLongLong(QString name, qint64 value);
    bool setLongLongValue(const QString &name, qint64 value);
    bool setBool(QString name, bool value);
    bool setBoolValue(const QString &name, bool value);
    bool setDouble(QString name, double value);
    bool setDoubleValue(const QString &name, double value);
    bool setString(QString name, const QString &value);
    bool setStringValue(const QString &name, const QString &value);
    // 8-bit text read as UTF-8; a null pointer is empty text.
    bool setCString(QString name, const char *value);
    bool setCStringValue(const QString &name, const char *value);
    // Read as UTF-8 up to the first NUL.
    bool setStdString(QString name, const std::string &value);
    bool setStdStringValue(const QString &name, const std::string &value);
    bool setStringList(QString name, const QStringList &value);
    bool setStringListValue(const QString &name, const QStringList &value);
    bool setIntList(QString name, const IntList &value);
    bool setIntListValue(const QString &name, const IntList &value);
    bool setDoubleList(QString name, const DoubleList &value);
    bool setDoubleListValue(const QString &name, const DoubleList &value);
    bool setBoolList(QString name, const BoolList &value);
    bool setBoolListValue(const QString &name, const BoolList &value);

    // Nested records are stored as clones parented to this record, so the
    // caller's record is never shared with the member. With resetIdentity an
    // active-record clone gets fresh standard members (the store sees it as
    // new); records nested inside the clone keep theirs.
    bool setHIntent(QString name, const HSharedPtr &value, bool resetIdentity = false);
    bool setHIntentValue(const QString &name, const HSharedPtr &value, bool resetIdentity = false);
    bool setHIntentObject(const QString &name, const CHIntent *value, bool resetIdentity = false);
    // Null elements are skipped; the others are cloned as above, in order.
    bool setHIntentList(QString name, const HIntentList &value, bool resetIdentity = false);
    bool setHIntentListValue(const QString &name, const HIntentList &value, bool resetIdentity = false);

    // ---- appends: the member must exist with exactly that list type ----
    bool appendToStringList(const QString &name, const QString &value);
    bool appendToIntList(const QString &name, qint64 value);
    bool appendToDoubleList(const QString &name, double value);
    bool appendToBoolList(const QString &name, bool value);
    bool appendToHIntentList(const QString &name, const HSharedPtr &value, bool resetIdentity = false);
    bool appendObjectToHIntentList(const QString &name, const CHIntent *value, bool resetIdentity = false);

    // ---- member management ----
    bool hasMember(const QString &name) const;
    // The member's variant user type id; 0 for a missing member.
    int getMemberType(const QString &name) const;
    bool removeMember(const QString &name);
    // In the table's hash order; callers must not rely on any order.
    QStringList getMemberNames() const;
    // Element count of a list member; -1 for any other or a missing member.
    int getListSize(const QString &name) const;
    // A single value becomes a one-element list of the matching list type.
    bool convertMemberToList(const QString &name);
    // Between the scalar types (QMetaType::Bool, LongLong, Double, QString)
    // with the conversions of the scalar reads.
    bool changeMemberType(const QString &name, int targetTypeId);
    // Only scalar members, each name once.
    bool addKeyMember(const QString &name);
    QStringList getKeyMembers() const;
    // The stored variant, for code that inspects members in place; null when
    // missing. Valid until the member is removed or the record cleared.
    QVariant *findMemberValue(const QString &name);
    const QVariant *findMemberValue(const QString &name) const;

    // ---- active record ----
    void enableActiveRecord();
    bool isActiveRecord() const;
    // h_id and attachable_id -1, attachable_type, created_at and update_at
    // empty, through the ordinary setters (a member of a wrong type keeps its
    // value).
    void addStandardMembers();
    void removeStandardMembers();
    static bool isStandardMember(const QString &name);
    // Time stamps of the standard members: "MMM-dd-yyyy hh:mm:ss:zzz ap" with
    // English month names whatever the process locale.
    static QString formatTimestamp(const QDateTime &time);
    static QString currentTimestamp();
    // The stamp of a moment (milliseconds since the epoch) in local time:
    // formatTimestamp's text, made from the text of its second.
    static QString timestampAt(qint64 millisecondsSinceEpoch);

    // ---- class registry ----
    // The first registration of a name stays. The first call in the process
    // creates the registry, registers the value types and makes UTF-8 the
    // local 8-bit codec. A null prototype is not entered.
    static void registerClass(const QString &className, const HSharedPtr &prototype);
    static bool isClassRegistered(const QString &className);
    // The prototype itself (shared, not a copy), or null.
    static HSharedPtr getRegisteredClass(const QString &className);
    // A new default record of the registered class, named className; for an
    // unregistered name a plain record when allowUnregistered, else null.
    // The caller owns the record.
    static CHIntent *createInstance(const QString &className, bool allowUnregistered);
    // Every (name, prototype) entry in hash order, read-only; empty before
    // the first registration.
    static const QHash<QString, HSharedPtr> &registeredClasses();
    // One line per entry to the Qt debug stream.
    static void dumpRegisteredClasses();

    // ---- JSON form and record files ----
    // Compact JSON text: no white space, members in hash order, standard
    // members and class names left out; texts and names escaped, "null" in
    // any case written as null, non-finite doubles as null.
    static QString toJson(const CHIntent &record);
    // JSON to records: the root is a plain "anonymous" record, a nested
    // object a record named after its member (an instance of that class when
    // it is registered); member types follow the JSON value kinds. Null for
    // an empty or malformed text, a root that is not an object, an object
    // without members, or an element the conversion cannot take.
    static HSharedPtr fromJsonString(const QString &text);
    // Null for a value that is not an object; {} gives an empty record.
    static HSharedPtr fromJsonValue(const Json::Value &value);
    // The recursive conversion; null for a JSON null or an element the
    // conversion cannot take (the library's exception does not escape).
    static HSharedPtr fromJsonObject(const Json::Value &value, const QString &className);
    // Record files: "/opt/pevra/vital/<className>.json" under the root
    // prefix. A class name that is empty, "." or "..", or holds "/" or NUL is
    // refused (ok false, nothing touched). Files are replaced atomically with
    // mode 0600; each write logs one INFO line with the path.
    static HSharedPtr loadFromJsonFile(const QString &className, bool *ok = nullptr);
    // Record files parsed so far in this process: a file is parsed again
    // only once its content changed.
    static quint64 jsonFileParses();
    // The status a record-file read takes of the file it opened (fstat);
    // a test puts its own in place, such as one under which every version
    // of a file looks the same, as on a file system whose times tick in
    // whole seconds. Null puts fstat back.
    using JsonFileStatus = int (*)(int descriptor, struct stat *status);
    static void setJsonFileStatusForTests(JsonFileStatus status);
    // The record a load would give, shared read-only and made once per
    // version of the file: for readers of a member or two, which would
    // otherwise copy the whole record on every read. Null where a load
    // gives null.
    static QSharedPointer<const CHIntent> viewJsonFile(const QString &className);
    static void writeToJsonFile(const HSharedPtr &record, const QString &className, bool *ok = nullptr);
    // True when the file is gone afterwards (also when there was none).
    static bool removeJsonFile(const QString &className);
    // Removes the hidden temporary files that record writes cut short (a
    // killed run) left in the record directory; the number removed.
    static int removeInterruptedJsonWrites();
    // The system path of a record file ("/opt/pevra/vital/<className>.json",
    // resolved where it is opened); empty for a refused class name.
    static QString jsonFilePath(const QString &className);
    // The directory (a system path) the record files are in.
    static QString jsonFileDirectory();

    // ---- XML forms ----
    // Attribute form: an element per record, "<name>__attr" members as its
    // attributes, "<name>__value" as its text, other members as children,
    // repeated children as lists. Typed form: "CHIntent"/"Member" elements
    // that carry class, names and types and read back losslessly (doubles to
    // six significant digits). Element form: element text converted to the
    // members a registered class declares. Readers bound the nesting depth
    // and answer null for a document cut or malformed before the root's end.
    static QString toXml(const HSharedPtr &record, bool attributeForm);
    static void writeAttributeXml(const CHIntent &record, QXmlStreamWriter &writer,
                                  const QString &elementName = QString());
    static void writeXmlAttributes(const CHIntent &record, QXmlStreamWriter &writer);
    static void writeTypedXml(const CHIntent &record, QXmlStreamWriter &writer);
    // The path goes through the root prefix.
    static HSharedPtr loadFromXmlFile(const QString &path);
    static HSharedPtr fromXmlString(const QString &text);
    static HSharedPtr fromTypedXmlString(const QString &text);
    static HSharedPtr fromElementXmlString(const QString &text);
    static HSharedPtr fromXmlReader(QXmlStreamReader &reader, bool attributeForm);
    // One element each, entered on its start tag (or before it with an empty
    // name) and left on its end tag; a result with a parent or target has
    // been stored into it.
    static HSharedPtr readAttributeXml(QXmlStreamReader &reader, const QString &elementName,
                                       CHIntent *parent, bool &error, int depth = 0);
    static HSharedPtr readTypedXml(QXmlStreamReader &reader, const QString &elementName, bool &error,
                                   int depth = 0);
    static void readTypedXmlList(QXmlStreamReader &reader, const QString &listType,
                                 const QString &enclosingName, const QString &memberName,
                                 CHIntent *record, bool &error, int depth = 0);
    static HSharedPtr readElementXml(QXmlStreamReader &reader, const QString &elementName,
                                     CHIntent *target, bool &error, int depth = 0);
    // The nested record (shared, not a copy) reached through HSharedPtr
    // members named in turn; null for an empty path or a missing step.
    HSharedPtr getHIntentByPath(const QStringList &names) const;
    // Copies members other than standard members, attribute members and the
    // excluded names into target; nested records as clones with fresh
    // standard members. True when at least one member was copied.
    bool copyMembersTo(const HSharedPtr &target, const QStringList &excluded = QStringList()) const;
    static bool copyMembers(const HSharedPtr &source, const HSharedPtr &target,
                            const QStringList &excluded = QStringList());

    // ---- object store: schema ----
    // One table per active-record class, named after it; one column per
    // member, named member + "_h_" + type tag; a link table
    // <class>_polymorphic ties nested records to their holders.
    using CDBConnectionPtr = QSharedPointer<class CDBConnection>;
    // Creates or upgrades the tables of every registered active-record class.
    static void createAllTables();
    // On a prototype: table, unique index, link table and link indexes in one
    // transaction.
    bool createTable();
    // 0 no table (or its columns unreadable), 1 a statement failed, 2 current.
    int upgradeTable(const CDBConnectionPtr &connection);
    QString columnName(const QString &memberName) const;
    QString columnName(const QString &memberName, const QVariant &value) const;
    QString sqlTypeOf(const QString &memberName, const QVariant &value) const;
    // The type id of a tag (trimmed in place, compared upper-cased), 0 if none.
    static int typeFromTag(QString &tag);
    // The tag of a value type id, empty for a type without a column.
    static QString typeTagOf(int typeId);
    bool runTransactionStatement(const CDBConnectionPtr &connection, bool begin);
    bool rollbackTransaction(const CDBConnectionPtr &connection);
    bool executeStatement(const CDBConnectionPtr &connection, const QString &sql, bool rollbackOnFailure);
    static bool queryHasRow(const QString &sql, bool &ok);
    // Table and column names are written into SQL unquoted, so only plain
    // identifiers ([A-Za-z_][A-Za-z0-9_]*) may become one; prints the refusal.
    static bool isPlainIdentifier(const QString &name);
    static bool checkIdentifier(const QString &name);

    // ---- object store: loading ----
    // Child row id -> child_type + "_h_" + child_name, ascending by id.
    typedef QMultiMap<int, QString> LinkMap;
    // Reads this record's row (by its h_id) and its nested records; answers
    // the id, 0 when the row is missing or a list element cannot be created.
    int loadById(const CDBConnectionPtr &connection);
    LinkMap loadChildLinks(const CDBConnectionPtr &connection, const QString &childName,
                           const QString &table, int parentId);
    static HSharedPtr loadFirstBySql(HSharedPtr instance, const QString &selection, bool &ok);
    static HIntentList loadAllBySql(const QString &selection, const QString &className, bool &ok);
    // Makes the whole tree new again (h_id -1), so saving it inserts rows.
    void resetIdentityRecursive();
    bool removeListItem(const QString &memberName, qint64 index);
    HSharedPtr getHIntentByValue(const QString &name, bool *ok = nullptr) const;
    // Stores column i of a row under member in the form its scalar or list
    // tag names; false (nothing stored) for a nested-record or unknown tag.
    bool readStoredColumn(const QString &member, const QString &tag, class CDBStatement *statement, int i);

    // ---- object store: storing and removing ----
    // Each top-level insert, save or remove runs in one transaction on one
    // pooled connection; a failure anywhere in the tree rolls all of it back,
    // and the records it had inserted are new again (h_id -1).
    bool validateForSave();
    qint64 insertRow(const CDBConnectionPtr &connection, int parentId, const QString &parentClassName);
    // As insertRow, with the transaction chosen by the caller.
    qint64 insertRowInTransaction(const CDBConnectionPtr &connection, int parentId,
                                  const QString &parentClassName, bool ownTransaction);
    bool storeChildWithLink(const CDBConnectionPtr &connection, const HSharedPtr &child,
                            const QString &holderClassName, int holderId, const QString &memberName);
    int updateRow(const CDBConnectionPtr &connection, bool ownTransaction);
    bool bindMemberValue(const QString &memberName, int index, class CDBStatement *statement,
                         const QVariant &value);
    bool deleteRowRecursive(const CDBConnectionPtr &connection, int rowId, const QString &className,
                            int holderId, const QString &holderClassName);
    bool removeRecursive(const CDBConnectionPtr &connection, bool ownTransaction);
    bool deleteSelectedRows(const CDBConnectionPtr &connection, const QString &selection);
    // class name + "_h_" + member name: how a link row names a nested record.
    QString linkKey(const QString &memberName) const;
    // ":" and the member name without underscores.
    static QString parameterName(const QString &memberName);

    // ---- object store: queries and select ----
    // Values are written into selections as text literals with their single
    // quotes doubled; columns come only from the class's own members.
    static QString sqlLiteral(const QString &value);
    // For condition translations: whether a token is "(", ")", "AND" or
    // "OR", and the SQL literal of a quoted term value (%20 back to blanks).
    static bool isConditionKeyword(const QString &token);
    static QString conditionLiteral(const QString &quoted);
    QString orderByClause(const QString &orderMember, bool ascending) const;
    QString selectIdsByMemberSql(const QString &memberName, const QString &value, int offset, int limit,
                                 const QString &orderMember, bool ascending, bool withParent) const;
    QString selectIdsByMembersSql(const QStringList &memberNames, const QStringList &values, int offset, int limit,
                                  const QString &orderMember, bool ascending, bool withParent) const;
    QString selectIdsByConditionSql(const QString &condition, int offset, int limit, const QString &orderMember,
                                    bool ascending) const;
    static bool exists(const QString &className, bool &ok, const QString &memberName, const QString &value);
    static bool exists(const QString &className, bool &ok, const QStringList &memberNames,
                       const QStringList &values);
    static int count(const QString &className);
    static QStringList getTableNames();
    static bool dropTables(const QStringList &names);
    static HSharedPtr findFirst(const QString &className, bool &ok, const QString &memberName,
                                const QString &value);
    static HSharedPtr findFirst(const QString &className, bool &ok, const QStringList &memberNames,
                                const QStringList &values);
    static HSharedPtr findFirstByCondition(const QString &className, bool &ok, const QString &condition);
    static HIntentList findAll(const QString &className, bool &ok, const QString &memberName, const QString &value,
                               int offset, int limit, const QString &orderMember, bool ascending);
    static HIntentList findAll(const QString &className, bool &ok, const QStringList &memberNames,
                               const QStringList &values, int offset, int limit, const QString &orderMember,
                               bool ascending);
    static HIntentList findAll(const QString &className, bool &ok, int offset, int limit,
                               const QString &orderMember, bool ascending);
    static HIntentList findAllByCondition(const QString &className, bool &ok, const QString &condition, int offset,
                                          int limit, const QString &orderMember, bool ascending);
    // Remove every match (no cap), each with its nested records.
    static bool removeWhere(const QString &className, const QString &memberName, const QString &value);
    static bool removeWhere(const QString &className, const QStringList &memberNames, const QStringList &values);
    static bool removeAll(const QString &className);
    static bool removeBySelection(const HSharedPtr &prototype, const QString &selection);
    static HSharedPtr getFirstRecord(const QString &className, bool &ok);
    // Multi-class projection: items Class.member or Class.member(alias), or
    // Class.* (expanded in the caller's list); one plain record per row.
    static HIntentList select(QStringList &items, bool &ok, const QString &condition, QString &groupBy,
                              bool distinct, int offset, int limit);
    // The statement select runs, without running it; empty (ok false) when
    // the items, condition or grouping are refused.
    static QString selectStatement(QStringList &items, bool &ok, const QString &condition, QString &groupBy,
                                   bool distinct, int offset, int limit);
    static QString selectItemColumn(const QString &item);
    static bool getQualifiedMemberNames(const QString &className, QStringList &out);

private:
    typedef QHash<QString, QVariant *> MemberTable;

    bool writeMember(const QString &name, const QVariant &value);
    // Stores value in an existing member: as it is for the member's type,
    // converted between whole and decimal numbers, else refused.
    static bool assignMember(QVariant *member, const QVariant &value);
    // The value column i of a row holds, in the form its scalar or list tag
    // names; false for a nested-record or unknown tag.
    static bool storedColumnValue(const QString &tag, class CDBStatement *statement, int i, QVariant &value);
    bool storeNested(const QString &name, const CHIntent *value, bool resetIdentity);
    bool appendNested(const QString &name, const CHIntent *value, bool resetIdentity);
    // Appends a record made for the list (not a copy of it); the list owns
    // it from then on, also when the append is refused (it is deleted).
    bool appendOwnedToHIntentList(const QString &name, CHIntent *value);
    CHIntent *adoptClone(const CHIntent &source, bool resetIdentity);
    void replaceMember(const QString &name, const QVariant &value);
    static MemberTable copyMembers(const CHIntent &source, CHIntent *newParent);
    static void deleteMembers(MemberTable &table);

    MemberTable m_members;
    CHIntent *m_parent = nullptr;
    QString m_className;
    bool m_activeRecord = false;
    QStringList m_keyMembers;
};
