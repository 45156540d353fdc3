#include "app/zrtoolsapplication.h"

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

bool miniIsoQuessa = false;
bool offlineLogUploadRequested = false;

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
