#include "config/importconfigcommandexecutor.h"

#include "config/settingsimport.h"
#include "constants/configfilenames.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QFileInfo>

#define IMPORT_LOG_LOCATION "service/src/importconfigcommandexecutor"
#define IMPORT_LOG(level, message)                                                                                     \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), IMPORT_LOG_LOCATION, __LINE__,      \
                 (message), CLogger::NoAudit)

namespace {

enum DisplayLevel { DisplayInfo = 0, DisplayError = 1 };

// The update states in which the import may always run, and those it may
// run in only while the program updates itself.
const char *const kAlwaysAllowed[] = {"Idle",      "Pending",        "StageFailed",           "InstallFailed",
                                      "Activated", "ActivateFailed", "InstalledPendingReboot"};
const char *const kAllowedInSelfUpdate[] = {"Staged", "Scheduled", "Installing"};

template <size_t N>
bool isOneOf(const QString &state, const char *const (&names)[N])
{
    for (const char *name : names)
        if (CCommandExecutor::sameText(state, name))
            return true;
    return false;
}

} // namespace

CImportConfigCommandExecutor::CImportConfigCommandExecutor(bool isAutoMode, bool isSilent,
                                                           CPEVRAMetadataInterface *metadataInterface,
                                                           const HIntentList &parameters,
                                                           const CCommandExecutorSharedPtr &setExecutor,
                                                           bool importEverything, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters), m_setExecutor(setExecutor),
      m_importEverything(importEverything), m_quessaFlag(quessaFlag), m_reader(IMPORT_LOG_LOCATION, isSilent)
{
}

CImportConfigCommandExecutor::~CImportConfigCommandExecutor() = default;

bool CImportConfigCommandExecutor::parseConfigFile(const QString &fileName, HIntentList &parameters) const
{
    return m_reader.parseConfigFile(fileName, parameters);
}

bool CImportConfigCommandExecutor::getKeyId(const QString &key, int &keyId) const
{
    return m_reader.getKeyId(key, keyId);
}

bool CImportConfigCommandExecutor::isValidValue(int keyId, const QString &value) const
{
    return m_reader.isValidValue(keyId, value);
}

bool CImportConfigCommandExecutor::isCommandAllowed()
{
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    if (isOneOf(requestStatus, kAlwaysAllowed) || (isSelfUpdate && isOneOf(requestStatus, kAllowedInSelfUpdate)))
        return true;
    // Kept offline, the local records are the only truth: nothing runs on
    // them that an import could disturb.
    if (!m_quessaFlag &&
        sameText(metadataInterface->getString(SETTINGS_NS, QStringLiteral("OperationMode")), "Offline"))
        return true;
    displayMessage(QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed").arg(requestStatus),
                   false, true, DisplayInfo, CLogger::NoAudit);
    return false;
}

QString CImportConfigCommandExecutor::chosenFileName() const
{
    if (m_parameters.isEmpty() || !m_parameters.first())
        return QString();
    const HSharedPtr &first = m_parameters.first();
    bool nameRead = false;
    if (first->getString(QStringLiteral("parameter_name"), &nameRead) != QLatin1String("FILENAME") || !nameRead)
        return QString();
    return first->getString(QStringLiteral("parameter_value"));
}

int CImportConfigCommandExecutor::applyFile(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(CSystemPath::resolve(fileName))) {
        displayMessage(QStringLiteral("File %1 does not exist").arg(fileName), true, true, DisplayError,
                       CLogger::NoAudit);
        return 1;
    }
    HIntentList entries;
    if (!parseConfigFile(fileName, entries)) {
        displayMessage(QStringLiteral("Error while reading config file %1").arg(fileName), true, true, DisplayError,
                       CLogger::NoAudit);
        return 1;
    }
    return applyImportedSettings(*this, m_setExecutor, entries);
}

int CImportConfigCommandExecutor::loadSystemInventory(CZRToolsSystemInventoryNS &ns)
{
    const QString path = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("StagingDirectory")) +
                         QLatin1Char('/') + EXPORTED_INVENTORY_FILE;
    if (!QFileInfo(CSystemPath::resolve(path)).isFile()) {
        IMPORT_LOG(CLogger::Error, QStringLiteral("File %1 does not exists").arg(path));
        return 1;
    }
    QString text;
    if (!CGlobal::readFileToString(text, path)) {
        IMPORT_LOG(CLogger::Error, QStringLiteral("Failed to read from %1").arg(path));
        return 1;
    }
    const HSharedPtr record = CHIntent::fromJsonString(text);
    if (!record) {
        IMPORT_LOG(CLogger::Error, QStringLiteral("Failed to create JSON out of %1").arg(path));
        return 1;
    }
    for (const QString &member : {QStringLiteral("Type"), QStringLiteral("@odata.type"), QStringLiteral("@odata.id"),
                                  QStringLiteral("@odata.context")})
        if (record->hasMember(member))
            record->removeMember(member);
    ns.assign(*record);
    return 0;
}

void CImportConfigCommandExecutor::restoreSystemInventory()
{
    IMPORT_LOG(CLogger::Info, QStringLiteral("Importing system inventory content"));
    CZRToolsSystemInventoryNS inventory;
    if (loadSystemInventory(inventory) == 0 && metadataInterface->setSystemInventory(inventory) == 0) {
        IMPORT_LOG(CLogger::Info, QStringLiteral("Successfully imported system inventory name space content"));
        return;
    }
    IMPORT_LOG(CLogger::Error, QStringLiteral("Failed to import system inventory name space content"));
}

int CImportConfigCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    displayMessage(QStringLiteral("Importing configuration settings"), true, true, DisplayInfo, CLogger::NoAudit);
    const QString fileName = chosenFileName();
    IMPORT_LOG(CLogger::Info, QStringLiteral("Importing from config file %1").arg(fileName));
    const int result = applyFile(fileName);
    if (m_importEverything || metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate")))
        restoreSystemInventory();
    return result;
}
