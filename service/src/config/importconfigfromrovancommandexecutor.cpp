#include "config/importconfigfromrovancommandexecutor.h"

#include "config/settingsimport.h"
#include "constants/dataservice.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "shared/isomounter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#define ROVAN_LOG_LOCATION "service/src/importconfigfromrovancommandexecutor"
#define ROVAN_LOG(level, message)                                                                                      \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), ROVAN_LOG_LOCATION, __LINE__,       \
                 (message), CLogger::NoAudit)

namespace {

enum DisplayLevel { DisplayInfo = 0, DisplayError = 1 };

const int kVirtualMediaBusy = 29;
const char kMediaType[] = "DVD";
const char kFolderPattern[] = "zrpevra-1.0.1-*.linux.x86_64_conf";
const char kSettingsFileName[] = "pevra_cfg.dat";

bool isDirectory(const QString &systemPath)
{
    return QFileInfo(CSystemPath::resolve(systemPath)).isDir();
}

} // namespace

CImportConfigFromROVANCommandExecutor::CImportConfigFromROVANCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
    CNORVAInterface *dataService, const HIntentList &parameters, const CCommandExecutorSharedPtr &setExecutor)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_dataService(dataService),
      m_parameters(parameters), m_setExecutor(setExecutor), m_metadataCopy(*metadataInterface),
      // The run has no operator, yet whoever watches the install should see
      // why a value on the image was refused.
      m_reader(ROVAN_LOG_LOCATION, false)
{
}

CImportConfigFromROVANCommandExecutor::~CImportConfigFromROVANCommandExecutor() = default;

bool CImportConfigFromROVANCommandExecutor::isCommandAllowed()
{
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    if (isSelfUpdate && sameText(requestStatus, "Installing"))
        return true;
    displayMessage(QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed").arg(requestStatus),
                   false, true, DisplayInfo, CLogger::NoAudit);
    return false;
}

QString CImportConfigFromROVANCommandExecutor::findPackageFolder(const QStringList &mountPoints)
{
    for (const QString &mountPoint : mountPoints)
        for (const QString &folder : {mountPoint + QStringLiteral("/packages"), mountPoint + QStringLiteral("/zr/swpackages")})
            if (isDirectory(folder))
                return folder;
    return QString();
}

QString CImportConfigFromROVANCommandExecutor::findSettingsFile(const QString &packageFolder)
{
    if (packageFolder.isEmpty())
        return QString();
    const CNameFilters pattern(QStringList{QString::fromLatin1(kFolderPattern)});
    QStringList names;
    for (const QString &name :
         QDir(CSystemPath::resolve(packageFolder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (pattern.matches(name))
            names << name;
    if (names.isEmpty())
        return QString();
    // Compared in small letters, character by character: "-10" sorts
    // before "-9", so the newer build of two wins.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return packageFolder + QLatin1Char('/') + names.first() + QLatin1Char('/') + QLatin1String(kSettingsFileName);
}

int CImportConfigFromROVANCommandExecutor::applyFromImage(const QStringList &mountPoints)
{
    const QString path = findSettingsFile(findPackageFolder(mountPoints));
    if (path.isEmpty() || !QFileInfo::exists(CSystemPath::resolve(path))) {
        displayMessage(QStringLiteral("Config file %1 does not exist in ROVAN").arg(path), false, true, DisplayError,
                       CLogger::NoAudit);
        return 0;
    }
    HIntentList entries;
    if (!m_reader.parseConfigFile(path, entries)) {
        displayMessage(QStringLiteral("Error while reading config file %1").arg(path), false, true, DisplayError,
                       CLogger::NoAudit);
        return 0;
    }
    return applyImportedSettings(*this, m_setExecutor, entries);
}

int CImportConfigFromROVANCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    displayMessage(QStringLiteral("Importing configuration settings"), false, true, DisplayInfo, CLogger::NoAudit);
    const QString baselineUri = metadataInterface->getString(SETTINGS_NS, QStringLiteral("UriBaseline"));

    CIsoMounter mounter(m_adapter);
    QStringList mountPoints;
    const int mounted = mounter.mount(baselineUri, mountPoints, QString::fromLatin1(kMediaType));
    if (mounted != 0) {
        ROVAN_LOG(CLogger::Error, mounted == kVirtualMediaBusy
                                      ? QStringLiteral("Unable to mount ROVAN because Zol virtual media is busy")
                                      : QStringLiteral("Unable to mount ROVAN"));
        return mounted;
    }
    const int result = applyFromImage(mountPoints);
    ROVAN_LOG(CLogger::Info, QStringLiteral("Dismounting ISO\n"));
    if (mounter.unmount(QString::fromLatin1(kMediaType)) != 0)
        ROVAN_LOG(CLogger::Info, QStringLiteral("Dismounting ISO failed\n"));
    return result;
}
