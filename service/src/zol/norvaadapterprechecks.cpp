// The one console diagnosis of a run: when the first controller operations
// fail, the user learns the likely cause in one sentence, printed once per
// adapter however often the checks run.
#include "zol/norvaadapter.h"

#include "constants/dataservice.h"
#include "platform/global.h"
#include "platform/servicepidfile.h"
#include "platform/systempath.h"
#include "zol/norvaadapterlog.h"
#include "zol/redfishlib.h"

#include <QFileInfo>

namespace {

const QString kMinimumFirmware = QStringLiteral("2.30");
const QString kProduction = QStringLiteral("Production");

const char kFirmwareTooOld[] = "Current Zol version is less than v%1. Upgrade Zol firmware to v%1 or higher";
const char kDriverMissing[] = "Zol Channel Interface Driver is not installed; PEVRA cannot function with out Zol "
                              "Channel Interface Driver";
const char kLegacyController[] = "Unable to read Zol version details. Ensure that Zol version is v%1 or higher";
const char kServiceNotRunning[] =
    "PEVRA service is not running. Execute '/etc/init.d/pevra restart' and retry the command.";
const char kCommunicationFailed[] =
    "Communication to Zol failed. If Zol is configured in any of the higher security modes, then use pevra -set "
    "zolusername=<username> zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra "
    "-addcertificate <path_to_certificate_file> to set the certificate details";
const char kHigherSecurityMode[] =
    "Zol is in a higher security mode. PEVRA needs credentials to communicate with Zol. Use pevra -set "
    "zolusername=<username> zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra "
    "-addcertificate <path_to_certificate_file> to set the certificate details";
const char kAppAccountExpired[] =
    "App account is expired in Zol due to inactivity. PEVRA application requires app account or Zol credentials to "
    "communicate to Zol via virtual NIC (VNIC). Use pevra appaccount create -u <username> -p <password> to "
    "reactivate app account or use pevra -set zolusername=<username> zolpassword=<password> to set the Zol "
    "credentials. If Zol is in CAC mode, then use pevra -addcertificate <path_to_certificate_file> to set the "
    "certificate details";
const char kVirtualNic[] =
    "Zol has been configured in one of the high security modes. PEVRA application uses virtual NIC (VNIC) to "
    "communicate with Zol. Virtual NIC requires app account or Zol credentials to communicate to Zol. Use pevra "
    "appaccount create -u <username> -p <password> to create app account. Use pevra -set zolusername=<username> "
    "zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra -addcertificate "
    "<path_to_certificate_file> to set the certificate details";

bool exists(const QString &systemPath)
{
    return QFileInfo::exists(CSystemPath::resolve(systemPath));
}

} // namespace

void CNORVAAdapter::runStartupPrechecks()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const QString expiryMarker = CRedfishLib::expiryMarkerPath();
    QString message;
    if (m_redfishlibReady && !m_redfishlib->isZolTypeDetected()) {
        message = QLatin1String(kCommunicationFailed);
    } else if (isZolSevenOrLater()) {
        message = QLatin1String(exists(expiryMarker) ? kAppAccountExpired : kVirtualNic);
    } else {
        QString unused;
        if (checkMinimumZolFirmware(unused) == 25) {
            message = QString::fromLatin1(kFirmwareTooOld).arg(kMinimumFirmware);
        } else if (!CGlobal::isZolVibInstalled()) {
            message = QLatin1String(kDriverMissing);
        } else if (!m_isRedfish) {
            message = QString::fromLatin1(kLegacyController).arg(kMinimumFirmware);
        } else if (!CServicePidFile::serviceRuns()) {
            message = QLatin1String(kServiceNotRunning);
        } else {
            message = QLatin1String(kCommunicationFailed);
            QString state;
            if (getSecurityState(state) == 0 && !norvaadapter::same(state, kProduction)) {
                message = QLatin1String(kHigherSecurityMode);
                if (!m_diagnosisShown)
                    NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, message, CLogger::RunAudit);
            }
        }
    }
    if (m_diagnosisShown)
        return;
    m_diagnosisShown = true;
    CGlobal::printToConsole(message, true);
}
