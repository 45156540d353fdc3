// The task mode of CONFIGURE: the task list in Order, one task's run from
// its BLOB-store script through the signature check to the python run, and
// the task state written back after every step.
#include "config/configurecommandexecutor.h"

#include "config/configureexecutorlog.h"
#include "dataservice/norvainterface.h"
#include "platform/systempath.h"

#include <QDir>
#include <QMap>
#include <QPair>
#include <QRegularExpression>

#include <optional>

using namespace configureexecutor;

namespace {

const QString kProperties = QStringLiteral("Properties");
const QString kBaselineSettings = QStringLiteral("BaselineSettings");
const QString kTaskResults = QStringLiteral("TaskResults");
const QString kPython = QStringLiteral("python");
constexpr int kScriptFinishTimeoutMs = 4500000;
// A storage script that leaves its drives as they were ends with 16.
constexpr int kStorageUnchanged = 16;

enum TaskState { Activated = 0, Running = 1, Failed = 2 };

bool isType(const QString &type, const char *name) { return CCommandExecutor::sameText(type, name); }

// The listing as far as its first zero byte.
QString listingText(const QByteArray &response)
{
    const int end = response.indexOf('\0');
    return QString::fromUtf8(end < 0 ? response : response.left(end));
}

} // namespace

int CConfigureCommandExecutor::runTaskMode()
{
    std::optional<QString> etag;
    m_taskList = m_dataService ? m_dataService->getHIntentList(taskSettingsNamespace(), taskSettingsMember(), etag)
                               : HIntentList();

    // By Order; of several tasks with one Order the last in the list stays.
    QMap<int, QPair<QString, int>> tasksToProcess;
    for (int position = 0; position < m_taskList.size(); ++position) {
        const HSharedPtr &task = m_taskList[position];
        const HSharedPtr properties = task ? task->getHIntent(kProperties) : HSharedPtr();
        const HSharedPtr baseline = properties ? properties->getHIntent(kBaselineSettings) : HSharedPtr();
        if (!baseline)
            continue;
        bool typeRead = false;
        bool orderRead = false;
        const QString type = baseline->getString(QStringLiteral("Type"), &typeRead);
        // The record layer would read any text as a number (0); an Order
        // must be one.
        const int order = baseline->getString(QStringLiteral("Order"), &orderRead).trimmed().toInt(&orderRead);
        if (!typeRead || !orderRead)
            continue;
        tasksToProcess.insert(order, qMakePair(type, position));
        CONFIGURE_LOG(CLogger::Info, QStringLiteral("Inserted into tasksToProcess %1, %2").arg(type).arg(position));
    }

    int result = 1;
    for (auto entry = tasksToProcess.constBegin(); entry != tasksToProcess.constEnd(); ++entry) {
        result = 0;
        const QString &type = entry.value().first;
        if (isType(type, "BIOS") && m_biosOption)
            result = processTask(entry.value().second);
        if (isType(type, "STORAGE") && m_localStorageOption)
            result = processTask(entry.value().second);
        if (result != 0)
            break;
    }
    return result;
}

int CConfigureCommandExecutor::processTask(int index)
{
    if (index < 0 || index >= m_taskList.size() || !m_taskList[index])
        return 1;
    const HSharedPtr properties = m_taskList[index]->getHIntent(kProperties);
    if (!properties) {
        CONFIGURE_LOG(CLogger::Info, QStringLiteral("Unable to read Properties from TaskSettings"));
        return 1;
    }
    const HSharedPtr results = properties->getHIntent(kTaskResults);
    const HSharedPtr baseline = properties->getHIntent(kBaselineSettings);
    if (!results || !baseline) {
        CONFIGURE_LOG(CLogger::Info, QStringLiteral("Unable to read TaskResults and BaselineSettings from TaskSettings"));
        return 1;
    }
    const QString state = results->getString(QStringLiteral("TaskState"));
    const QString type = baseline->getString(QStringLiteral("Type"));
    // A task left Running by an interrupted run stays so: only the manager
    // makes it due again.
    if (!isType(state, "Pending")) {
        displayMessage(QStringLiteral("No configuration requested for %1; skipping configuration for %1").arg(type),
                       false, true, Information, CLogger::NoAudit);
        return 0;
    }
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("Updating Task State to Running for %1").arg(type));
    updateTaskState(index, QString(), Running);
    return runTaskScript(properties, index);
}

int CConfigureCommandExecutor::runTaskScript(const HSharedPtr &properties, int index)
{
    const HSharedPtr baseline = properties ? properties->getHIntent(kBaselineSettings) : HSharedPtr();
    if (!baseline)
        return 1;
    const QString programName = baseline->getString(QStringLiteral("ProgramName"));
    if (!programName.contains(QLatin1Char('/'))) {
        displayMessage(QStringLiteral("InvalidConfigureScript"), false, true, Information, CLogger::NoAudit);
        updateTaskState(index, QStringLiteral("InvalidConfigureScript"), Failed);
        return 1;
    }
    const QStringList parts = programName.split(QLatin1Char('/'));
    const QString type = baseline->getString(QStringLiteral("Type"));

    const QString stagingFolder = getConfigureStagingPath() + QStringLiteral("/configure/");
    QDir().mkpath(CSystemPath::resolve(stagingFolder));

    QByteArray response;
    if (parts.size() >= 3) {
        const QString nameSpace = parts[parts.size() - 2];
        // The namespace becomes a word of a blank-separated command line:
        // anything but one plain word could add arguments of its own.
        if (isSafeBlobNamespace(nameSpace)) {
            runBlobCommand(QStringLiteral("--list --namespace %1").arg(nameSpace), response);
        } else {
            CONFIGURE_LOG(CLogger::Error,
                          QStringLiteral("The BLOB namespace [%1] of the configure script is not a valid name; "
                                         "nothing is listed")
                              .arg(nameSpace));
        }
    }
    const QString listing = listingText(response);

    const bool storage = isType(type, "STORAGE");
    const QRegularExpression pattern(storage ? QStringLiteral("(localStorageActuatorZIP[0-9]*)")
                                             : QStringLiteral("(biosActuatorZIP[0-9]*)"));
    QStringList chunkFiles;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(listing); it.hasNext();)
        chunkFiles << copyFileFromBlob(it.next().captured(1), stagingFolder);
    if (aggregateChunkFiles(storage ? QStringLiteral("STORAGE") : QStringLiteral("BIOS"), stagingFolder, chunkFiles) ==
        1) {
        displayMessage(QStringLiteral("ScriptReadFromBlobFailed"), false, true, Information, CLogger::NoAudit);
        updateTaskState(index, QStringLiteral("ScriptReadFromBlobFailed"), Failed);
        return 1;
    }

    const QString fileName = parts.last();
    if (verifyScriptSignature(stagingFolder, fileName) != 0) {
        updateTaskState(index, QStringLiteral("SignatureValidationFailed"), Failed);
        displayMessage(QStringLiteral("SignatureValidationFailed"), false, true, Information, CLogger::NoAudit);
        return 1;
    }

    const QStringList arguments = {CSystemPath::resolve(stagingFolder + fileName)};
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("Running command %1 %2").arg(kPython, arguments.join(QLatin1Char(' '))));
    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = -1;
    if (!CGlobal::runProcessWithExitCode(CSystemPath::resolve(stagingFolder), kPython, arguments, standardOutput,
                                         standardError, exitCode, kScriptFinishTimeoutMs)) {
        CONFIGURE_LOG(CLogger::Info, QStringLiteral("Unable to run configure script"));
        updateTaskState(index, QStringLiteral("UnableToRunScript"), Failed);
        return 1;
    }
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("The exitCode for the configure process is %1").arg(exitCode));
    if (exitCode == 0 || (exitCode == kStorageUnchanged && storage)) {
        updateTaskState(index, QStringLiteral("Success"), Activated);
        return 0;
    }
    updateTaskState(index, getMessageIdForExitCode(exitCode, type), Failed);
    return 1;
}

void CConfigureCommandExecutor::updateTaskState(int index, const QString &messageId, int state)
{
    if (index >= 0 && index < m_taskList.size() && m_taskList[index]) {
        const HSharedPtr properties = m_taskList[index]->getHIntent(kProperties);
        const HSharedPtr results = properties ? properties->getHIntent(kTaskResults) : HSharedPtr();
        if (results) {
            results->setString(QStringLiteral("MessageID"), messageId);
            results->setString(QStringLiteral("TaskState"), state == Activated ? QStringLiteral("Activated")
                                                            : state == Running ? QStringLiteral("Running")
                                                                               : QStringLiteral("Failed"));
        }
    }
    if (!m_dataService)
        return;
    std::optional<QString> etag;
    m_dataService->setHIntentList(taskSettingsNamespace(), taskSettingsMember(), m_taskList, etag);
    if (!m_serverSettingsRequested)
        m_dataService->syncTaskSettingsToQN(index);
}

QString CConfigureCommandExecutor::getMessageIdForExitCode(int exitCode, const QString &type)
{
    static const QMap<int, QString> bios = {
        {1, QStringLiteral("BiosSettingFailLoadSettingsBlob")},
        {2, QStringLiteral("BiosSettingFailLoadCurrentSettings")},
        {3, QStringLiteral("BiosSettingFailApplySettings")},
        {4, QStringLiteral("BiosSettingFailValidateSettings")},
        {101, QStringLiteral("BiosSettingInternalError")},
        {201, QStringLiteral("BiosWriteResultToBlobFailed")},
    };
    static const QMap<int, QString> storage = {
        {1, QStringLiteral("LssStorageSettingFailLoadSettingsBlob")},
        {2, QStringLiteral("LssFailEstablishInitialState")},
        {3, QStringLiteral("LssFailEstablishReadControllerNode")},
        {4, QStringLiteral("LssMismatchConfigurationsNotSupportedEncryption")},
        {5, QStringLiteral("LssReinitializeControllerFailed")},
        {6, QStringLiteral("LssInternalError")},
        {7, QStringLiteral("LssMultipleLogicalDrives")},
        {8, QStringLiteral("LssMismatchGuid")},
        {9, QStringLiteral("LssMismatchConfigurationsNotSupported")},
        {10, QStringLiteral("LssLogicalDriveAddFailed")},
        {11, QStringLiteral("LssSetPriorityNoneFailed")},
        {13, QStringLiteral("LssInternalErrorDuringExecution")},
        {14, QStringLiteral("LssWriteResultToBlobFailed")},
        {15, QStringLiteral("LssMismatchConfigurationsNotSupportedYzqDrivetype")},
        {111, QStringLiteral("LssSetPriorityPrimaryFailed")},
        {170, QStringLiteral("LssNoLogicalDriveResent")},
        {171, QStringLiteral("LssK772RMismatchGuid")},
        {173, QStringLiteral("LssUnableDeleteLogicalDrive")},
    };
    const QMap<int, QString> &table = isType(type, "BIOS") ? bios : storage;
    return table.value(exitCode, QStringLiteral("IncorrectExitCodeForConfigure"));
}
