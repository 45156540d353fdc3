// The metadata interface as the commands' handle on the services of the
// data-service interface, the settings store and the adapter: the schedule
// queries and the schedule-status write, the staging-directory check, the
// operation-mode, update-mode and controller-time queries, and the plain
// forwarders.
#include "constants/core.h"
#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/pevrametadatainterfacelog.h"
#include "dataservice/stagingdirectorycheck.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFileInfo>

namespace {

const int kNotReached = 1;
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kIsStagingPathValid = QStringLiteral("IsStagingPathValid");
const QString kMessageId = QStringLiteral("MessageID");

// The absolute, cleaned form of a path: relative to the working directory,
// no "." or ".." parts, no doubled or trailing "/"; "" stands for ".".
QString absoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path.isEmpty() ? QStringLiteral(".") : path));
}

} // namespace

// ---- schedule ----

int CPEVRAMetadataInterface::getScheduleStatus()
{
    const auto lock = lockOperation();
    return m_store->getScheduleState();
}

bool CPEVRAMetadataInterface::isScheduleActive()
{
    const auto lock = lockOperation();
    return m_store->isScheduleActive();
}

QString CPEVRAMetadataInterface::scheduleStateToString(int code) const
{
    return CJsonInterface::scheduleStateToString(code);
}

QString CPEVRAMetadataInterface::scheduleStatusToString()
{
    const auto lock = lockOperation();
    return m_store->scheduleStatusToString();
}

QString CPEVRAMetadataInterface::getScheduleOptions()
{
    const auto lock = lockOperation();
    return m_store->getScheduleOptions();
}

QString CPEVRAMetadataInterface::getScheduledDateTime()
{
    const auto lock = lockOperation();
    const QString scheduled = m_store->getScheduledDateTime();
    if (scheduled.isEmpty())
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to read scheduled date-time from DB"));
    return scheduled;
}

void CPEVRAMetadataInterface::setScheduleStatus(int code)
{
    const auto lock = lockOperation();
    // The data service first and the record second, as for a member: the
    // record written first would be taken back by a pull beside this run
    // that read the older schedule meanwhile (it finds the record changed
    // since its read when it is written second).
    std::optional<QString> etag;
    retriedAfterRegistration([&] { return m_dataService->setScheduleStatus(code, etag); });
    m_store->setScheduleStatus(code);
    updateEtag(QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA), etag);
}

QString CPEVRAMetadataInterface::getCurrentZolTime()
{
    const auto lock = lockOperation();
    std::optional<QString> etag;
    const QString now = m_dataService->getCurrentZolTime(etag);
    if (now.isEmpty())
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to query current Zol time from DB"));
    return now;
}

// ---- staging directory ----

bool CPEVRAMetadataInterface::getStagingDirectory(QString &out)
{
    const auto lock = lockOperation();
    bool ok = false;
    const QString path = getPEVRANamespace().getString(kStagingDirectory, &ok);
    if (!ok) {
        METADATA_INTERFACE_LOG(CLogger::Error,
                               QStringLiteral("Staging dir path from zrpevra namespace could not be fetched"));
        return false;
    }
    const QString absolute = absoluteCleanPath(path);
    METADATA_INTERFACE_LOG(CLogger::Info,
                           QStringLiteral(" Staging dir path is %1 and absolute path of staging dir is %2")
                               .arg(path, absolute));
    if (absolute != path) {
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Staging dir path %1 is not an absolute path").arg(path));
        return false;
    }
    if (!isSafeStagingDirectory(path)) {
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Staging dir path %1 is reserved and cannot be used").arg(path));
        return false;
    }
    out = path;
    if (QFileInfo(CSystemPath::resolve(path)).isDir())
        return true;
    METADATA_INTERFACE_LOG(CLogger::Info, QStringLiteral("Staging dir path %1 does not exist").arg(path));
    return false;
}

void CPEVRAMetadataInterface::validateStagingDirectory()
{
    const auto lock = lockOperation();
    QString path;
    bool valid = getStagingDirectory(path);
    if (!valid) {
        if (!path.isEmpty() && !path.contains(QLatin1Char('\\'))) {
            QString created = path;
            valid = CGlobal::makeDirectoryPath(QDir(QStringLiteral("/")), created);
            if (valid)
                markStagingDirectoryIfEmpty(path);
            else
                METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Creation of staging dir %1 failed").arg(path));
        } else {
            METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Staging dir path %1 is not valid").arg(path));
        }
    }

    const QString failed = getAuditEventName(StagingDirectoryValidationFailed);
    if (!valid) {
        setString(SETTINGS_NS, kMessageId, failed);
        setBool(PROVIDER_NAME, kIsStagingPathValid, false);
        return;
    }
    if (setBool(PROVIDER_NAME, kIsStagingPathValid, true) != 0) {
        METADATA_INTERFACE_LOG(CLogger::Error,
                               QStringLiteral("Failed to update the staging dir path validity flag in NORVA"));
        return;
    }
    // Only the message this check left behind is cleared; any other belongs
    // to the request.
    if (getString(SETTINGS_NS, kMessageId).compare(failed, Qt::CaseInsensitive) == 0 &&
        setString(SETTINGS_NS, kMessageId, QString()) != 0)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Failed to update the messageid field in NORVA"));
}

// ---- requests and modes ----

QString CPEVRAMetadataInterface::getOperationMode()
{
    const auto lock = lockOperation();
    QString mode;
    m_dataService->getOperationMode(mode);
    METADATA_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral("operation mode: %1").arg(mode), CLogger::RunAudit);
    return mode;
}

int CPEVRAMetadataInterface::refreshUpdateMode()
{
    const auto lock = lockOperation();
    const int rc = m_dataService->refreshUpdateMode();
    if (rc == 1)
        METADATA_INTERFACE_LOG(CLogger::Error, QStringLiteral("Unable to check update mode from NORVA"));
    return rc;
}

int CPEVRAMetadataInterface::getUpdateMode()
{
    const auto lock = lockOperation();
    return m_dataService->getUpdateMode();
}

bool CPEVRAMetadataInterface::isBaselineEmpty()
{
    const auto lock = lockOperation();
    return m_dataService->isBaselineEmpty();
}

bool CPEVRAMetadataInterface::hasTaskQueueEntries()
{
    const auto lock = lockOperation();
    return m_dataService->hasTaskQueueEntries();
}

bool CPEVRAMetadataInterface::isZolQueuedUpdateMode()
{
    const auto lock = lockOperation();
    return m_dataService->isZolQueuedUpdateMode();
}

QStringList CPEVRAMetadataInterface::getMessageIDs(const HIntentList &list) const
{
    return CJsonInterface::collectMessageIDs(list);
}

int CPEVRAMetadataInterface::readQNTaskSettings()
{
    const auto lock = lockOperation();
    CNORVAAdapter *adapter = m_dataService->getAdapter();
    if (!adapter)
        return kNotReached;
    CQNTaskSettingsNS settings;
    QString etag;
    const int rc = adapter->getQNTaskSettings(settings, etag);
    if (rc != 0)
        return rc;
    return settings.validate() ? 0 : kNotReached;
}

// ---- forwarded services ----

int CPEVRAMetadataInterface::checkMinimumZolFirmware()
{
    const auto lock = lockOperation();
    CNORVAAdapter *adapter = m_dataService->getAdapter();
    QString text;
    return adapter ? adapter->checkMinimumZolFirmware(text) : kNotReached;
}

void CPEVRAMetadataInterface::setZolCredentials(QString userName, QString password)
{
    const auto lock = lockOperation();
    if (CNORVAAdapter *adapter = m_dataService->getAdapter())
        adapter->setZolCredentials(userName, password);
}

int CPEVRAMetadataInterface::storeZolCredentials(QString userName, QString password)
{
    const auto lock = lockOperation();
    CNORVAAdapter *adapter = m_dataService->getAdapter();
    return adapter ? adapter->storeZolCredentials(userName, password) : kNotReached;
}

void CPEVRAMetadataInterface::reloadZolCredentials()
{
    const auto lock = lockOperation();
    if (CNORVAAdapter *adapter = m_dataService->getAdapter())
        adapter->reloadZolCredentials();
}

int CPEVRAMetadataInterface::removeZolCredentials()
{
    const auto lock = lockOperation();
    CNORVAAdapter *adapter = m_dataService->getAdapter();
    return adapter ? adapter->removeZolCredentials() : kNotReached;
}

int CPEVRAMetadataInterface::getZolFirmwareVersion(int &type, float &version, bool direct)
{
    const auto lock = lockOperation();
    QString text;
    return m_dataService->getZolFirmwareVersion(type, version, text, direct);
}

bool CPEVRAMetadataInterface::isManagedBySkyve()
{
    const auto lock = lockOperation();
    return m_dataService->isManagedBySkyve();
}

bool CPEVRAMetadataInterface::isManagedByQuinsar()
{
    const auto lock = lockOperation();
    return m_dataService->isManagedByQuinsar();
}

int CPEVRAMetadataInterface::gatherOfflineLogs(QString stagingDirectory, QString label)
{
    const auto lock = lockOperation();
    return m_dataService->gatherOfflineLogs(stagingDirectory, label);
}

int CPEVRAMetadataInterface::writeLogChunksToBlob(int count, const QString &stagingDirectory,
                                                  const QString &archivePath, const QStringList &keys)
{
    const auto lock = lockOperation();
    return m_dataService->writeLogChunksToBlob(count, stagingDirectory, archivePath, keys);
}

void CPEVRAMetadataInterface::revertLogChunkCount()
{
    const auto lock = lockOperation();
    m_dataService->revertLogChunkCount();
}

int CPEVRAMetadataInterface::parseZrServerSettings()
{
    const auto lock = lockOperation();
    return m_dataService->parseZrServerSettings();
}

void CPEVRAMetadataInterface::syncQNToTaskSettings()
{
    const auto lock = lockOperation();
    m_dataService->syncQNToTaskSettings();
}

int CPEVRAMetadataInterface::syncTaskSettingsToQN(int index)
{
    const auto lock = lockOperation();
    return m_dataService->syncTaskSettingsToQN(index);
}

bool CPEVRAMetadataInterface::isQNDataNewlyInitialized()
{
    const auto lock = lockOperation();
    return m_store->isQNDataNewlyInitialized();
}
