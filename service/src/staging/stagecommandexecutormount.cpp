// Phase A of a stage: the baseline image, mounted from the controller's
// virtual media (or the booted image offline), and its package directory.
#include "staging/stagecommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/systempath.h"
#include "shared/isomounter.h"
#include "staging/stagecommandexecutorlog.h"
#include "zol/norvaadapter.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>

using namespace stagecommand;

namespace {

const QString kMediaType = QStringLiteral("DVD");
const QString kBootMedium = QStringLiteral("/mnt/boot");
const int kVirtualMediaBusy = 29;
// The settings accept 0 to 10 retries; a value outside that, written past
// them, is held to that range rather than trusted to bound the loop.
const int kMaximumRetries = 10;

// The URI as messages show it, whatever its scheme: a URI the check below
// refuses (ftp, say) is shown in the refusal.
QString maskedUri(const QString &uri)
{
    QString masked = uri;
    CGlobal::maskUriCredentials(masked);
    return masked;
}

// A run killed after its stage was recorded and before its dismount leaves
// the baseline inserted: inserting the same image again shows the host no
// new medium, and every mount attempt would fail. The slot is cleared first
// when it holds this very image, never when it holds another.
void ejectStaleBaselineImage(CNORVAAdapter *adapter, const QString &baselineUri, const QString &maskedBaselineUri)
{
    QString etag;
    QString inserted;
    if (!adapter || !adapter->getVirtualMediaStatus(kMediaType, etag, &inserted) || inserted != baselineUri)
        return;
    STAGE_LOG(CLogger::Info, QStringLiteral("The baseline image %1 is still inserted from an earlier run; ejecting it "
                                            "before the mount")
                                 .arg(maskedBaselineUri));
    const int ejected = adapter->ejectVirtualMedia(kMediaType);
    if (ejected != 0)
        STAGE_LOG(CLogger::Info, QStringLiteral("Ejecting the earlier run's baseline image failed with %1").arg(ejected));
}

bool isImageUri(const QString &uri)
{
    return (uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) &&
           uri.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive);
}

// The image's package directory: "packages", else "zr/swpackages", under
// the first mount point that has one.
QString findImageRoot(const QStringList &mountPoints)
{
    for (const QString &mountPoint : mountPoints) {
        for (const char *directory : {"/packages", "/zr/swpackages"}) {
            const QString candidate = mountPoint + QLatin1String(directory);
            if (QFileInfo(CSystemPath::resolve(candidate)).isDir())
                return candidate;
        }
    }
    return QString();
}

} // namespace

int CStageCommandExecutor::mountBaseline(CStageRunContext &context)
{
    context.baselineUri = m_metadataInterface->getString(SETTINGS_NS, QStringLiteral("UriBaseline"));
    context.maskedBaselineUri = maskedUri(context.baselineUri);

    if (!isImageUri(context.baselineUri)) {
        QString state = QStringLiteral("StageFailed");
        return setStageStatus(state, QStringLiteral("Invalid baselineuri provided. Staging failed"), InvalidBaselineUri,
                              false, InvalidBaselineUriDetail, QStringList{context.maskedBaselineUri});
    }

    context.mounter.reset(new CIsoMounter(m_adapter));
    const int retries =
        std::clamp(m_metadataInterface->getInt(SETTINGS_NS, QStringLiteral("StageRetryCount")), 0, kMaximumRetries);
    const int delaySeconds = m_metadataInterface->getInt(SETTINGS_NS, QStringLiteral("StageRetryDelay"));

    int result = 0;
    if (m_quessaFlag) {
        STAGE_LOG(CLogger::Info,
                  QStringLiteral("Staging operation being performed in Offline Mode. Mounting of ISO will be skipped"));
        context.mountPoints = QStringList{kBootMedium};
    } else {
        const QString imageName = CGlobal::getLastPathComponent(context.maskedBaselineUri);
        ejectStaleBaselineImage(m_adapter, context.baselineUri, context.maskedBaselineUri);
        for (int attempt = 1, remaining = retries;; ++attempt, --remaining) {
            showMessage(QStringLiteral("Mounting Baseline URI %1...").arg(context.maskedBaselineUri));
            STAGE_LOG_AUDIT(CLogger::Info,
                            QStringLiteral("Baseline URI [%1] mount attempt %2 retry count %3\n")
                                .arg(imageName)
                                .arg(attempt)
                                .arg(remaining),
                            CLogger::RunAudit);
            result = context.mounter->mount(context.baselineUri, context.mountPoints, kMediaType);
            if (result == kVirtualMediaBusy)
                showMessage(QStringLiteral("Zol Virtual Media is busy"));
            if (result == 0 || remaining == 0)
                break;
            setGranularStatus(VirtualMediaMountRetry, QString(), true);
            showMessage(QStringLiteral("Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
                            .arg(delaySeconds)
                            .arg(attempt)
                            .arg(retries));
            const qint64 pause = std::clamp<qint64>(qint64(delaySeconds) * 1000, 0, INT_MAX);
            CGlobal::sleepMilliseconds(int(pause));
        }
    }

    if (result != 0) {
        // A mounter that failed has ejected what it inserted; it is not
        // asked to unmount.
        context.mounter.reset();
        QString state = QStringLiteral("StageFailed");
        return setStageStatus(state, QStringLiteral("ISO Mounting failed; Staging Failed"),
                              result == kVirtualMediaBusy ? VirtualMediaBusy : VirtualMediaMountingFailed, false,
                              NO_ADDITIONAL_MESSAGE);
    }

    setGranularStatus(VirtualMediaMountSuccesfull, QString(), true);
    if (m_quessaFlag)
        STAGE_LOG_AUDIT(CLogger::Info, QStringLiteral("ISO already mounted in Offline Mode."), CLogger::RunAudit);
    else
        STAGE_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Mounting ISO successful; mounted at %1\n").arg(context.mountPoints.value(0)),
                        CLogger::RunAudit);
    context.baselineMounted = true;
    context.imageRoot = findImageRoot(context.mountPoints);
    return 0;
}
