#include "staging/baselinecomponentsquery.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"
#include "logger/logger.h"
#include "staging/stagecommandexecutorlog.h"
#include "platform/directoryhandle.h"
#include "platform/global.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "staging/stagecommandexecutor.h"

#include <QFileInfo>

#include <memory>
#include <sqlite3.h>

namespace {

const QString kPackagePatterns[] = {QStringLiteral("*.rpm"), QStringLiteral("*.scexe")};

// The device families whose firmware the manager discovers on the host;
// a firmware key of any other family does not select its component.
const char *const kFirmwareFamilies[] = {
    ":QLOGIC", ":EMULEX", ":BROCADE", ":NIC", ":INTEL_NIC", ":NETXEN_NIC", ":TAPE",
    ":SEP",    ":BPM",    ":broadcom", ":sashba", ":lom", ":legacy",  ":sactrl",
};

// The terms of the firmware condition stand apart by runs of tabs, as the
// manager's own statements lay them out; SQLite reads tabs as blanks.
const QString kTermSeparator = QStringLiteral("\t\t\t");

QString like(const QString &column, const QString &pattern)
{
    // Double-quoted: SQLite takes a double-quoted word that names no column
    // as a string, which is how the manager's database is asked.
    return column + QStringLiteral(" like \"") + pattern + QLatin1Char('"');
}

// Runs one query and appends the non-empty texts of its first column;
// false when it could not be prepared or run.
bool collect(const CDBConnectionPtr &connection, const QString &sql, QStringList &values)
{
    CDBStatement *statement = connection->prepare(sql);
    if (!statement) {
        STAGE_LOG(CLogger::Error, QStringLiteral("Unable to create query statement."));
        return false;
    }
    if (!statement->step()) {
        connection->finalize(statement);
        STAGE_LOG(CLogger::Error, QStringLiteral("Unable to execute the statement: %1").arg(sql));
        return false;
    }
    do {
        bool read = false;
        const QString value = statement->getString(0, &read);
        if (read && !value.isEmpty())
            values << value;
    } while (statement->next());
    connection->finalize(statement);
    return true;
}

// The regular files of the directory (a system path) that are packages.
QStringList packageFiles(const QString &directory)
{
    QStringList names;
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return names;
    const CNameFilters packages(QStringList(std::begin(kPackagePatterns), std::end(kPackagePatterns)));
    for (const CDirectoryHandle::Entry &entry : handle.entries()) {
        if (entry.kind == CDirectoryHandle::File && packages.matches(entry.name))
            names << entry.name;
    }
    return names;
}

} // namespace

CDBConnectionPool &CBaselineComponentsQuery::pool()
{
    static const std::unique_ptr<CDBConnectionPool> baselinePool = CDBConnectionPool::createSeparate();
    return *baselinePool;
}

QString CBaselineComponentsQuery::selectedComponentsSql()
{
    const QString fileName = QStringLiteral("[CComponent].component_file_name_h_STRING");
    const QString expectedPath = QStringLiteral("[CSWKey].sw_key_expected_path_h_STRING");

    QStringList families;
    for (const char *family : kFirmwareFamilies)
        families << like(expectedPath, QLatin1Char('%') + QLatin1String(family) + QLatin1Char('%'));

    const QString selection = QStringLiteral("DISTINCT [CComponent].component_file_name_h_STRING FROM CComponent,CSWKey");
    const QString join = QStringLiteral("[CComponent].h_id_h_LONGLONG=[CSWKey].attachable_id_h_LONGLONG");
    const QString packages =
        QLatin1Char('(') + like(fileName, QStringLiteral("%.rpm")) + QStringLiteral(" OR ") + like(fileName, QStringLiteral("%.scexe")) + QLatin1Char(')');
    const QString selfDiscovery = like(expectedPath, QStringLiteral("%:sd:%"));
    const QString firmware = QLatin1Char('(') + like(expectedPath, QStringLiteral("%firmware%")) + kTermSeparator
                             + QStringLiteral("AND") + kTermSeparator + QLatin1Char('(')
                             + families.join(kTermSeparator + QStringLiteral("OR") + kTermSeparator) + QStringLiteral("))");
    // One multi-argument substitution, so the "%" of the patterns is never
    // read as a place marker.
    return QStringLiteral("select %1 where %2 AND %3 AND (%4 OR %5)").arg(selection, join, packages, selfDiscovery, firmware);
}

QString CBaselineComponentsQuery::knownComponentsSql()
{
    const QString fileName = QStringLiteral("component_file_name_h_STRING");
    return QStringLiteral("select DISTINCT component_file_name_h_STRING FROM CComponent where ") + like(fileName, QStringLiteral("%.rpm"))
           + QStringLiteral(" OR ") + like(fileName, QStringLiteral("%.scexe"));
}

int CBaselineComponentsQuery::run(QStringList &components, const QString &databaseFile, const QString &componentDirectory)
{
    CDBConnectionPool &baselinePool = pool();
    bool selectedRead = false;
    bool knownRead = false;
    QStringList known;
    // Opening a missing file would make an empty database in its place.
    if (QFileInfo(CSystemPath::resolve(databaseFile)).isFile()) {
        baselinePool.setDatabasePath(databaseFile);
        CDBConnectionPtr connection = baselinePool.acquire();
        if (connection && connection->handle() && connection->state() == SQLITE_OK) {
            selectedRead = collect(connection, selectedComponentsSql(), components);
            knownRead = collect(connection, knownComponentsSql(), known);
            baselinePool.release(connection, true);
        } else {
            STAGE_LOG(CLogger::Error, QStringLiteral("Unable to connect to Database."));
        }
    } else {
        STAGE_LOG(CLogger::Error, QStringLiteral("Unable to connect to Database."));
    }
    // The stage removes the database's journal files next and the manager
    // opens the database itself: no connection of ours may stay open on it.
    baselinePool.reset();
    if (!selectedRead || !knownRead)
        return 1;

    const QStringList packages = packageFiles(componentDirectory);
    for (int i = components.size() - 1; i >= 0; --i) {
        if (!packages.contains(components.at(i), Qt::CaseSensitive))
            components.removeAt(i);
    }
    // A package the database does not describe is always staged; once.
    for (const QString &package : packages) {
        if (!known.contains(package, Qt::CaseSensitive) && !components.contains(package, Qt::CaseSensitive))
            components << package;
    }
    return 0;
}

int CStageCommandExecutor::queryBaselineComponents(QStringList &components, const QString &databasePath,
                                                   const QString &componentDirectory)
{
    return CBaselineComponentsQuery::run(components, databasePath, componentDirectory);
}
