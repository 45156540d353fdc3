#include "entry/commandexecutorfactory.h"

#include "app/deregistercommandexecutor.h"
#include "app/kavalorstatuscommandexecutor.h"
#include "app/registercommandexecutor.h"
#include "app/registerprovidercommandexecutor.h"
#include "app/startcommandexecutor.h"
#include "app/statuscommandexecutor.h"
#include "app/stopcommandexecutor.h"
#include "app/zrtoolslinuxservicemanager.h"
#include "commands/helpcommandexecutor.h"
#include "commands/versioncommandexecutor.h"
#include "config/configurecommandexecutor.h"
#include "config/importconfigcommandexecutor.h"
#include "config/importconfigfromrovancommandexecutor.h"
#include "config/importkeyscommandexecutor.h"
#include "config/setcommandexecutor.h"
#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/securityutilitylinux.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "shared/exportconfigcommandexecutor.h"
#include "staging/clearstagingdirectorycommandexecutor.h"
#include "staging/highsecurityofflinedeploycommandexecutor.h"
#include "staging/installcommandexecutor.h"
#include "staging/installfinishcommandexecutor.h"
#include "staging/isselfupdatecommandexecutor.h"
#include "staging/rebootcommandexecutor.h"
#include "staging/recovercommandexecutor.h"
#include "staging/schedulecommandexecutor.h"
#include "staging/stagecommandexecutor.h"
#include "staging/verifycommandexecutor.h"
#include "state/command.h"
#include "taskqueue/addcertificatecommandexecutor.h"
#include "taskqueue/clearzolcredscommandexecutor.h"
#include "taskqueue/createappaccountcommandexecutor.h"
#include "taskqueue/deleteappaccountcommandexecutor.h"
#include "taskqueue/deletecertificatecommandexecutor.h"
#include "taskqueue/zolqueuedupdateexecutor.h"
#include "zol/norvaadapter.h"

#include <QCoreApplication>
#include <QFile>

#include <optional>
#include <stdexcept>

#define FACTORY_LOG(message)                                                                                           \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,                                   \
                 "service/src/commandexecutorfactory", __LINE__, (message), CLogger::NoAudit)

namespace
{

const QString kParameterName = QStringLiteral("parameter_name");
const QString kParameterValue = QStringLiteral("parameter_value");
const QString kVerify = QStringLiteral("Verify");
const QString kAutoVerify = QStringLiteral("autoVerify");
const QString kNoAutoVerify = QStringLiteral("noAutoVerify");
const QString kVerifyWritten = QStringLiteral("successfully set verify field to %1");
const QString kOperationRequestor = QStringLiteral("OperationRequestor");
const QString kMode = QStringLiteral("Mode");
const QString kAutoDeployReboot = QStringLiteral("autodeployreboot");
const QString kReturnCodeEntry = QStringLiteral("pevrareturncode");
const QString kBackupFileName = QStringLiteral("backup_cfg.dat");

bool isNamed(const HSharedPtr &entry, const QString &name)
{
    return entry && entry->getString(kParameterName).compare(name, Qt::CaseInsensitive) == 0;
}

bool firstIsNamed(const HIntentList &parameters, const QString &name)
{
    return !parameters.isEmpty() && isNamed(parameters.first(), name);
}

bool anyIsNamed(const HIntentList &parameters, const QString &name)
{
    for (const HSharedPtr &entry : parameters)
        if (isNamed(entry, name))
            return true;
    return false;
}

QString trimmedValue(const HSharedPtr &entry)
{
    return entry->getString(kParameterValue).trimmed();
}

// The program's return code that DEPLOYFINISH and the queued update hand on:
// the value of a first "pevrareturncode" entry, else the fallback.
QString returnCodeText(const HIntentList &parameters, const QString &fallback)
{
    return firstIsNamed(parameters, kReturnCodeEntry) ? trimmedValue(parameters.first()) : fallback;
}

} // namespace

struct CCommandExecutorFactory::InstallChain {
    CCommandExecutorSharedPtr stage;
    CCommandExecutorSharedPtr reboot;
    CCommandExecutorSharedPtr registerExecutor;
    CCommandExecutorSharedPtr verify;
    CCommandExecutorSharedPtr install;
};

CCommandExecutorFactory::CCommandExecutorFactory(CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                                 CNORVAInterface *dataService, bool isAutoMode, bool quessaFlag,
                                                 bool isSilent, bool isQueuedUpdateMode)
    : m_adapter(adapter), m_interface(dataService), m_metadataInterface(metadataInterface), m_isAutoMode(isAutoMode),
      m_quessaFlag(quessaFlag), m_isSilent(isSilent), m_isQueuedUpdateMode(isQueuedUpdateMode)
{
}

CCommandExecutorFactory::~CCommandExecutorFactory() = default;

CCommandExecutorBuilderPtr newCommandExecutorBuilder(CPEVRAMetadataInterface *metadataInterface,
                                                     CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                                     bool isAutoMode, bool quessaFlag, bool isSilent,
                                                     bool isQueuedUpdateMode)
{
    return CCommandExecutorBuilderPtr(new CCommandExecutorFactory(metadataInterface, adapter, dataService, isAutoMode,
                                                                  quessaFlag, isSilent, isQueuedUpdateMode));
}

QString CCommandExecutorFactory::executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists (and in tests) the kernel's link
    // to the running executable says the same.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

bool CCommandExecutorFactory::createCommandExecutor(int commandIndex, HIntentList parameters,
                                                    CCommandExecutorSharedPtr &product, bool installer)
{
    if (commandIndex <= NoCommandIndex || commandIndex > LastCommandIndex || commandIndex == 24)
        throw std::runtime_error("Failed to initialize command execution object; unsupported command");
    if (commandIndex == ZolQueuedUpdateCommandIndex && !m_isQueuedUpdateMode)
        return false;
    if (commandIndex == AppAccountCreateCommandIndex) {
        QString userName;
        QString password;
        if (!parseAppAccountParameters(parameters, userName, password))
            return false;
    }
    // A controller error left by an earlier command (or an earlier step of
    // the service's cycle) is not this product's to report.
    CNORVAAdapter::clearLastZolErrorMessageId();
    product = buildProduct(commandIndex, parameters, installer);
    return true;
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildProduct(int commandIndex, const HIntentList &parameters,
                                                                bool installer)
{
    const bool serverSettingsRequested = anyIsNamed(parameters, QStringLiteral("serversettings"));
    CPEVRAMetadataInterface *const metadata = m_metadataInterface;
    switch (commandIndex) {
    case HelpCommandIndex:
        return CCommandExecutorSharedPtr(new CHelpCommandExecutor(m_isAutoMode, m_isSilent, metadata));
    case StatusCommandIndex:
        if (m_interface->isZolQueuedUpdateMode())
            return CCommandExecutorSharedPtr(new CKavalorStatusCommandExecutor(m_isAutoMode, m_isSilent, metadata,
                                                                               m_quessaFlag, serverSettingsRequested));
        return CCommandExecutorSharedPtr(
            new CStatusCommandExecutor(m_isAutoMode, m_isSilent, metadata, m_quessaFlag, serverSettingsRequested));
    case StageCommandIndex:
        return newStageExecutor(newSecurityUtility(), m_quessaFlag, m_isQueuedUpdateMode);
    case DeployCommandIndex: {
        bool noAutoVerify = false;
        bool offlineHighSecurity = false;
        parseDeployParameters(parameters, noAutoVerify, offlineHighSecurity);
        if (offlineHighSecurity)
            return CCommandExecutorSharedPtr(
                new CHighSecurityOfflineDeployCommandExecutor(m_isAutoMode, m_isSilent, metadata, m_quessaFlag));
        const QString value = noAutoVerify ? kNoAutoVerify : kAutoVerify;
        std::optional<QString> etag = QString();
        // A failed write is not reported: the deploy then verifies by what
        // the namespace already holds.
        if (m_interface->setString(PROVIDER_NAME, kVerify, value, etag) == 0)
            FACTORY_LOG(kVerifyWritten.arg(value) + QLatin1Char('\n'));
        return m_isQueuedUpdateMode ? createTaskQueueDeployExecutor() : createDeployChainExecutor();
    }
    case DeployRebootCommandIndex:
        return buildDeployReboot(parameters);
    case SetCommandIndex:
        return newSetExecutor(parameters, false);
    case ImportConfigCommandIndex:
        return CCommandExecutorSharedPtr(new CImportConfigCommandExecutor(
            m_isAutoMode, m_isSilent, metadata, parameters, newSetExecutor(parameters, true),
            anyIsNamed(parameters, QStringLiteral("importeverything")), m_quessaFlag));
    case ExportConfigCommandIndex:
        return CCommandExecutorSharedPtr(
            new CExportConfigCommandExecutor(m_isAutoMode, m_isSilent, false, metadata, parameters, false));
    case RegisterCommandIndex:
        return newRegisterExecutor(newServiceManager(), false, false);
    case DeregisterCommandIndex:
        return newDeregisterExecutor(newServiceManager(), true, installer);
    case ClearStagingCommandIndex:
        // The command itself never runs for the task queue.
        return CCommandExecutorSharedPtr(
            new CClearStagingDirectoryCommandExecutor(m_isAutoMode, m_isSilent, metadata, false, false));
    case ActivateCommandIndex:
        return buildActivate(parameters);
    case StopCommandIndex:
        return newStopExecutor(newServiceManager());
    case StartCommandIndex:
        return newStartExecutor(newServiceManager());
    case VersionCommandIndex:
        return CCommandExecutorSharedPtr(new CVersionCommandExecutor(
            m_isAutoMode, m_isSilent, metadata, firstIsNamed(parameters, QStringLiteral("short"))));
    case DeployFinishCommandIndex:
        return buildDeployFinish(parameters);
    case VerifyCommandIndex:
        return newVerifyExecutor(newServiceManager(), false, anyIsNamed(parameters, QStringLiteral("force")));
    case RecoveryCommandIndex:
        return buildRecovery();
    case IsSelfUpdateCommandIndex:
        return CCommandExecutorSharedPtr(new CIsSelfUpdateCommandExecutor(m_isAutoMode, m_isSilent, metadata));
    case ConfigureCommandIndex:
        return CCommandExecutorSharedPtr(new CConfigureCommandExecutor(m_isAutoMode, m_isSilent, parameters, metadata,
                                                                       m_interface, m_adapter, m_quessaFlag,
                                                                       serverSettingsRequested));
    case ScheduledStageDeployCommandIndex:
        return buildScheduledDeploy(parameters);
    case ImportKeysCommandIndex:
        return CCommandExecutorSharedPtr(new CImportKeysCommandExecutor(m_isAutoMode, m_isSilent, metadata, m_interface,
                                                                        newSecurityUtility(), parameters));
    case ImportConfigFromRovanCommandIndex: {
        // Every executor of this import is silent, whatever this factory says.
        const CCommandExecutorFactory silent(m_metadataInterface, m_adapter, m_interface, m_isAutoMode, m_quessaFlag,
                                             true, m_isQueuedUpdateMode);
        return CCommandExecutorSharedPtr(new CImportConfigFromROVANCommandExecutor(
            m_isAutoMode, true, metadata, m_adapter, m_interface, parameters, silent.newSetExecutor(parameters, true)));
    }
    case ZolQueuedUpdateCommandIndex:
        return newQueuedUpdateExecutor(newRebootExecutor(false, m_isQueuedUpdateMode), false, false,
                                       returnCodeText(parameters, QString()));
    case ClearZolCredsCommandIndex:
        return CCommandExecutorSharedPtr(new CClearZOLCredsCommandExecutor(m_isAutoMode, m_isSilent, metadata));
    case AddCertificateCommandIndex:
        return CCommandExecutorSharedPtr(
            new CAddCertificateCommandExecutor(m_isAutoMode, m_isSilent, metadata, m_adapter, parameters));
    case ClearCertificateCommandIndex:
        return CCommandExecutorSharedPtr(
            new CDeleteCertificateCommandExecutor(m_isAutoMode, m_isSilent, metadata, m_adapter));
    case AppAccountDeleteCommandIndex:
        return CCommandExecutorSharedPtr(new CDeleteAppAccountCommandExecutor(m_isAutoMode, m_isSilent, metadata));
    case AppAccountCreateCommandIndex: {
        QString userName;
        QString password;
        parseAppAccountParameters(parameters, userName, password);
        return CCommandExecutorSharedPtr(
            new CCreateAppAccountCommandExecutor(m_isAutoMode, m_isSilent, metadata, userName, password));
    }
    default:
        // createCommandExecutor refused every other index.
        throw std::runtime_error("Failed to initialize command execution object; unsupported command");
    }
}

// ---- DEPLOY, DEPLOYREBOOT, DEPLOYFINISH, recovery, scheduled deploy, ACTIVATE ----

void CCommandExecutorFactory::parseDeployParameters(const HIntentList &parameters, bool &noAutoVerify,
                                                    bool &offlineHighSecurity)
{
    for (const HSharedPtr &entry : parameters) {
        if (isNamed(entry, QStringLiteral("noautoverify")))
            noAutoVerify = true;
        if (isNamed(entry, QStringLiteral("offlinehighsecurity")))
            offlineHighSecurity = true;
    }
}

CCommandExecutorSharedPtr CCommandExecutorFactory::createTaskQueueDeployExecutor()
{
    return newQueuedUpdateExecutor(newRebootExecutor(false, true), false, m_quessaFlag, QString());
}

CCommandExecutorSharedPtr CCommandExecutorFactory::createDeployChainExecutor()
{
    return newInstallChain(m_quessaFlag, true, m_isQueuedUpdateMode, true, false, m_quessaFlag).install;
}

void CCommandExecutorFactory::writeVerifyLocally(bool noAutoVerify, bool newline)
{
    const QString value = noAutoVerify ? kNoAutoVerify : kAutoVerify;
    if (m_metadataInterface->setString(PROVIDER_NAME, kVerify, value) != 0)
        return;
    QString text = kVerifyWritten.arg(value.toLower());
    if (newline)
        text += QLatin1Char('\n');
    FACTORY_LOG(text);
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildDeployReboot(const HIntentList &parameters)
{
    // Only an empty list or a first noautoverify entry says what Verify is.
    if (parameters.isEmpty())
        writeVerifyLocally(false, m_isQueuedUpdateMode);
    else if (firstIsNamed(parameters, QStringLiteral("noautoverify")))
        writeVerifyLocally(true, m_isQueuedUpdateMode);
    if (m_isQueuedUpdateMode)
        return newQueuedUpdateExecutor(newRebootExecutor(false, m_isQueuedUpdateMode), true, false, QString());
    return newInstallChain(false, false, false, true, true, false).install;
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildDeployFinish(const HIntentList &parameters)
{
    const QString returnCode = returnCodeText(parameters, QStringLiteral("1"));
    if (m_isQueuedUpdateMode)
        return newQueuedUpdateExecutor(newRebootExecutor(false, m_isQueuedUpdateMode), false, false, returnCode);
    return newDeployFinishExecutor(returnCode, true, true);
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildRecovery()
{
    return CCommandExecutorSharedPtr(
        new CRecoverCommandExecutor(m_isAutoMode, m_isSilent, m_metadataInterface, m_adapter,
                                    newDeployFinishExecutor(QStringLiteral("1"), false, false)));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildScheduledDeploy(const HIntentList &parameters)
{
    if (parameters.isEmpty())
        writeVerifyLocally(false, true);
    const bool rebootAfter = m_metadataInterface->getString(PROVIDER_NAME, kMode) == kAutoDeployReboot;
    const InstallChain chain =
        newInstallChain(m_quessaFlag, true, m_isQueuedUpdateMode, true, rebootAfter, m_quessaFlag);
    return CCommandExecutorSharedPtr(new CScheduleCommandExecutor(m_isAutoMode, m_isSilent, m_metadataInterface,
                                                                  chain.stage, chain.install, m_quessaFlag));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::buildActivate(const HIntentList &parameters)
{
    const bool confirmReboot = !firstIsNamed(parameters, QStringLiteral("force"));
    const QString requestor = m_metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    const CCommandExecutorSharedPtr reboot = newRebootExecutor(confirmReboot, m_isQueuedUpdateMode);
    if (m_isQueuedUpdateMode && CCommandExecutor::sameText(requestor, "OS Administrator")) {
        // The task queue decides whether the local operator's activation
        // may go ahead; its executor is needed for that answer only.
        const CCommandExecutorSharedPtr queued = newQueuedUpdateExecutor(reboot, true, false, QString());
        reboot->setIntArgument(queued->performActivation());
    }
    return reboot;
}

// ---- app-account create ----

namespace {

// A given value stays a given one when it is empty: the app-account service
// tells a value never given (null) from an empty one.
QString givenValue(const HSharedPtr &entry)
{
    const QString value = trimmedValue(entry);
    return value.isNull() ? QString(QLatin1String("")) : value;
}

} // namespace

bool CCommandExecutorFactory::parseAppAccountParameters(const HIntentList &parameters, QString &userName,
                                                        QString &password)
{
    bool passwordGiven = false;
    for (const HSharedPtr &entry : parameters) {
        if (isNamed(entry, QStringLiteral("-u"))) {
            userName = givenValue(entry);
        } else if (isNamed(entry, QStringLiteral("-p"))) {
            password = givenValue(entry);
            passwordGiven = true;
        }
    }
    return passwordGiven;
}

// ---- settings backup ----

// ---- building blocks ----

CZRToolsServiceManagerSharedPtr CCommandExecutorFactory::newServiceManager() const
{
    return CZRToolsServiceManagerSharedPtr(new CZRToolsLinuxServiceManager(m_interface));
}

CCommandExecutorSharedPtr
CCommandExecutorFactory::newStartExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager) const
{
    return CCommandExecutorSharedPtr(new CStartCommandExecutor(m_isAutoMode, m_isSilent, serviceManager,
                                                               m_metadataInterface, m_adapter, m_isQueuedUpdateMode));
}

CCommandExecutorSharedPtr
CCommandExecutorFactory::newStopExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager) const
{
    return CCommandExecutorSharedPtr(
        new CStopCommandExecutor(m_isAutoMode, m_isSilent, serviceManager, m_adapter, m_metadataInterface));
}

CCommandExecutorSharedPtr
CCommandExecutorFactory::newRegisterExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager, bool ignoreMode,
                                             bool skipStart) const
{
    return CCommandExecutorSharedPtr(new CRegisterCommandExecutor(m_isAutoMode, m_isSilent, serviceManager,
                                                                  newStartExecutor(serviceManager), executablePath(),
                                                                  m_metadataInterface, ignoreMode, skipStart));
}

CCommandExecutorSharedPtr
CCommandExecutorFactory::newDeregisterExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager,
                                               bool removeProvider, bool removeLockFiles) const
{
    return CCommandExecutorSharedPtr(
        new CDeregisterCommandExecutor(m_isAutoMode, m_isSilent, serviceManager, newStopExecutor(serviceManager),
                                       m_adapter, m_metadataInterface, removeProvider, removeLockFiles));
}

CCommandExecutorSharedPtr
CCommandExecutorFactory::newVerifyExecutor(const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain,
                                           bool force) const
{
    return CCommandExecutorSharedPtr(new CVerifyCommandExecutor(m_isAutoMode, m_isSilent, m_metadataInterface,
                                                                newDeregisterExecutor(serviceManager, false, false),
                                                                serviceManager, inChain, force));
}

CSecurityUtilitySharedPtr CCommandExecutorFactory::newSecurityUtility() const
{
    return std::make_shared<CSecurityUtilityLinux>();
}

CCommandExecutorSharedPtr CCommandExecutorFactory::newClearStagingExecutor(bool firstLink) const
{
    return CCommandExecutorSharedPtr(new CClearStagingDirectoryCommandExecutor(
        m_isAutoMode, m_isSilent, m_metadataInterface, firstLink, m_isQueuedUpdateMode));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::newStageExecutor(const CSecurityUtilitySharedPtr &securityUtility,
                                                                    bool quessaFlag, bool queuedUpdate) const
{
    return CCommandExecutorSharedPtr(new CStageCommandExecutor(m_isAutoMode, m_isSilent, m_adapter, m_metadataInterface,
                                                               newClearStagingExecutor(true), securityUtility,
                                                               quessaFlag, queuedUpdate));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::newRebootExecutor(bool confirmReboot, bool taskQueueMode) const
{
    return CCommandExecutorSharedPtr(
        new CRebootCommandExecutor(m_isAutoMode, m_isSilent, m_metadataInterface, confirmReboot, taskQueueMode));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::newQueuedUpdateExecutor(const CCommandExecutorSharedPtr &reboot,
                                                                           bool rebootAllowed, bool quessaFlag,
                                                                           const QString &returnCode) const
{
    return CCommandExecutorSharedPtr(new CZOLQueuedUpdateExecutor(
        m_isAutoMode, m_isSilent, m_metadataInterface, m_adapter, newClearStagingExecutor(true), reboot,
        newSecurityUtility(), rebootAllowed, quessaFlag, returnCode));
}

CCommandExecutorFactory::InstallChain CCommandExecutorFactory::newInstallChain(bool stageQuessa, bool confirmReboot,
                                                                               bool rebootTaskQueue, bool chainFlags,
                                                                               bool rebootAfterDeploy,
                                                                               bool installQuessa) const
{
    const CZRToolsServiceManagerSharedPtr serviceManager = newServiceManager();
    const CSecurityUtilitySharedPtr securityUtility = newSecurityUtility();
    InstallChain chain;
    chain.stage = newStageExecutor(securityUtility, stageQuessa, false);
    chain.reboot = newRebootExecutor(confirmReboot, rebootTaskQueue);
    chain.registerExecutor = newRegisterExecutor(serviceManager, chainFlags, chainFlags);
    chain.verify = newVerifyExecutor(serviceManager, chainFlags, false);
    chain.install = CCommandExecutorSharedPtr(new CInstallCommandExecutor(
        m_isAutoMode, m_isSilent, m_metadataInterface, m_adapter, m_interface, chain.stage, chain.reboot,
        chain.registerExecutor, chain.verify, securityUtility, rebootAfterDeploy, installQuessa));
    return chain;
}

CCommandExecutorSharedPtr CCommandExecutorFactory::newDeployFinishExecutor(const QString &returnCode, bool chainFlags,
                                                                           bool finishCommand) const
{
    const InstallChain chain = newInstallChain(false, false, m_isQueuedUpdateMode, chainFlags, true, false);
    const CCommandExecutorSharedPtr registerProvider(
        new CRegisterProviderCommandExecutor(m_isAutoMode, m_isSilent, m_metadataInterface));
    return CCommandExecutorSharedPtr(new CInstallFinishCommandExecutor(
        m_isAutoMode, m_isSilent, m_metadataInterface, m_adapter, m_interface, chain.reboot, chain.registerExecutor,
        chain.verify, registerProvider, chain.install, returnCode, finishCommand, false, false));
}

CCommandExecutorSharedPtr CCommandExecutorFactory::newSetExecutor(const HIntentList &parameters,
                                                                  bool insideImport) const
{
    const CZRToolsServiceManagerSharedPtr serviceManager = newServiceManager();
    return CCommandExecutorSharedPtr(new CSetCommandExecutor(
        m_isAutoMode, m_isSilent, m_metadataInterface, parameters, newRegisterExecutor(serviceManager, false, false),
        newDeregisterExecutor(serviceManager, false, false),
        CExportConfigCommandExecutor::createBackupExportExecutor(m_isAutoMode, true, kBackupFileName, m_metadataInterface, false), executablePath(),
        insideImport));
}
