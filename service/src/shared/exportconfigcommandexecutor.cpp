#include "shared/exportconfigcommandexecutor.h"

#include "constants/configfilenames.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "shared/settingsfilewriter.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDateTime>
#include <QFileInfo>

#define EXPORT_LOG(level, message)                                                                                     \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                         \
                 "service/src/exportconfigcommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace {

enum DisplayLevel { DisplayInfo = 0, DisplayError = 1 };

const QString kFileNameEntry = QStringLiteral("FILENAME");
const QString kSelfUpdateBackupName = QStringLiteral("backup_cfg_selfupdate.dat");
const QString kBackupFileName = QStringLiteral("backup_cfg.dat");
const QString kBackupFilePath = QStringLiteral("/opt/pevra/vital/backup_cfg.dat");
constexpr int kListingColumn = 50;

// The nested records' flags in the order their words are written.
const char *const kForceWords[][2] = {
    {"Rewrite", "REWRITE"},
    {"Downgrade", "DOWNGRADE"},
    {"FirmwareOnly", "FIRMWARE"},
    {"SoftwareOnly", "SOFTWARE"},
};
const char *const kOptionalComponentWords[][2] = {
    {"YLQ", "YLQ"},
    {"SNMP", "SNMP"},
    {"WBEM", "WBEM"},
};

// A part of a version text as a number; 0 when it is none.
int versionPart(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    return ok ? number : 0;
}

} // namespace

CExportConfigCommandExecutor::CExportConfigCommandExecutor(bool isAutoMode, bool isSilent, bool backup,
                                                           CPEVRAMetadataInterface *metadataInterface,
                                                           const HIntentList &parameters, bool selfUpdate)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_backup(backup), m_selfUpdate(selfUpdate),
      m_parameters(parameters)
{
}

QSharedPointer<CExportConfigCommandExecutor>
CExportConfigCommandExecutor::createBackupExportExecutor(bool isAutoMode, bool backup, const QString &fileName,
                                                         CPEVRAMetadataInterface *metadataInterface, bool selfUpdate)
{
    HSharedPtr entry(new CHIntent());
    entry->setString(QStringLiteral("parameter_name"), kFileNameEntry);
    entry->setString(QStringLiteral("parameter_value"), fileName == kBackupFileName
                                                            ? kBackupFilePath
                                                            : CGlobal::logDirectoryPath() + QLatin1Char('/') + fileName);
    return QSharedPointer<CExportConfigCommandExecutor>(new CExportConfigCommandExecutor(
        isAutoMode, true, backup, metadataInterface, HIntentList() << entry, selfUpdate));
}

CExportConfigCommandExecutor::~CExportConfigCommandExecutor() = default;

bool CExportConfigCommandExecutor::isCommandAllowed()
{
    return true;
}

QString CExportConfigCommandExecutor::listingLine(const QString &label, const QString &value)
{
    return label.leftJustified(kListingColumn, QLatin1Char('.')) + QStringLiteral(":  ") +
           value.leftJustified(kListingColumn, QLatin1Char(' ')) + QLatin1Char('\n');
}

void CExportConfigCommandExecutor::appendEntry(CSettingsFileWriter &file, QString &listing, const char *key,
                                               const char *label, const QString &value)
{
    file.addText(QLatin1String(key), value);
    listing += listingLine(QLatin1String(label), CSettingsFileWriter::valueText(value));
}

QString CExportConfigCommandExecutor::chosenFileName()
{
    if (!m_parameters.isEmpty() && m_parameters.first()) {
        const HSharedPtr &first = m_parameters.first();
        bool nameRead = false;
        const QString name = first->getString(QStringLiteral("parameter_name"), &nameRead);
        if (nameRead && name == kFileNameEntry) {
            bool valueRead = false;
            const QString value = first->getString(QStringLiteral("parameter_value"), &valueRead);
            if (valueRead && !value.isEmpty())
                return value;
        }
    }
    return getDefaultFileName();
}

QString CExportConfigCommandExecutor::getDefaultFileName()
{
    const QDateTime now = QDateTime::currentDateTime();
    return CGlobal::applicationDirectoryPath() + QLatin1Char('/') + CONFIG_SECTION + QLatin1Char('_') +
           now.toString(QStringLiteral("dd-MM-yyyy")) + QLatin1Char('_') + now.toString(QStringLiteral("HH-mm-ss")) +
           QStringLiteral(".dat");
}

bool CExportConfigCommandExecutor::serviceVersionHasSubOperations()
{
    const QStringList parts = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("ServiceVersion"))
                                  .split(QLatin1Char('.'));
    const int major = versionPart(parts.value(0));
    const int minor = versionPart(parts.value(1));
    const int submajor = versionPart(parts.value(2).section(QLatin1Char('-'), 0, 0));
    EXPORT_LOG(CLogger::Info, QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(submajor));
    return major >= 3 || (major == 2 && minor >= 6);
}

void CExportConfigCommandExecutor::appendInternalState(CSettingsFileWriter &file, bool isSelfUpdate)
{
    CPEVRAMetadataInterface &metadata = *metadataInterface;
    file.addBool(QStringLiteral("ISSELFUPDATE"), isSelfUpdate);
    file.addText(QStringLiteral("PEVRACOMPNAME"), metadata.getString(PROVIDER_NAME, QStringLiteral("PEVRACompName")));
    file.addText(QStringLiteral("SELFUPDATESTATUS"),
                 metadata.getString(PROVIDER_NAME, QStringLiteral("SelfUpdateStatus")));
    file.addText(QStringLiteral("OPERATIONREQUESTOR"),
                 metadata.getString(PROVIDER_NAME, QStringLiteral("OperationRequestor")));
    file.addNumber(QStringLiteral("ZRTRELMPID"), metadata.getInt(PROVIDER_NAME, QStringLiteral("ZRTRELMPID")));
    file.addText(QStringLiteral("REQUESTSTATUS"), metadata.getString(SETTINGS_NS, QStringLiteral("RequestStatus")));
    file.addText(QStringLiteral("BASELINEVERSION"),
                 metadata.getString(SETTINGS_NS, QStringLiteral("UriBaselineVersion")));
    // Never a baseline's credentials in a file: the import keeps the stored
    // URI when it meets the mask.
    QString baseline = metadata.getString(SETTINGS_NS, QStringLiteral("UriBaseline"));
    CGlobal::maskUriCredentials(baseline);
    file.addText(QStringLiteral("BASELINEURI"), baseline);
    file.addText(QStringLiteral("INSTALLSTAGEOCCURREDMODE"),
                 metadata.getString(SETTINGS_NS, QStringLiteral("InstallOrStageOccurredViaMode")));
    file.addText(QStringLiteral("VERIFY"), metadata.getString(PROVIDER_NAME, QStringLiteral("Verify")));
    if (serviceVersionHasSubOperations())
        file.addText(QStringLiteral("UPDATESUBOPERATIONALLOWED"),
                     metadata.getString(SETTINGS_NS, QStringLiteral("UpdateSubOperationAllowed")));
    file.addBool(QStringLiteral("DirectDeploy"), metadata.getBool(SETTINGS_NS, QStringLiteral("DirectDeploy")));
}

QString CExportConfigCommandExecutor::flagWords(const char *recordName, const char *const (*words)[2], int count,
                                                const char *failure)
{
    const HSharedPtr record = metadataInterface->getHIntent(SETTINGS_NS, QLatin1String(recordName));
    if (!record) {
        EXPORT_LOG(CLogger::Error, QLatin1String(failure));
        return QString();
    }
    QStringList set;
    for (int i = 0; i < count; ++i) {
        bool read = false;
        if (record->getBool(QLatin1String(words[i][0]), &read) && read)
            set << QLatin1String(words[i][1]);
    }
    return set.isEmpty() ? QStringLiteral("None") : set.join(QLatin1Char(','));
}

QString CExportConfigCommandExecutor::getForceOptions()
{
    return flagWords("InstallationOptions", kForceWords, 4, "Unable to read InstallationOptions");
}

QString CExportConfigCommandExecutor::getOptionalComponents()
{
    return flagWords("OptionalComponents", kOptionalComponentWords, 3, "Unable to read OptionalComponents");
}

void CExportConfigCommandExecutor::appendRebootOptions(CSettingsFileWriter &file, QString &listing)
{
    const HSharedPtr record = metadataInterface->getHIntent(SETTINGS_NS, QStringLiteral("RebootOptions"));
    if (!record) {
        EXPORT_LOG(CLogger::Error, QStringLiteral("Unable to read RebootOptions"));
        return;
    }
    appendEntry(file, listing, "ACTION", "RebootAction", record->getString(QStringLiteral("Action")));
    appendEntry(file, listing, "REBOOTMESSAGE", "RebootMessage", record->getString(QStringLiteral("RebootMessage")));
    appendEntry(file, listing, "REBOOTDELAY", "RebootDelay",
                CSettingsFileWriter::numberText(record->getLongLong(QStringLiteral("DelaySeconds"))));
}

int CExportConfigCommandExecutor::exportSystemInventory()
{
    CZRToolsSystemInventoryNS inventory;
    metadataInterface->getSystemInventory(inventory);
    for (const QString &member : {QStringLiteral("Type"), QStringLiteral("@odata.type")})
        if (inventory.hasMember(member))
            inventory.removeMember(member);
    const QString json = CHIntent::toJson(inventory);
    const QString stagingDirectory = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("StagingDirectory"));
    if (stagingDirectory.isEmpty() || !QFileInfo(CSystemPath::resolve(stagingDirectory)).isDir()) {
        EXPORT_LOG(CLogger::Error, QStringLiteral("Staging Directory %1 does not exists; system inventory export failed")
                                       .arg(stagingDirectory));
        return 1;
    }
    const QString path = stagingDirectory + QLatin1Char('/') + EXPORTED_INVENTORY_FILE;
    if (!CGlobal::writeStringToFile(json, path)) {
        EXPORT_LOG(CLogger::Error, QStringLiteral("Could not write to %1; system inventory export failed").arg(path));
        return 1;
    }
    return 0;
}

int CExportConfigCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    CPEVRAMetadataInterface &metadata = *metadataInterface;
    const QString fileName = chosenFileName();
    const bool isSelfUpdate = metadata.getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    const bool internalStateDue = m_selfUpdate || (isSelfUpdate && !m_backup);

    CSettingsFileWriter file;
    if (internalStateDue)
        appendInternalState(file, isSelfUpdate);
    QString listing = QStringLiteral("Exporting configuration setting to %1\n").arg(fileName);
    // The two option lists are read once for the file and once for the
    // listing, so a record that cannot be read says so twice.
    file.addText(QStringLiteral("FORCE"), getForceOptions());
    listing += listingLine(QStringLiteral("ForceOptions"), CSettingsFileWriter::valueText(getForceOptions()));
    appendRebootOptions(file, listing);
    if (!metadata.getString(PROVIDER_NAME, QStringLiteral("ServiceVersion"))
             .contains(QStringLiteral("2.3.5"), Qt::CaseInsensitive))
        appendEntry(file, listing, "STAGINGDIRECTORY", "StagingDirectory",
                    metadata.getString(PROVIDER_NAME, QStringLiteral("StagingDirectory")));
    const auto settingsFlag = [&metadata](const char *member) {
        return CSettingsFileWriter::boolText(metadata.getBool(SETTINGS_NS, QLatin1String(member)));
    };
    appendEntry(file, listing, "SAVELOGS", "SaveLogs", settingsFlag("SaveLogs"));
    appendEntry(file, listing, "TPMBYPASSFLAG", "TpmByPassFlag", settingsFlag("TpmByPassFlag"));
    appendEntry(file, listing, "POLLINGINTERVALINMINUTES", "PollingIntervalInMinutes",
                CSettingsFileWriter::numberText(metadata.getInt(PROVIDER_NAME, QStringLiteral("PollingIntervalInMinutes"))));
    appendEntry(file, listing, "IGNOREWARNINGS", "IgnoreWarnings", settingsFlag("IgnoreWarnings"));
    file.addText(QStringLiteral("OPTIONALCOMPONENTS"), getOptionalComponents());
    listing += listingLine(QStringLiteral("OptionalComponents"), CSettingsFileWriter::valueText(getOptionalComponents()));
    appendEntry(file, listing, "MODE", "Mode", metadata.getString(PROVIDER_NAME, QStringLiteral("Mode")));
    appendEntry(file, listing, "STAGERETRYCOUNT", "StageRetryCount",
                CSettingsFileWriter::numberText(metadata.getInt(SETTINGS_NS, QStringLiteral("StageRetryCount"))));
    appendEntry(file, listing, "ENABLEZOLQUEUEDUPDATES", "EnableZolQueuedUpdates",
                settingsFlag("EnableZolQueuedUpdates"));
    appendEntry(file, listing, "REBOOTALLOWED", "RebootAllowed", settingsFlag("RebootAllowed"));
    if (isSelfUpdate && fileName.contains(kSelfUpdateBackupName))
        appendEntry(file, listing, "LASTBOOTUPTIME", "LastBootUptime",
                    metadata.getString(PROVIDER_NAME, QStringLiteral("LastBootUptime")));

    // Judged by the whole write, not by the open: a backup cut short would
    // be imported as it stands by the next start-up.
    int result = 0;
    if (!file.writeTo(fileName)) {
        displayMessage(QStringLiteral("Failed to export: Unable to create %1 file").arg(fileName), true, true,
                       DisplayError, CLogger::NoAudit);
        result = 1;
    } else {
        displayMessage(listing, false, true, DisplayInfo, CLogger::NoAudit);
        displayMessage(QStringLiteral("Exported to %1 successfully").arg(fileName), true, true, DisplayInfo,
                       CLogger::NoAudit);
    }

    if (internalStateDue) {
        EXPORT_LOG(CLogger::Info, QStringLiteral("Exporting system inventory content"));
        if (exportSystemInventory() == 0)
            EXPORT_LOG(CLogger::Info, QStringLiteral("Successfully exported system inventory content"));
        else
            EXPORT_LOG(CLogger::Error, QStringLiteral("Failed to export system inventory content"));
    }
    return result;
}
