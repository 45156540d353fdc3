#include "engine/trelmgranularupdate.h"

#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/executiondetailsfiles.h"
#include "hintent/hintent.h"
#include "logger/log.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include <mutex>

// Every entry of the watcher names this one location.
#define GRANULAR_UPDATE_LOG_AUDIT(level, message, channel)                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/trelmgranularupdate", \
                 __LINE__, (message), (channel))
#define GRANULAR_UPDATE_LOG(message) GRANULAR_UPDATE_LOG_AUDIT(CLogger::Info, message, CLogger::NoAudit)

namespace {

const qint64 POLL_INTERVAL_MS = 10000;

const QString NODE_RESULTS = QStringLiteral("noderesults");
const QString NODE = QStringLiteral("node");
const QString BASELINE_RESULTS = QStringLiteral("baselineresults");
const QString BASELINE = QStringLiteral("baseline");
const QString STATUS_CODE = QStringLiteral("status_code");
const QString STATUS_ARGS = QStringLiteral("status_args");
// A component's completed deployment, while others go on, is told as the
// deployment of components in progress.
const QString DEPLOYMENT_COMPLETED = QStringLiteral("DeploymentCompleted");
const QString DEPLOYMENT_IN_PROGRESS = QStringLiteral("ComponentDeploymentInProgress");

// The status_code text of record/outer/inner; false when a level is
// missing or of another kind.
bool statusCodeOf(const HSharedPtr &record, const QString &outer, const QString &inner, HSharedPtr &element,
                  QString &code)
{
    if (!record)
        return false;
    bool ok = false;
    const HSharedPtr results = record->getHIntentValue(outer, &ok);
    if (!ok || !results)
        return false;
    element = results->getHIntentValue(inner, &ok);
    if (!ok || !element)
        return false;
    code = element->getStringValue(STATUS_CODE, &ok);
    return ok;
}

} // namespace

CTrelmGranularUpdate::CTrelmGranularUpdate(const QStringList &existingFiles, CPEVRAMetadataInterface *metadataInterface)
    : QThread(nullptr), m_stop(false), m_existingfiles(existingFiles), m_metadatainterface(metadataInterface)
{
}

CTrelmGranularUpdate::~CTrelmGranularUpdate()
{
    if (isRunning()) {
        m_stop = true;
        wait();
    }
}

void CTrelmGranularUpdate::stop()
{
    m_stop = true;
    GRANULAR_UPDATE_LOG(QStringLiteral("Stopped File Watcher"));
}

void CTrelmGranularUpdate::run()
{
    Seen seen;
    seen.modified = QDateTime::currentDateTime();
    while (!m_stop) {
        CClock::sleepMs(POLL_INTERVAL_MS);
        if (m_filepath.isEmpty()) {
            const QString latest = getLatestExecutionDetailsFile();
            const QString name = latest.section(QLatin1Char('/'), -1);
            if (!latest.isEmpty() && !m_existingfiles.contains(name, Qt::CaseSensitive))
                m_filepath = latest;
        } else {
            readWhenModified(seen);
        }
    }
    // One last look after the stop request, so the final state of the run
    // is not missed.
    readWhenModified(seen);
}

void CTrelmGranularUpdate::readWhenModified(Seen &seen)
{
    QDateTime modified;
    if (!CExecutionDetailsFiles::modificationTime(m_filepath, modified))
        return;
    const bool later = modified > seen.modified;
    // Where file times tick in whole seconds (and within the clock's tick
    // anywhere), the manager's rewrite in the second last seen shows no
    // later time; only its bytes tell it from what was read.
    if (!later && modified.toSecsSinceEpoch() != seen.modified.toSecsSinceEpoch())
        return;
    QFile file(CSystemPath::resolve(m_filepath));
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!later && bytes == seen.bytes)
        return;
    if (later)
        seen.modified = modified;
    seen.bytes = bytes;
    readExecutionDetailsFile(bytes);
}

QString CTrelmGranularUpdate::getLatestExecutionDetailsFile()
{
    const QList<CExecutionDetailsFiles::Entry> files = CExecutionDetailsFiles::list();
    if (files.isEmpty())
        return QString();
    const QString path = files.first().path;
    QDateTime modified;
    if (CExecutionDetailsFiles::modificationTime(path, modified))
        GRANULAR_UPDATE_LOG(QStringLiteral("TRELM_Execution_Details xml %1 exists.\n").arg(path));
    return path;
}

void CTrelmGranularUpdate::readExecutionDetailsFile(const QByteArray &content)
{
    // Read as a record file is, in text mode, from the bytes the change
    // check has read already.
    QBuffer buffer;
    buffer.setData(content);
    HSharedPtr record;
    if (!content.isEmpty() && buffer.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QXmlStreamReader reader(&buffer);
        record = CHIntent::fromXmlReader(reader, true);
    }
    if (!record) {
        GRANULAR_UPDATE_LOG(QStringLiteral("Error in reading the file %1\n").arg(m_filepath));
        return;
    }
    // A read that brings a new node status leaves the baseline status for a
    // later read.
    if (!updateNodeStatus(record))
        updateBaselineStatus(record);
    record->clear();
}

bool CTrelmGranularUpdate::updateNodeStatus(const HSharedPtr &record)
{
    HSharedPtr node;
    QString code;
    if (!statusCodeOf(record, NODE_RESULTS, NODE, node, code))
        return false;
    bool hasArgs = false;
    const QString args = node->getStringValue(STATUS_ARGS, &hasArgs);
    if (code == m_nodestatuscode && (!hasArgs || args == m_nodestatusargs))
        return false;

    // What is taken is noted before the write, so a failed write is not
    // repeated for the same status.
    m_nodestatuscode = code;
    GRANULAR_UPDATE_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM Granular status update Node Status Code is  %1\n").arg(code),
                              CLogger::RunAudit);
    if (!hasArgs) {
        writeGranularStatus(m_nodestatuscode, QString(), false);
        return true;
    }
    if (code.contains(DEPLOYMENT_COMPLETED, Qt::CaseSensitive)) {
        if (args == m_nodestatusargs)
            return true;
        QStringList parts = code.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        parts.last() = DEPLOYMENT_IN_PROGRESS;
        code = parts.join(QLatin1Char('.'));
        m_nodestatuscode = code;
    }
    m_nodestatusargs = args;
    writeGranularStatus(code, args, true);
    GRANULAR_UPDATE_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM Granular status update Node Args are is  %1\n").arg(args),
                              CLogger::RunAudit);
    return true;
}

bool CTrelmGranularUpdate::updateBaselineStatus(const HSharedPtr &record)
{
    HSharedPtr baseline;
    QString code;
    if (!statusCodeOf(record, BASELINE_RESULTS, BASELINE, baseline, code) || code == m_baselinestatuscode)
        return false;
    m_baselinestatuscode = code;
    writeGranularStatus(m_baselinestatuscode, QString(), false);
    GRANULAR_UPDATE_LOG_AUDIT(CLogger::Info,
                              QStringLiteral("TRELM Granular status update Baseline Status Code is  %1\n").arg(code),
                              CLogger::RunAudit);
    return true;
}

void CTrelmGranularUpdate::writeGranularStatus(const QString &messageId, const QString &messageArgs, bool splitArgs)
{
    if (!m_metadatainterface)
        return;
    // The write reaches the controller through the shared adapter: held
    // under its operation lock for the whole sequence, no other thread's
    // controller call comes between its parts.
    CNORVAInterface *dataService = m_metadatainterface->getNORVAInterface();
    CNORVAAdapter *adapter = dataService ? dataService->getAdapter() : nullptr;
    std::unique_lock<std::recursive_mutex> guard;
    if (adapter)
        guard = std::unique_lock<std::recursive_mutex>(adapter->operationMutex());
    m_metadatainterface->setAdditionalMessageIDs(messageId, messageArgs, splitArgs);
}
