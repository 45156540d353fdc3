// The update manager's runs: the input text, its encryption and the key
// hand-over, the argument list, the run with the progress watcher around it,
// and the exit codes.
#include "engine/zrtrelmadapter.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "constants/trelminput.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/executiondetailsfiles.h"
#include "engine/trelmgranularupdate.h"
#include "engine/zrtrelmadapterlog.h"
#include "engine/zrtrelmconstants.h"
#include "hintent/hintent.h"
#include "platform/cryptointerface.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <memory>

using zrtrelmadapter::joinPath;

namespace {

const QString STAGE = QStringLiteral("Stage");
const QString DEPLOY = QStringLiteral("Deploy");
const QString VERIFY = QStringLiteral("Verify");

const int SESSION_KEY_SIZE = 16;
const int DEPLOY_LIMIT_MS = 21600000;
const int OFFLINE_DEPLOY_LIMIT_MS = 3600000;
const int VERIFY_LIMIT_MS = 3600000;
// The watcher may be in the middle of a poll when the manager ends; this
// gives it the time to finish its last read before it is waited for.
const int WATCHER_PAUSE_MS = 30000;

// Run results that mark a completed run.
const int COMPLETED_RESULTS[] = {2, 3, 4};
const int REPORT_UNREADABLE = 5;

const QString LINE_TPM_BYPASS = QStringLiteral("TPMBYPASS=YES");
const QString LINE_DEBUG_LOG_DIRECTORY = QStringLiteral("DEBUGLOGDIR=");
const QString DEBUG_LOG_DIRECTORY = QStringLiteral("trelmdebuglogdir");
const QString LINE_DRY_RUN = QStringLiteral("DRYRUN=YES");
const QString LINE_ON_FAILED_DEPENDENCY = QStringLiteral("ONFAILEDDEPENDENCY=OMITCOMPONENT");
const QString LINE_REPORT_DIRECTORY = QStringLiteral("REPORTDIR=");
const QString LINE_SOFTWARE_ONLY = QStringLiteral("SOFTWAREONLY=YES");
const QString LINE_ROM_ONLY = QStringLiteral("ROMONLY=YES");
const QString TPM_VERSION_BYPASS = QStringLiteral("7.4");
const QString TPM_VERSION_IGNORE = QStringLiteral("7.5");
const QString QUINSAR_REQUESTOR = QStringLiteral("ZRQuinsar");
const QString COMBINED_REPORT_ENTRIES = QStringLiteral("*TRELM_Combined_Report*");

const QString STAGING_DIRECTORY = QStringLiteral("StagingDirectory");
const QString OPERATION_REQUESTOR = QStringLiteral("OperationRequestor");
const QString DIRECT_DEPLOY = QStringLiteral("DirectDeploy");
const QString IGNORE_WARNINGS = QStringLiteral("IgnoreWarnings");
const QString TPM_BYPASS_FLAG = QStringLiteral("TpmByPassFlag");
const QString INSTALLATION_OPTIONS = QStringLiteral("InstallationOptions");
const QString SOFTWARE_ONLY = QStringLiteral("SoftwareOnly");
const QString FIRMWARE_ONLY = QStringLiteral("FirmwareOnly");
const QString REWRITE = QStringLiteral("Rewrite");
const QString DOWNGRADE = QStringLiteral("Downgrade");

void logEntry(const char *operation)
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In CZRTRELMAdapter::%1():\n").arg(QLatin1String(operation)));
}

bool isCompleted(int result)
{
    for (int completed : COMPLETED_RESULTS) {
        if (result == completed)
            return true;
    }
    return false;
}

// A member of the installation options; missing counts as false.
bool option(const HSharedPtr &options, const QString &name)
{
    bool ok = false;
    const bool value = options ? options->getBool(name, &ok) : false;
    return ok && value;
}

QString latin1UpToNul(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

// The key text lives only for the run; its characters are overwritten
// before the memory goes back.
void wipe(QString &secret)
{
    secret.fill(QLatin1Char('0'));
    secret.clear();
}

} // namespace

QString CZRTRELMAdapter::settingText(const QString &key, const QString &member) const
{
    return m_metadataInterface ? m_metadataInterface->getString(key, member) : QString();
}

bool CZRTRELMAdapter::settingFlag(const QString &key, const QString &member) const
{
    return m_metadataInterface && m_metadataInterface->getBool(key, member);
}

QString CZRTRELMAdapter::inputFilePath(const QString &fileName) const
{
    return joinPath(m_stagingDirectory, fileName);
}

// ---- the input text ----

QString CZRTRELMAdapter::prepareInputFileContents(const QString &operation)
{
    logEntry("prepareInputFileContents");
    QString text;
    if (m_newLayout) {
        const QString debugDirectory =
            settingText(PROVIDER_NAME, STAGING_DIRECTORY) + QLatin1Char('/') + DEBUG_LOG_DIRECTORY;
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Path for trelm debug log directory: %1").arg(debugDirectory));
        text += LINE_DEBUG_LOG_DIRECTORY + debugDirectory + QLatin1Char('\n');
    }
    text += INPUT_SILENT;
    text += QLatin1Char('\n') + INPUT_SOURCEPATH + m_sourcePath;

    const bool directDeploy = settingFlag(SETTINGS_NS, DIRECT_DEPLOY);
    if (operation != DEPLOY) {
        text += QLatin1Char('\n') + LINE_DRY_RUN;
        text += QLatin1Char('\n') + INPUT_COMBINED_REPORT;
        text += QLatin1Char('\n') + LINE_ON_FAILED_DEPENDENCY;
        text += QLatin1Char('\n') + LINE_REPORT_DIRECTORY + m_stagingDirectory;
    } else if (directDeploy) {
        text += QLatin1Char('\n') + LINE_ON_FAILED_DEPENDENCY;
    }

    const HSharedPtr options =
        m_metadataInterface ? m_metadataInterface->getHIntent(SETTINGS_NS, INSTALLATION_OPTIONS) : HSharedPtr();
    const bool softwareOnly = option(options, SOFTWARE_ONLY);
    const bool firmwareOnly = option(options, FIRMWARE_ONLY);
    if (operation == VERIFY) {
        // The check after activation knows no forced or rewriting runs.
        if (firmwareOnly && !softwareOnly)
            text += QLatin1Char('\n') + LINE_ROM_ONLY;
        else if (softwareOnly && !firmwareOnly)
            text += QLatin1Char('\n') + LINE_SOFTWARE_ONLY;
    } else {
        if (softwareOnly && firmwareOnly)
            text += QLatin1Char('\n') + INPUT_FORCEALL;
        else if (softwareOnly)
            text += QLatin1Char('\n') + LINE_SOFTWARE_ONLY;
        else if (firmwareOnly)
            text += QLatin1Char('\n') + LINE_ROM_ONLY;
        if (option(options, REWRITE))
            text += QLatin1Char('\n') + INPUT_REWRITE;
        if (option(options, DOWNGRADE))
            text += QLatin1Char('\n') + INPUT_DOWNGRADE;
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("TRELM input file content is %1").arg(text));

    // The controller section comes after the text is logged: it carries the
    // controller password.
    CNORVAAdapter *adapter = dataServiceAdapter();
    if (adapter && zrtrelmadapter::versionNumber(m_trelmVersion) >= zrtrelmadapter::HIGH_SECURITY_VERSION) {
        QString userName;
        QString password;
        adapter->getZolCredentials(userName, password);
        if (!userName.isEmpty() && !password.isEmpty()) {
            text += QLatin1Char('\n');
            text += QLatin1Char('\n') + INPUT_TARGETS;
            text += QLatin1Char('\n') + INPUT_HOST;
            text += QLatin1Char('\n') + INPUT_USE_CURRENT_CREDENTIAL;
            text += QLatin1Char('\n') + INPUT_ZOL_USERNAME + QLatin1Char('=') + userName;
            text += QLatin1Char('\n') + INPUT_ZOL_PASSWORD + QLatin1Char('=') + password;
            text += QLatin1Char('\n') + INPUT_END;
            ZRTRELM_ADAPTER_LOG(CLogger::Info,
                                QStringLiteral("Additional information required by TRELM to run in Zol High Security "
                                               "Mode is added"));
        }
        wipe(password);
    }
    return text;
}

int CZRTRELMAdapter::deployLimitMs(bool offline)
{
    return offline ? OFFLINE_DEPLOY_LIMIT_MS : DEPLOY_LIMIT_MS;
}

int CZRTRELMAdapter::encryptInputFile(const QString &text, const QString &filePath, QString &keyText)
{
    CCryptoInterface crypto(SESSION_KEY_SIZE);
    int rc = crypto.generateKey(CCryptoInterface::SessionKey);
    if (rc != 0)
        return rc;
    QString cipherText;
    rc = crypto.encrypt(text, cipherText);
    if (rc != 0) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to encrypt TRELM input file"));
        return rc;
    }
    if (!CGlobal::writeStringToFile(cipherText, filePath, 0600)) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to create the encrypted TRELM input file"));
        return 1;
    }
    // No master key exists between the program and the manager: wrapping
    // the key under an unset one would only pretend to protect it. The key
    // travels in the clear over the manager's standard input, which nobody
    // else can read, and is never written anywhere.
    rc = crypto.exportKey(CCryptoInterface::SessionKey, keyText, false);
    if (rc != 0) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to export the key used to encrypt TRELM input file"));
        return rc;
    }
    return 0;
}

void CZRTRELMAdapter::addTpmBypassOption(QStringList &arguments, QString &text)
{
    CNORVAAdapter *adapter = dataServiceAdapter();
    if (!adapter || adapter->isTPMAbsent() != 0)
        return;
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("TPMModule is Enabled and Present, hence passing tpmbypass flag"));
    ZRTRELM_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM version %1 ").arg(m_trelmVersion), CLogger::RunAudit);
    if (m_trelmVersion == TPM_VERSION_BYPASS) {
        arguments << OPT_TPM_BYPASS;
    } else if (m_trelmVersion == TPM_VERSION_IGNORE) {
        arguments << OPT_IGNORE_TPM;
    } else {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Added TPMBYPASS=YES in the inputfile"));
        text += LINE_TPM_BYPASS + QLatin1Char('\n');
    }
}

void CZRTRELMAdapter::addRunOptions(QStringList &arguments, const QString &filePath, const QString &operation)
{
    if (operation == STAGE)
        arguments << OPT_OVERRIDE_DB;
    else if (operation == DEPLOY && settingFlag(SETTINGS_NS, IGNORE_WARNINGS))
        arguments << OPT_IGNORE_WARNINGS;
    arguments << OPT_INPUT_FILE_ENC << filePath;
}

void CZRTRELMAdapter::prepareRun(const QString &operation, const QString &filePath, bool tpmStep,
                                 QStringList &arguments, QString &keyText)
{
    QString text;
    if (tpmStep)
        addTpmBypassOption(arguments, text);
    text += prepareInputFileContents(operation);
    // A failed encryption still runs the manager: it refuses the input with
    // an exit code of its own, which the run result then reports.
    encryptInputFile(text, filePath, keyText);
    wipe(text);
    addRunOptions(arguments, filePath, operation);
}

// ---- the run ----

int CZRTRELMAdapter::validateCommandResponse(int exitCode)
{
    logEntry("validateCommandResponse");
    switch (exitCode) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 3:
        return 4;
    case 255:
    case -1:
        return 5;
    case 254:
    case -2:
        return 6;
    case 253:
    case -3:
        return 7;
    default:
        return 1;
    }
}

int CZRTRELMAdapter::runZRTRELM(const QStringList &arguments, int timeLimitMs, const QString &keyText,
                                const QString &rootValue)
{
    logEntry("runZRTRELM");
    const QString programs = joinPath(m_stagingDirectory, TRELM_PROGRAM_DIRECTORY);
    const QString program = joinPath(programs, m_newLayout ? TRELM_BINARY : TRELM_BINARY_OLD);
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In runZRTRELM(); programName=%1 argList=%2")
                                           .arg(program, arguments.join(QLatin1Char(' '))));

    std::unique_ptr<CTrelmGranularUpdate> watcher(
        new CTrelmGranularUpdate(CExecutionDetailsFiles::names(), m_metadataInterface));
    watcher->start(QThread::InheritPriority);

    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = 0;
    QByteArray input = keyText.toLatin1();
    const bool finished =
        CGlobal::runZRTRELMProcess(CSystemPath::resolve(programs), CSystemPath::resolve(program), arguments, input,
                                   standardOutput, standardError, exitCode, timeLimitMs, rootValue, m_newLayout);
    input.fill('\0');
    const int result = finished ? validateCommandResponse(exitCode) : 1;

    watcher->stop();
    CGlobal::sleepMilliseconds(WATCHER_PAUSE_MS);
    watcher->quit();
    watcher->wait();
    watcher.reset();

    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("output = [%1] error = [%2]")
                                           .arg(latin1UpToNul(standardOutput), latin1UpToNul(standardError)));
    return result;
}

// ---- the three operations ----

int CZRTRELMAdapter::install()
{
    logEntry("install");
    const QString filePath = inputFilePath(DEPLOY_INPUT_FILE);
    CGlobal::removeFile(filePath);
    const bool tpmStep = settingFlag(SETTINGS_NS, TPM_BYPASS_FLAG)
                         || settingText(PROVIDER_NAME, OPERATION_REQUESTOR).compare(QUINSAR_REQUESTOR, Qt::CaseInsensitive) == 0;
    QStringList arguments;
    QString keyText;
    prepareRun(DEPLOY, filePath, tpmStep, arguments, keyText);
    const int result = runZRTRELM(arguments, deployLimitMs(m_offlineMode), keyText, QString());
    wipe(keyText);
    ZRTRELM_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM completed return code : %1").arg(result),
                              CLogger::RunAudit);
    return result;
}

int CZRTRELMAdapter::stage(HIntentList &components, bool &ownComponentFound, QString &ownComponentFile,
                           int timeLimitMs)
{
    logEntry("stage");
    QStringList arguments;
    QString keyText;
    prepareRun(STAGE, inputFilePath(STAGE_INPUT_FILE), true, arguments, keyText);
    int result = runZRTRELM(arguments, timeLimitMs, keyText, m_sourcePath);
    wipe(keyText);
    if (isCompleted(result)) {
        bool nothingToInstall = false;
        if (readCombinedReport(components, ownComponentFound, ownComponentFile, nothingToInstall, false) == 1)
            result = REPORT_UNREADABLE;
    }
    ZRTRELM_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM return code while stage is : %1").arg(result),
                              CLogger::RunAudit);
    return result;
}

void CZRTRELMAdapter::removeEarlierCombinedReports()
{
    CDirectoryHandle staging;
    if (!staging.open(CSystemPath::resolve(m_stagingDirectory), true))
        return;
    const CNameFilters reports(QStringList{COMBINED_REPORT_ENTRIES});
    for (const CDirectoryHandle::Entry &entry : staging.entries()) {
        if (!reports.matches(entry.name))
            continue;
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral(" combined report files : %1 ").arg(entry.name));
        const QString path = joinPath(m_stagingDirectory, entry.name);
        if (entry.name.contains(QLatin1String("xml"), Qt::CaseInsensitive)
            || entry.name.contains(QLatin1String("csv"), Qt::CaseInsensitive)) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info, CGlobal::removeFile(path)
                                                   ? QStringLiteral("combinedreport file is removed")
                                                   : QStringLiteral(" not able to remove combinedreport"));
        } else {
            ZRTRELM_ADAPTER_LOG(CLogger::Info, CGlobal::removeDirectoryRecursively(path)
                                                   ? QStringLiteral("combinedreport folder is removed")
                                                   : QStringLiteral(" not able to remove combinedreport folder"));
        }
    }
}

int CZRTRELMAdapter::verify(HIntentList &components)
{
    logEntry("verify");
    const QString filePath = inputFilePath(VERIFY_INPUT_FILE);
    if (!CGlobal::removeFile(filePath))
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral(" Unable to remove inputfile "));
    removeEarlierCombinedReports();

    QStringList arguments;
    QString keyText;
    prepareRun(VERIFY, filePath, true, arguments, keyText);
    int result = runZRTRELM(arguments, VERIFY_LIMIT_MS, keyText, QString());
    wipe(keyText);

    HIntentList found;
    if (isCompleted(result)) {
        bool ownComponentFound = false;
        QString ownComponentFile;
        bool nothingToInstall = false;
        if (readCombinedReport(found, ownComponentFound, ownComponentFile, nothingToInstall, true) == 1)
            result = REPORT_UNREADABLE;
        else
            result = nothingToInstall ? 0 : ActivationFailed;
    }
    ZRTRELM_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM return code while verify is : %1").arg(result),
                              CLogger::RunAudit);
    components = found;
    return result;
}
