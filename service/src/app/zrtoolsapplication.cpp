#include "app/zrtoolsapplication.h"

#include "commands/command.h"
#include "commands/commandexecutorfactory.h"
#include "commands/commandlineparser.h"
#include "constants/dataservice.h"
#include "logger/logger.h"
#include "platform/global.h"

#include <optional>

#define APPLICATION_LOG_AUDIT(level, message, channel)                                                                 \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtoolsapplication",       \
                 __LINE__, (message), (channel))
#define APPLICATION_LOG(message) APPLICATION_LOG_AUDIT(CLogger::Info, message, CLogger::NoAudit)

namespace
{

// The program's own version as provider types on the controller write it.
const QString kProviderVersion = QStringLiteral("6_9_0");
const QString kInvalidCommand = QStringLiteral(
    "Command or parameter(s) is invalid or out-of-range. Use pevra /help to get available commands and syntax.");
const QString kNotSupported = QStringLiteral("Command not supported");

bool miniIsoQuessa = false;
bool offlineLogUploadRequested = false;

bool listContains(const QStringList &words, const char *word)
{
    return words.contains(QLatin1String(word), Qt::CaseInsensitive);
}

} // namespace

CZRTOOLSApplication::CZRTOOLSApplication(int &argc, char **argv, bool quessaFlag, bool newGenerationFlag,
                                         bool miniIsoFlag)
    : QCoreApplication(argc, argv), m_adapter(QCoreApplication::applicationDirPath(), quessaFlag, newGenerationFlag),
      // Only the pointers are kept: the two objects are built next.
      m_metadataInterface(&m_dataService, &m_settingsStore, quessaFlag),
      m_dataService(&m_adapter, quessaFlag, miniIsoFlag), m_settingsStore(quessaFlag, &m_adapter),
      m_quessaFlag(quessaFlag), m_newGenerationFlag(newGenerationFlag), m_miniIsoFlag(miniIsoFlag), m_argc(argc),
      m_argv(argv)
{
    CGlobal::setExecutableDirectory(QCoreApplication::applicationDirPath());
}

CZRTOOLSApplication::~CZRTOOLSApplication() = default;

void CZRTOOLSApplication::getArguments(QStringList &arguments) const
{
    arguments.clear();
    for (int i = 0; i < m_argc; ++i)
        arguments << QString::fromLocal8Bit(m_argv[i]);
}

// ---- process-wide run flags ----

bool CZRTOOLSApplication::isMiniIsoQuessa()
{
    return miniIsoQuessa;
}

void CZRTOOLSApplication::setMiniIsoQuessa(bool on)
{
    miniIsoQuessa = on;
}

bool CZRTOOLSApplication::isOfflineLogUploadRequested()
{
    return offlineLogUploadRequested;
}

void CZRTOOLSApplication::setOfflineLogUploadRequested(bool on)
{
    offlineLogUploadRequested = on;
}

void CZRTOOLSApplication::reportEscapedException(std::exception_ptr escaped)
{
    try {
        std::rethrow_exception(escaped);
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        APPLICATION_LOG_AUDIT(CLogger::Error, QStringLiteral("Application error: %1\n").arg(text), CLogger::NoAudit);
        CGlobal::printToConsole(text, true);
    } catch (...) {
        APPLICATION_LOG_AUDIT(CLogger::Error, QStringLiteral("Unknown application error\n"), CLogger::NoAudit);
        CGlobal::printToConsole(QStringLiteral("Unknown application error"), true);
    }
}

// ---- the on-demand self-update test ----

bool CZRTOOLSApplication::isOnDemandSelfUpdate()
{
    return isOnDemandSelfUpdate(m_metadataInterface);
}

bool CZRTOOLSApplication::isOnDemandSelfUpdate(CPEVRAMetadataInterface &metadataInterface)
{
    // Read from the record file itself: the test comes before anything has
    // talked to the controller.
    const HSharedPtr record = CHIntent::loadFromJsonFile(QLatin1String(CJsonInterface::PEVRA_DATA));
    bool modeRead = false;
    const QString mode = record ? record->getString(QStringLiteral("Mode"), &modeRead) : QString();
    if (!modeRead) {
        APPLICATION_LOG(QStringLiteral("Mode value could not be retrieved. Setting the value to autostage."));
        return false;
    }
    if (mode.compare(QLatin1String("ondemand"), Qt::CaseInsensitive) != 0)
        return false;
    if (!metadataInterface.getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate")))
        return true;
    std::optional<QString> etag;
    const QString providerType = metadataInterface.getZRPEVRAProviderType(etag);
    if (providerType.isEmpty())
        return false;
    APPLICATION_LOG(QStringLiteral("The provider type from NORVA is %1 and the zrpevraversion is %2")
                        .arg(providerType, kProviderVersion));
    return providerType.contains(kProviderVersion);
}

// ---- the command runner ----

int CZRTOOLSApplication::runOnDemandCommand()
{
    APPLICATION_LOG(QStringLiteral("Executing OnDemand mode command"));
    int result = 1;
    {
        CCommandLineParser parser(&m_metadataInterface);
        QStringList words;
        getArguments(words);
        if (!words.isEmpty())
            words.removeFirst();
        // There is no silent mode behind the word; it is only kept away from
        // the parser, and only where it is written exactly so.
        if (listContains(words, "--silent"))
            words.removeOne(QStringLiteral("--silent"));
        const bool installer = listContains(words, "-installer");
        if (installer) {
            words.removeAll(QStringLiteral("-installer"));
            APPLICATION_LOG(QStringLiteral("Detected Installer parameter, truncating it to %1")
                                .arg(CCommand::maskForLog(words.join(QLatin1Char(' ')))));
        }

        HSharedPtr commandRecord;
        if (!parser.parse(words.join(QLatin1Char(' ')))) {
            QString message;
            if (CGlobal::isESXi700Host())
                for (const char *word : {"/start", "-start", "/stop", "-stop", "/register", "-register"})
                    if (listContains(words, word)) {
                        message = QStringLiteral("Command not allowed.");
                        break;
                    }
            if (message.isEmpty())
                message = kInvalidCommand;
            CGlobal::printToConsole(message, true);
            APPLICATION_LOG(message);
        } else if (!(commandRecord = parser.getCommand())) {
            CGlobal::printToConsole(kNotSupported, true);
            APPLICATION_LOG(kNotSupported);
        } else {
            bool indexRead = false;
            const int commandIndex = commandRecord->getInt(QStringLiteral("command_index"), &indexRead);
            APPLICATION_LOG(QStringLiteral("Executing command %1").arg(commandIndex));
            if (!indexRead) {
                CGlobal::printToConsole(kNotSupported, true);
                APPLICATION_LOG(QStringLiteral("Failed to retrieve command index"));
            } else {
                const HSharedPtr parametersRecord = commandRecord->getHIntent(QStringLiteral("parameters"));
                const HIntentList parameters =
                    parametersRecord ? parametersRecord->getHIntentList(QStringLiteral("parameter")) : HIntentList();
                result = runCommand(commandIndex, parameters, installer);
            }
        }
    }
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    return result;
}

int CZRTOOLSApplication::runCommand(int commandIndex, const HIntentList &parameters, bool installer)
{
    // The controller data are not prepared here yet, so the update mode is
    // never known and the queue-sync flag stays clear.
    CCommandExecutorFactory factory(&m_metadataInterface, &m_adapter, &m_dataService, false, m_quessaFlag, false,
                                    false);
    CCommandExecutorSharedPtr executor;
    if (!factory.createCommandExecutor(commandIndex, parameters, executor, installer)) {
        APPLICATION_LOG(QStringLiteral("Object creation failed for command command %1").arg(commandIndex));
        return 1;
    }
    APPLICATION_LOG(QStringLiteral("Object creation successfull, executing the command %1").arg(commandIndex));
    const int result = executor->execute();
    if (commandIndex == ConfigureCommandIndex && result == 0)
        setOfflineLogUploadRequested(false);
    return result;
}
