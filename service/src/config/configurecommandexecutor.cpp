#include "config/configurecommandexecutor.h"

#include "config/configureexecutorlog.h"
#include "platform/systempath.h"
#include "shared/isomounter.h"
#include "zol/norvaadapter.h"

#include <QDir>

using namespace configureexecutor;

CConfigureCommandExecutor::CConfigureCommandExecutor(bool isAutoMode, bool isSilent, const HIntentList &parameters,
                                                     CPEVRAMetadataInterface *metadataInterface,
                                                     CNORVAInterface *dataService, CNORVAAdapter *adapter,
                                                     bool quessaFlag, bool serverSettingsRequested)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_parameters(parameters), m_dataService(dataService),
      m_adapter(adapter), m_quessaFlag(quessaFlag), m_serverSettingsRequested(serverSettingsRequested)
{
}

CConfigureCommandExecutor::~CConfigureCommandExecutor() = default;

bool CConfigureCommandExecutor::isCommandAllowed()
{
    if (!m_quessaFlag) {
        displayMessage(QStringLiteral("Configure Command, Mode is recognised as Online. Will not continue"), false,
                       true, Information, CLogger::NoAudit);
        return false;
    }
    for (const HSharedPtr &parameter : m_parameters) {
        if (!parameter)
            continue;
        const QString value = parameter->getString(QStringLiteral("parameter_value"));
        const QString name = parameter->getString(QStringLiteral("parameter_name"));
        if (value.contains(QStringLiteral("LOCALSTORAGE"), Qt::CaseInsensitive))
            m_localStorageOption = true;
        if (value.contains(QStringLiteral("BIOS"), Qt::CaseInsensitive))
            m_biosOption = true;
        if (name.contains(QStringLiteral("STAGE"), Qt::CaseInsensitive))
            m_stageOption = true;
    }
    if (m_biosOption || m_localStorageOption || m_stageOption)
        return true;
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("None of the flags are set. Configure operation will not do anything."));
    return false;
}

int CConfigureCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 1;
    // With STAGE the options name what a later run applies, not this one.
    return m_stageOption ? runStagingMode() : runTaskMode();
}

namespace {

// The pause after ejecting an image that was found inserted, so the host
// has let go of the old medium before the new one comes.
constexpr int kAfterEjectWaitMs = 15000;

} // namespace

int CConfigureCommandExecutor::runStagingMode()
{
    QString mountPath;
    bool mountedHere = false;
    const bool anyUsbMount = CIsoMounter::getUsbMountPoints(mountPath, floppySignatureFileNames());
    if (mountPath.isEmpty()) {
        bool mayMount = true;
        if (anyUsbMount) {
            CONFIGURE_LOG(CLogger::Info, QStringLiteral("Required files are not available at mounted location."));
            QString etag;
            if (!m_adapter || !m_adapter->getVirtualMediaStatus(QString::fromLatin1(kFloppyMediaType), etag)) {
                CONFIGURE_LOG(CLogger::Info,
                              QStringLiteral("Zol Virtual Media USB/Floppy is not mounted, dismount not required."));
            } else {
                CONFIGURE_LOG(CLogger::Info, QStringLiteral("PEVRA will dismount the existing image."));
                if (ejectFloppyImage() == 0) {
                    CGlobal::sleepMilliseconds(kAfterEjectWaitMs);
                    CONFIGURE_LOG(CLogger::Info, QStringLiteral("Floppy dismounted successfully"));
                } else {
                    CONFIGURE_LOG(CLogger::Error, QStringLiteral("Dismounting the existing path failed. Cannot "
                                                                 "continue with configure."));
                    mayMount = false;
                }
            }
        }
        if (mayMount) {
            CONFIGURE_LOG(CLogger::Info, QStringLiteral("PEVRA will mount the correct image available in TaskSettings."));
            mountPath = mountFloppyAndGetPath();
            mountedHere = true;
        }
        if (mountPath.isEmpty()) {
            CONFIGURE_LOG(CLogger::Error, QStringLiteral("Staging for configuration operation failed. The discovered "
                                                         "floppy path is incorrect"));
            return 1;
        }
    }
    CONFIGURE_LOG(CLogger::Info, QStringLiteral("Floppy location = %1").arg(mountPath));

    const QString folder = QString::fromLatin1(kSignatureFolder);
    if (!QDir().mkpath(CSystemPath::resolve(folder))) {
        CONFIGURE_LOG(CLogger::Error,
                      QStringLiteral("The creation of the signature folder failed. Cannot continue with configure."));
        return 1;
    }
    int result = 0;
    if (copySignatureFiles(mountPath)) {
        CONFIGURE_LOG(CLogger::Info, QStringLiteral("The contents of the floppy image have been copied from %1 to "
                                                    "/opt/pevra/signature_files")
                                         .arg(mountPath));
    } else {
        CONFIGURE_LOG(CLogger::Error, QStringLiteral("The copy of signature files from [%1] failed. Signature "
                                                     "verification will fail during configure.")
                                          .arg(mountPath));
        result = 1;
    }
    // Only what this run inserted is taken away; a floppy found in place
    // stays for whoever put it there.
    if (mountedHere) {
        if (ejectFloppyImage() == 0) {
            CONFIGURE_LOG(CLogger::Info, QStringLiteral("Floppy dismounted successfully"));
        } else {
            CONFIGURE_LOG(CLogger::Info, QStringLiteral("Dismounting the Floppy failed."));
            result = 1;
        }
    }
    return result;
}
