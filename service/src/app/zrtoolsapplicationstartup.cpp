// The start-up against the controller: the default records, the pull of the
// controller's namespaces when the etags disagree, and the migration of the
// provider registration when another version of the program is registered;
// besides, the settings-backup imports and the recovery of an interrupted
// initialisation that the loops and some executors run on their own.
#include "app/zrtoolsapplication.h"

#include "constants/core.h"
#include "constants/datafiles.h"
#include "constants/dataservice.h"
#include "constants/trelminput.h"
#include "commands/commandexecutorbuilder.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "dataservice/recordsnapshot.h"
#include "dataservice/stagingdirectorycheck.h"
#include "engine/zrtrelmconstants.h"
#include "shared/exportconfigcommandexecutor.h"
#include "state/command.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

#define APPLICATION_STARTUP_LOG(level, message, channel)                                                               \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtoolsapplication",       \
                 __LINE__, (message), (channel))
#define STARTUP_INFO(message) APPLICATION_STARTUP_LOG(CLogger::Info, message, CLogger::NoAudit)

namespace
{

const QString kVersionDotted = QStringLiteral("6.9.0");
const QString kVersionUnderscored = QStringLiteral("6_9_0");
const QString kSelfUpdateFlag = QStringLiteral("IsSelfUpdate");
const QString kSelfUpdateBackup = QStringLiteral("backup_cfg_selfupdate.dat");
const QString kOldProviderBackup = QStringLiteral("backup_cfg.dat");
const QString kDefaultBackup = QStringLiteral("/opt/pevra/vital/backup_cfg.dat");
const QString kInstallingBackup = QStringLiteral("../config/backup_cfg_installing.dat");
const QString kDefaultSettingsFile = QStringLiteral("../data/PEVRASettings.json");
const QString kSchemaFailure = QStringLiteral("Failed to initialize DB with default Schema values");

const QString kVirtualNicHint = QStringLiteral(
    "PEVRA application uses virtual NIC (VNIC) to communicate with Zol. Virtual NIC requires app account or Zol "
    "credentials to communicate to Zol. Use pevra appacount create -u <username> -p <password> to create app "
    "account. Use pevra -set zolusername=<username> zolpassword=<password> to set the Zol credentials. If Zol is in "
    "CAC mode, then use pevra -addcertificate <path_to_certificate_file> to set the certificate details");
const QString kHigherSecurityHint = QStringLiteral(
    "Zol is in a higher security mode. PEVRA needs credentials to communicate with Zol. Use pevra -set "
    "zolusername=<username> zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra "
    "-addcertificate <path_to_certificate_file> to set the certificate details");

CZRTOOLSApplication::ExecutorHook &executorHook()
{
    static CZRTOOLSApplication::ExecutorHook hook;
    return hook;
}

// A file in the log directory, by its canonical path (links resolved).
QString logDirectoryFile(const QString &name)
{
    const QString directory = CSystemPath::resolve(CGlobal::logDirectoryPath());
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    return (canonical.isEmpty() ? directory : canonical) + QLatin1Char('/') + name;
}

// A file named relative to the executable's directory.
QString besideExecutable(const CNORVAAdapter &adapter, const QString &relative)
{
    return adapter.applicationDirectory() + QLatin1Char('/') + relative;
}

bool fileExists(const QString &path)
{
    return QFileInfo(CSystemPath::resolve(path)).isFile();
}

bool recordMissing(const char *className)
{
    return !CRecordSnapshot::view(QLatin1String(className));
}

HSharedPtr parameterRecord(const QString &name)
{
    HSharedPtr record(new CHIntent());
    record->setString(QStringLiteral("parameter_name"), name);
    return record;
}

// Why the controller cannot be reached, as far as the adapter can tell.
// Both questions are asked every time, in this order.
void logSecurityHint(CNORVAAdapter &adapter)
{
    const bool sevenOrLater = adapter.isZolSevenOrLater();
    QString state;
    const bool stateRead = adapter.getSecurityState(state) == 0;
    if (sevenOrLater)
        STARTUP_INFO(kVirtualNicHint);
    else if (stateRead && state.compare(QLatin1String("Production"), Qt::CaseInsensitive) != 0)
        APPLICATION_STARTUP_LOG(CLogger::Info, kHigherSecurityHint, CLogger::RunAudit);
}

// Removes the provider of another version, registers this one and brings
// the saved settings back.
int migrateProvider(const CZRTOOLSApplication::Services &services, bool serviceFlag)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    const bool selfUpdate = metadata.getBool(PROVIDER_NAME, kSelfUpdateFlag);
    APPLICATION_STARTUP_LOG(CLogger::Info, QStringLiteral("Self Update flag on NORVA is %1").arg(selfUpdate ? 1 : 0),
                            CLogger::RunAudit);
    if (selfUpdate) {
        // The export's own result is not looked at: without its file the
        // migration falls back to the other backups.
        CExportConfigCommandExecutor::createBackupExportExecutor(serviceFlag, true, kSelfUpdateBackup, &metadata, true)
            ->execute();
    }
    STARTUP_INFO(QStringLiteral("Provider Migration: Removing PEVRA external provider"));
    const QString oldVersion = metadata.getString(PROVIDER_NAME, QStringLiteral("ServiceVersion"));
    QString response;
    const int removed = services.adapter->deregisterProvider(response);
    if (removed != 0) {
        APPLICATION_STARTUP_LOG(CLogger::Error, QStringLiteral("Failed to remove the PEVRA external Provider"),
                                CLogger::NoAudit);
        return removed;
    }
    STARTUP_INFO(QStringLiteral("Successfully removed PEVRA external Provider"));
    for (const QString &key : {QString(PROVIDER_NAME), QString(SETTINGS_NS), QString(SYSTEM_INVENTORY_NS)})
        metadata.invalidateNamespace(key);
    STARTUP_INFO(QStringLiteral("Importing settings from backup"));
    metadata.initializeNamespaces(true);

    const QString selfUpdateBackup = logDirectoryFile(kSelfUpdateBackup);
    if (fileExists(selfUpdateBackup)) {
        const int result =
            CZRTOOLSApplication::importSettingsFromBackup(serviceFlag, &metadata, services.adapter, services.dataService,
                                                          services.quessaFlag, selfUpdateBackup, false);
        metadata.setBool(PROVIDER_NAME, kSelfUpdateFlag, false);
        return result;
    }
    QString backup = CSystemPath::resolve(kDefaultBackup);
    if (CZRTOOLSApplication::isProviderVersionLowerThan250(oldVersion)) {
        STARTUP_INFO(QStringLiteral("Provider version is lower than 250"));
        const QString oldProviderBackup = logDirectoryFile(kOldProviderBackup);
        if (fileExists(oldProviderBackup))
            backup = oldProviderBackup;
    }
    return CZRTOOLSApplication::importSettingsFromBackup(serviceFlag, &metadata, services.adapter,
                                                         services.dataService, services.quessaFlag, backup, false);
}

} // namespace

CZRTOOLSApplication::Services CZRTOOLSApplication::services()
{
    return Services{&m_adapter, &m_metadataInterface, &m_dataService, &m_settingsStore, m_quessaFlag};
}

void CZRTOOLSApplication::setExecutorHook(ExecutorHook hook)
{
    executorHook() = std::move(hook);
}

CCommandExecutorSharedPtr CZRTOOLSApplication::buildHookedExecutor(CCommandExecutorBuilder &factory, int commandIndex,
                                                                   const HIntentList &parameters)
{
    CCommandExecutorSharedPtr executor;
    if (!factory.createCommandExecutor(commandIndex, parameters, executor, false))
        return CCommandExecutorSharedPtr();
    showExecutorToHook(commandIndex, parameters, executor);
    return executor;
}

void CZRTOOLSApplication::showExecutorToHook(int commandIndex, const HIntentList &parameters,
                                             CCommandExecutorSharedPtr &executor)
{
    if (executorHook())
        executorHook()(commandIndex, parameters, executor);
}

int CZRTOOLSApplication::startup(bool serviceFlag)
{
    return startup(services(), serviceFlag);
}

int CZRTOOLSApplication::startup(const Services &services, bool serviceFlag)
{
    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    std::optional<QString> remoteEtag;
    const QString providerType = metadata.getZRPEVRAProviderType(remoteEtag);
    const QString storedEtag = metadata.getString(QLatin1String(CJsonInterface::PEVRA_DATA), QStringLiteral("etag"));
    initialiseDB(services);
    const QString operationMode = metadata.getOperationMode();
    // Offline without QUESSA the local records are the truth: nothing is
    // pulled, and the controller's copy is made again from them below.
    const bool localOffline =
        !services.quessaFlag && operationMode.compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0;
    if (!localOffline) {
        const QString remote = remoteEtag.value_or(QString());
        if ((!remote.isEmpty() || !storedEtag.isEmpty()) && remote.compare(storedEtag, Qt::CaseInsensitive) != 0)
            metadata.syncFromNORVA(true, true, true, true);
    }
    // The first run of this version takes on the staging directory an
    // earlier one staged into; it carries no marker of its own yet. The
    // local record already holds what the controller has.
    // Only a directory holding the update manager a stage copied there is
    // taken on.
    if (const HSharedPtr program = CHIntent::loadFromJsonFile(QLatin1String(CJsonInterface::PEVRA_DATA)))
        adoptStagingDirectory(program->getString(QStringLiteral("StagingDirectory")),
                              {TRELM_PROGRAM_DIRECTORY + QLatin1Char('/') + TRELM_BINARY,
                               TRELM_PROGRAM_DIRECTORY + QLatin1Char('/') + TRELM_BINARY_OLD});
    if (providerType.isEmpty()) {
        STARTUP_INFO(QStringLiteral("Could not read provider type from ZOL"));
        if (serviceFlag)
            logSecurityHint(*services.adapter);
        return 1;
    }
    STARTUP_INFO(QStringLiteral("The provider type from NORVA is %1 and the zrpevraversion is %2")
                     .arg(providerType, kVersionUnderscored));
    if (providerType.contains(kVersionDotted) || providerType.contains(kVersionUnderscored)) {
        if (localOffline)
            metadata.initializeNamespaces(true);
        return 1;
    }
    return migrateProvider(services, serviceFlag);
}

void CZRTOOLSApplication::initialiseDB()
{
    initialiseDB(services());
}

void CZRTOOLSApplication::initialiseDB(const Services &services)
{
    CJsonInterface &store = *services.settingsStore;
    if (recordMissing(CJsonInterface::PEVRA_DATA)) {
        CZRToolsNS program;
        if (!loadRecordFromSchemaFile(besideExecutable(*services.adapter, DEFAULT_DATA_FILE),
                                      program)) {
            program.setString(QStringLiteral("StagingDirectory"),
                              logDirectoryFile(STAGING_DIRECTORY_NAME));
            if (store.setZRToolsData(program, QString()) == 0)
                STARTUP_INFO(QStringLiteral("The PEVRA DB has been initialized with default Schema values"));
            else
                APPLICATION_STARTUP_LOG(CLogger::Error, kSchemaFailure, CLogger::NoAudit);
        }
    }
    if (recordMissing(CJsonInterface::PEVRA_SETTINGS_DATA)) {
        CZRToolsSettingsNS settings;
        if (loadRecordFromSchemaFile(besideExecutable(*services.adapter, kDefaultSettingsFile), settings))
            STARTUP_INFO(QStringLiteral("Could not get the HIntent content from schema file"));
        else if (store.setZRToolsSettingsData(settings, QString()) == 0)
            STARTUP_INFO(QStringLiteral("The PEVRA Settings DB has been initialized with default Schema values"));
        else
            APPLICATION_STARTUP_LOG(CLogger::Error, kSchemaFailure, CLogger::NoAudit);
    }
    if (recordMissing(CJsonInterface::SYSTEM_INVENTORY)) {
        STARTUP_INFO(QStringLiteral("initializing System Inventory Db"));
        store.initializeSystemInventory();
    }
}

int CZRTOOLSApplication::importSettingsFromBackup(bool serviceFlag, CPEVRAMetadataInterface *metadataInterface,
                                                  CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                                  bool quessaFlag, const QString &backupFile, bool importEverything)
{
    const CCommandExecutorBuilderPtr factory = newCommandExecutorBuilder(metadataInterface, adapter, dataService,
                                                                         serviceFlag, quessaFlag, true, false);
    HSharedPtr fileName = parameterRecord(QStringLiteral("FILENAME"));
    fileName->setString(QStringLiteral("parameter_value"), backupFile);
    HIntentList parameters;
    parameters << fileName;
    if (importEverything)
        parameters << parameterRecord(QStringLiteral("importeverything"));
    const CCommandExecutorSharedPtr executor = buildHookedExecutor(*factory, ImportConfigCommandIndex, parameters);
    if (!executor) {
        STARTUP_INFO(QStringLiteral("Unable to create import command executor object"));
        return 1;
    }
    const int result = executor->execute();
    STARTUP_INFO(result == 0 ? QStringLiteral("Imported settings from backup successfully")
                             : QStringLiteral("Unable to import settings from backup"));
    return result;
}

int CZRTOOLSApplication::importInstallingBackup(bool serviceFlag, CPEVRAMetadataInterface *metadataInterface,
                                                CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                                bool quessaFlag)
{
    const QString backup = besideExecutable(*adapter, kInstallingBackup);
    if (!fileExists(backup))
        return 1;
    int result = 1;
    QString etag;
    // Settings already on the controller are newer than what the installer
    // left behind.
    if (!adapter->pevraNamespaceExists(etag))
        result = importSettingsFromBackup(serviceFlag, metadataInterface, adapter, dataService, quessaFlag, backup,
                                          true);
    CGlobal::removeFile(backup);
    return result;
}

int CZRTOOLSApplication::recoverInitialisation()
{
    return recoverInitialisation(services());
}

int CZRTOOLSApplication::recoverInitialisation(const Services &services)
{
    STARTUP_INFO(QStringLiteral("In CZRTOOLSApplication::recoverInitialisation()"));
    const CCommandExecutorBuilderPtr factory = newCommandExecutorBuilder(services.metadataInterface, services.adapter,
                                                                         services.dataService, true,
                                                                         services.quessaFlag, false, false);
    const CCommandExecutorSharedPtr executor = buildHookedExecutor(*factory, DeployFinishCommandIndex, HIntentList());
    if (!executor)
        return 1;
    STARTUP_INFO(QStringLiteral("Performing recovery of initialisation"));
    return executor->execute();
}
