#pragma once
#include "db/dbconnectionpool.h"
#include "hintent/hintent.h"

#include <QDir>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CDBStatement;

// Carries the stored controller-access record (class CPEVRAZolDetails)
// across program versions. Versions below 2.7 kept it as a row of the record
// database; later ones in its record file. Whatever the source, the record
// ends up in the record file, stamped with the running version.
//
// The record class belongs to the persistent state of the service library,
// which this library must not depend on: the record is named by its class,
// and its default comes from the class registry (createInstance), so every
// program that links the service's record registrations gets the real one.
//
// The class also carries a reader and copier for rows of an old record
// database, driven by that database's own table layout; neither entry
// operation uses it. Both read and write the database the connection pool
// points at.
//
// One instance per run, used on the main thread only; both entry operations
// answer 0 on every path and report what happened through the log.
class CMigrationSequence : public QObject
{
    Q_OBJECT

public:
    CMigrationSequence();
    ~CMigrationSequence() override;

    // ---- entry operations ----
    // At every start: the record file is stamped, or filled from the
    // database of an older version, or written with the defaults.
    int migrateDatabaseToJsonFiles();
    // The upgrade run: the record of the previous version's directory is
    // carried over, then the previous version directories are removed.
    int migrateFromPreviousVersion();

    // ---- versions and version directories ----
    // The first three "."-fields as numbers (missing or not a number: 0).
    static bool isVersionGreater(const QString &a, const QString &b);
    static bool isVersionBelow270(const QString &version);
    // Bare names of the sub-directories named like 6_9_0_0 that hold a
    // file of that name, in lexicographic order. directory is a path of this
    // machine (the installation root is a real path).
    static QStringList findVersionDirectoriesContaining(const QDir &directory, const QString &fileName);
    // The entry with the highest four "_"-fields; ties keep the earlier one,
    // 0_0_0_0 is never chosen, an empty list gives an empty text.
    static QString selectHighestVersionDirectory(const QStringList &names);
    // The directory the version file names, else the highest.
    static QString selectPreviousVersionDirectory(const QStringList &names);
    // The same choice from the version file's text (taken whole, untrimmed).
    static QString choosePreviousVersionDirectory(const QString &versionFileText, const QStringList &names);
    // "/opt/pevra/tmp/pevraversion.txt", a system path.
    static QString versionFilePath();

    // ---- old-database reader ----
    // Table and link-table names come from class names and link rows;
    // each one must be a plain identifier before it reaches SQL, and row
    // ids are bound, never spliced.
    QString columnNameForMember(const CHIntent &record, const QString &memberName) const;
    // A plain record named className with one member per column of its
    // table, each holding the default of the column's type; null (logged)
    // when the table is missing or has no columns.
    HSharedPtr prototypeFromTableSchema(const QString &className, const CDBConnectionPtr &connection) const;
    HSharedPtr cachedPrototype(const QString &className) const;
    // The cached prototype, else one built from the table and cached.
    HSharedPtr prototypeFor(const QString &className, const CDBConnectionPtr &connection);
    IntList readRowIds(const QString &className, const CDBConnectionPtr &connection) const;
    // Fills the record's members from the row; rowId -1 reads every row in
    // turn, so the last one's values stay. False when the statement fails.
    bool readRowIntoRecord(const QString &className, const HSharedPtr &record, const CDBConnectionPtr &connection,
                           qint64 rowId) const;
    // The records linked under parent (one level: their own nested records
    // are not read). Classes first met here get their prototype from their
    // table.
    bool readChildRecords(const QString &className, const HSharedPtr &parent, const CDBConnectionPtr &connection);
    void readAllRecords(const QString &className, const HSharedPtr &prototype, const CDBConnectionPtr &connection,
                        HIntentList &records);
    void readControllerDetailsRecords(HIntentList &records);

    // ---- copier ----
    // A new active record shaped like the record's class table: members the
    // table lacks are dropped, columns the record lacks keep their defaults
    // (a nested-record column without a nested record holding members is
    // left out). Null when a nested record cannot be adapted.
    HSharedPtr adaptToTableSchema(const HSharedPtr &record, const CDBConnectionPtr &connection);
    bool bindMemberValue(const QString &memberName, int index, CDBStatement *statement, CHIntent &record) const;
    // The record tree written through the record store, every record of it
    // as a new row (row ids it holds from another database are dropped): a
    // top-level call (empty parentClass) is one transaction, rolled back
    // whole on any failure below it. The new row id, 0 on failure.
    qint64 insertRecord(const HSharedPtr &record, const CDBConnectionPtr &connection, int parentId,
                        const QString &parentClass) const;
    bool insertChildRecord(const CDBConnectionPtr &connection, const HSharedPtr &child, const QString &parentClass,
                           int parentId, const QString &memberName) const;
    bool beginOrCommit(const CDBConnectionPtr &connection, bool begin) const;
    bool rollback(const CDBConnectionPtr &connection) const;
    bool executeSql(const CDBConnectionPtr &connection, const QString &sql, bool rollbackOnFailure) const;
    // Writes every record of records() in order; 1 when all were written,
    // 0 at the first that could not be adapted or written.
    int transferRecords();
    // The records transferRecords writes; empty unless a caller fills it.
    HIntentList &records() { return m_records; }

private:
    // Runs one statement of the reader on table, with boundId as its one
    // parameter when given; onRow sees every row. False when the table name
    // is refused (printed) or the statement fails (logged as a missing
    // table).
    bool forEachRow(const CDBConnectionPtr &connection, const QString &table, const QString &sql,
                    const std::optional<qint64> &boundId, const std::function<void(CDBStatement &)> &onRow) const;
    // A member holding the default of the column type tag; nothing for a
    // tag outside the type table.
    void addDefaultMember(CHIntent &record, const QString &name, QString tag) const;

    // ---- the upgrade's steps ----
    QString versionDirectoryPath(const QString &name) const;
    void migrateFromRecordFile(const QString &previous);
    void migrateFromDatabase(const QString &previous, const QString &previousVersion);
    void keepOrWriteDefaultRecord();
    // The row of the local controller, stamped, into the record file; the
    // defaults when there is no row and the record file holds no record.
    void copyStoredRecord(bool upgrade);
    void removeVersionDirectories(const QStringList &candidates) const;

    QString m_version;
    QDir m_baseDir;
    HIntentList m_records;
    QHash<QString, HSharedPtr> m_prototypes;
    int m_hSharedPtrType = 0;
    int m_hIntentListType = 0;
    int m_intListType = 0;
    int m_doubleListType = 0;
    int m_boolListType = 0;
};
