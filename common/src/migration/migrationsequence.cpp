// The start-up conversion and the upgrade migration of the controller-access
// record, with the version checks and the choice of version directories.
#include "migration/migrationsequence.h"

#include "hintent/recordfileupdate.h"
#include "logger/log.h"
#include "logger/loggingconstants.h"
#include "migration/migrationconstants.h"
#include "platform/directoryconstants.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "platform/versionconstants.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>
#include <QVector>

#include <algorithm>

// Every line of the migration is INFO; the marked ones also go to the run's
// audit channel.
#define MIGRATION_LOG(message) PEVRA_LOG(CLogger::Info, (message))
#define MIGRATION_AUDIT(message) PEVRA_LOG_AUDIT(CLogger::Info, (message), CLogger::RunAudit)

namespace {

// The first count fields of text split at separator, as numbers; a missing
// field or one that is not a decimal number counts as 0.
QVector<int> numberFields(const QString &text, QChar separator, int count)
{
    const QStringList fields = text.split(separator);
    QVector<int> numbers(count, 0);
    for (int i = 0; i < count && i < fields.size(); ++i)
        numbers[i] = fields.at(i).toInt(nullptr, 10);
    return numbers;
}

bool fieldsBelow(const QVector<int> &a, const QVector<int> &b)
{
    return std::lexicographical_compare(a.constBegin(), a.constEnd(), b.constBegin(), b.constEnd());
}

void useUtf8Locale()
{
    if (QTextCodec *codec = QTextCodec::codecForName("UTF-8"))
        QTextCodec::setCodecForLocale(codec);
}

QString dotted(QString version)
{
    return version.replace(QLatin1Char('_'), QLatin1Char('.'));
}

QString underscored(QString version)
{
    return version.replace(QLatin1Char('.'), QLatin1Char('_'));
}

QString recordFileName()
{
    return MIGRATED_RECORD_CLASS + RECORD_FILE_SUFFIX;
}

// The record file counts as absent when it is missing, empty or unreadable.
HSharedPtr loadRecordFile()
{
    return CHIntent::loadFromJsonFile(MIGRATED_RECORD_CLASS);
}

bool writeRecordFile(const HSharedPtr &record)
{
    bool written = false;
    CHIntent::writeToJsonFile(record, MIGRATED_RECORD_CLASS, &written);
    return written;
}

bool stampAndWrite(const HSharedPtr &record, const QString &version)
{
    record->setString(RECORD_VERSION_MEMBER, version);
    return writeRecordFile(record);
}

// The class's own default record, from the registry: the record class lives
// with the persistent state of the service, which registers it before the
// entry point runs.
bool writeDefaultRecord()
{
    const HSharedPtr record(CHIntent::createInstance(MIGRATED_RECORD_CLASS, false));
    if (!record) {
        MIGRATION_LOG(QStringLiteral("The record class %1 is not registered, no default record is written")
                          .arg(MIGRATED_RECORD_CLASS));
        return false;
    }
    return writeRecordFile(record);
}

// The row of the local controller in the database the pool points at.
HSharedPtr findStoredRecord()
{
    bool ok = false;
    return CHIntent::findFirst(MIGRATED_RECORD_CLASS, ok, RECORD_KEY_MEMBER, RECORD_KEY_VALUE);
}

} // namespace

CMigrationSequence::CMigrationSequence()
    : QObject(nullptr), m_baseDir(QStringLiteral("."))
{
    registerHIntentValueTypes();
    m_hSharedPtrType = HSharedPtrTypeId;
    m_hIntentListType = HIntentListTypeId;
    m_intListType = IntListTypeId;
    m_doubleListType = DoubleListTypeId;
    m_boolListType = BoolListTypeId;
}

CMigrationSequence::~CMigrationSequence() = default;

bool CMigrationSequence::isVersionGreater(const QString &a, const QString &b)
{
    return fieldsBelow(numberFields(b, QLatin1Char('.'), 3), numberFields(a, QLatin1Char('.'), 3));
}

bool CMigrationSequence::isVersionBelow270(const QString &version)
{
    const QVector<int> fields = numberFields(version, QLatin1Char('.'), 2);
    MIGRATION_LOG(QStringLiteral("major = %1 minor=%2").arg(fields[0]).arg(fields[1]));
    return fieldsBelow(fields, QVector<int>{2, 7});
}

QStringList CMigrationSequence::findVersionDirectoriesContaining(const QDir &directory, const QString &fileName)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(VERSION_DIRECTORY_PATTERN));
    QStringList names = directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort(Qt::CaseSensitive);
    QStringList kept;
    for (const QString &name : qAsConst(names)) {
        if (!pattern.match(name).hasMatch())
            continue;
        if (!QFileInfo(directory.absoluteFilePath(name) + QLatin1Char('/') + fileName).isFile())
            continue;
        MIGRATION_LOG(QStringLiteral("Found a DB file in %1 directory.").arg(name));
        kept << name;
    }
    return kept;
}

QString CMigrationSequence::selectHighestVersionDirectory(const QStringList &names)
{
    QVector<int> best(4, 0);
    QString result;
    int position = 0;
    for (const QString &entry : names) {
        const QString name = CGlobal::getLastPathComponent(entry);
        MIGRATION_LOG(QStringLiteral("%1. Version %2 exists.").arg(++position).arg(name));
        const QVector<int> fields = numberFields(name, QLatin1Char('_'), 4);
        if (fieldsBelow(best, fields)) {
            best = fields;
            result = entry;
        }
    }
    return result;
}

QString CMigrationSequence::versionFilePath()
{
    return LOG_DIRECTORY_PATH + QLatin1Char('/') + VERSION_FILE_NAME;
}

QString CMigrationSequence::choosePreviousVersionDirectory(const QString &versionFileText, const QStringList &names)
{
    if (!versionFileText.isEmpty()) {
        const QString named = underscored(versionFileText);
        if (names.contains(named))
            return named;
    }
    return selectHighestVersionDirectory(names);
}

QString CMigrationSequence::selectPreviousVersionDirectory(const QStringList &names)
{
    QString text;
    if (!CGlobal::readFileToString(text, versionFilePath()))
        text.clear();
    return choosePreviousVersionDirectory(text, names);
}

int CMigrationSequence::migrateDatabaseToJsonFiles()
{
    useUtf8Locale();
    m_version = PROGRAM_VERSION_FULL;
    m_baseDir = QDir(QFileInfo(DATABASE_FILE_PATH).path() + QLatin1Char('/'));
    const QString databasePath = m_baseDir.absoluteFilePath(DATABASE_FILE_NAME);
    const bool databaseExisted = QFileInfo::exists(CSystemPath::resolve(databasePath));

    // Every run stamps its version, or fills the record from the database:
    // the record looked for and written as one update, so credentials a
    // command stores meanwhile are kept.
    const CRecordFileUpdate update;
    // Nothing is taken from the database, nor the database removed, without
    // the lock: the record write would fail. The next run migrates.
    if (update.failed())
        return 1;
    if (const HSharedPtr record = loadRecordFile()) {
        stampAndWrite(record, m_version);
        return 0;
    }
    MIGRATION_AUDIT(QStringLiteral("The JSON file is empty"));

    CDBConnectionPool &pool = CDBConnectionPool::instance();
    if (databaseExisted) {
        pool.setDatabasePath(DATABASE_FILE_PATH);
        copyStoredRecord(false);
        // The database of the older version stays where it is.
        pool.reset();
        return 0;
    }

    MIGRATION_AUDIT(QStringLiteral("No previous version of PEVRA DB detected to migrate"));
    CGlobal::initializeDatabaseAndLog();
    pool.setDatabasePath(DATABASE_FILE_PATH);
    if (const HSharedPtr found = findStoredRecord()) {
        const QString stored = found->getString(RECORD_VERSION_MEMBER);
        if (stored.isEmpty()) {
            MIGRATION_AUDIT(QStringLiteral("l_pevraVersionFromDB is empty"));
            return 0;
        }
        MIGRATION_AUDIT(QStringLiteral("l_pevraVersionFromDB is %1").arg(stored));
        const QString storedVersion = dotted(stored);
        const QString current = dotted(m_version);
        if (!isVersionGreater(current, storedVersion)) {
            MIGRATION_AUDIT(QStringLiteral("Migration not allowed from %1 to %2.").arg(storedVersion, current));
            return 0;
        }
        MIGRATION_LOG(QStringLiteral("DB Migration allowed"));
        stampAndWrite(found, current);
        if (CGlobal::removeFile(DATABASE_FILE_PATH))
            MIGRATION_AUDIT(QStringLiteral("Deleted DB file"));
        return 0;
    }
    MIGRATION_AUDIT(QStringLiteral("No entry in the DB..adding default values"));
    if (const HSharedPtr record = loadRecordFile()) {
        MIGRATION_LOG(QStringLiteral("JSON file is already present, updating the version"));
        stampAndWrite(record, m_version);
    } else if (writeDefaultRecord()) {
        MIGRATION_LOG(QStringLiteral("written to JSON file"));
    }
    // The pool stays pointed at the new database.
    return 0;
}

int CMigrationSequence::migrateFromPreviousVersion()
{
    useUtf8Locale();
    m_version = PROGRAM_VERSION_FULL;
    m_baseDir = QDir(CGlobal::installationRootPath());

    QStringList candidates = findVersionDirectoriesContaining(m_baseDir, DATABASE_FILE_NAME);
    if (candidates.isEmpty())
        candidates = findVersionDirectoriesContaining(m_baseDir, recordFileName());
    // Only 0_0_0_0 directories choose nothing: there is no version to take
    // the record from, as when there is no candidate at all.
    const QString previous = candidates.isEmpty() ? QString() : selectPreviousVersionDirectory(candidates);
    if (previous.isEmpty()) {
        MIGRATION_AUDIT(QStringLiteral("No previous version of PEVRA detected to migrate, migration is not needed."));
        keepOrWriteDefaultRecord();
        return 0;
    }

    const QString previousVersion = dotted(previous);
    if (!isVersionGreater(m_version, previousVersion)) {
        MIGRATION_AUDIT(QStringLiteral("Migration not allowed from %1 to %2.").arg(previousVersion, m_version));
        return 0;
    }
    if (isVersionBelow270(previousVersion))
        migrateFromDatabase(previous, previousVersion);
    else
        migrateFromRecordFile(previous);

    // The previous directories hold the only other copy of the record: they
    // go only once the record file holds one.
    if (loadRecordFile())
        removeVersionDirectories(candidates);
    else
        MIGRATION_LOG(QStringLiteral("The JSON file holds no record, the previous version directories are kept"));
    return 0;
}

void CMigrationSequence::keepOrWriteDefaultRecord()
{
    // A record file that loads holds the controller credentials of this
    // installation; defaults would throw them away. Looked for and written
    // as one update.
    const CRecordFileUpdate update;
    if (const HSharedPtr record = loadRecordFile()) {
        MIGRATION_LOG(QStringLiteral("JSON file is already present, updating the version"));
        stampAndWrite(record, m_version);
    } else if (writeDefaultRecord()) {
        MIGRATION_AUDIT(QStringLiteral("Created JSON file with default values."));
    }
}

QString CMigrationSequence::versionDirectoryPath(const QString &name) const
{
    return QDir::cleanPath(m_baseDir.absolutePath() + QLatin1Char('/') + name);
}

void CMigrationSequence::migrateFromRecordFile(const QString &previous)
{
    MIGRATION_AUDIT(QStringLiteral("Version is greater than or equal to 270"));
    const QString source = versionDirectoryPath(previous) + QLatin1Char('/') + recordFileName();
    const QString target = versionDirectoryPath(underscored(m_version)) + QLatin1Char('/') + recordFileName();
    MIGRATION_LOG(QStringLiteral("Paths are %1 %2").arg(source, target));
    if (CGlobal::copyFileWithRetry(source, target, false))
        MIGRATION_LOG(QStringLiteral("File copied successfully"));
    const CRecordFileUpdate update;
    if (const HSharedPtr record = loadRecordFile())
        stampAndWrite(record, m_version);
}

void CMigrationSequence::migrateFromDatabase(const QString &previous, const QString &previousVersion)
{
    MIGRATION_AUDIT(QStringLiteral("Migration will be done from %1 to %2").arg(previousVersion, m_version));
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    pool.setDatabasePath(versionDirectoryPath(previous) + QLatin1Char('/') + DATABASE_FILE_NAME);
    CGlobal::createVersionBackupDirectory();
    copyStoredRecord(true);
    pool.reset();
}

void CMigrationSequence::copyStoredRecord(bool upgrade)
{
    if (const HSharedPtr found = findStoredRecord()) {
        if (found->setString(RECORD_VERSION_MEMBER, m_version) && upgrade)
            MIGRATION_AUDIT(QStringLiteral("Updated the version in the JSON file"));
        writeRecordFile(found);
        return;
    }
    MIGRATION_AUDIT(QStringLiteral("No entry in the DB..adding default values"));
    // The upgrade reports the outcome on the audit channel too.
    const int channel = upgrade ? CLogger::RunAudit : CLogger::NoAudit;
    if (loadRecordFile())
        PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("PEVRA DB already initialised"), channel);
    else if (writeDefaultRecord())
        PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("updated the JSON file"), channel);
}

void CMigrationSequence::removeVersionDirectories(const QStringList &candidates) const
{
    // The running version's own directory is where the record was just
    // copied to; only the directories of earlier versions go.
    const QString own = underscored(m_version);
    for (const QString &name : candidates) {
        if (name == own)
            continue;
        const QString path = versionDirectoryPath(name);
        if (QFileInfo(path).isDir())
            CGlobal::removeDirectoryRecursively(path);
    }
}
