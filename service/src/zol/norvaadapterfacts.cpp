// Facts the adapter reads from the controller on each call: its clock, the
// external managers named in the service root, its security state and its
// certificate-login settings. Nothing is cached; the answers are the
// controller's and every member is checked for presence and kind.
#include "zol/norvaadapter.h"

#include "constants/controllerops.h"
#include "constants/dataservice.h"
#include "constants/resourcepaths.h"
#include "hintent/hintent.h"
#include "zol/norvaadapterlog.h"
#include "zol/norvaanswer.h"
#include "zol/redfishlib.h"

namespace {

const QString kDateTime = QStringLiteral("DateTime");
const QString kInfrastructureManagerName = QStringLiteral("ZRV Quinsar");

// The security states of the service resource, the first contained one
// deciding.
struct ServiceState
{
    const char *name;
    const char *message;
};
const ServiceState kServiceStates[] = {
    {"SecureStandard", "Zol is in SecureStandard mode"},
    {"FIPS", "Zol is in FIPS mode"},
    {"CNSA", "Zol is in CNSA mode"},
};

HSharedPtr nestedRecord(const HSharedPtr &record, const QString &name)
{
    if (!record)
        return HSharedPtr();
    bool ok = false;
    const HSharedPtr nested = record->getHIntent(name, &ok);
    return ok ? nested : HSharedPtr();
}

} // namespace

QString CNORVAAdapter::getZolDateTime(QString &etag)
{
    HSharedPtr record;
    if (getRecord(m_addresses.dateTime, record, etag) == 0 && record) {
        bool ok = false;
        const QString text = record->getString(kDateTime, &ok);
        return ok ? text : QString();
    }
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Unable to get ZOL Time at this moment."));
    return QString();
}

bool CNORVAAdapter::isManagedBy(const QString &name, const QString &message)
{
    HSharedPtr root;
    QString etag;
    if (getRecord(REDFISH_ROOT_URI, root, etag) != 0)
        return false;
    const HSharedPtr maker = nestedRecord(nestedRecord(root, KEY_OEM), KEY_MAKER);
    if (!maker)
        return false;
    bool ok = false;
    const HIntentList managers = maker->getHIntentList(KEY_MANAGER, &ok);
    if (!ok)
        return false;
    // Every entry is looked at: the log names each manager that matches.
    bool managed = false;
    for (const HSharedPtr &manager : managers) {
        if (!manager)
            continue;
        bool found = false;
        const QString external = manager->getString(KEY_EXTERNAL_MANAGER, &found);
        if (found && external.contains(name, Qt::CaseInsensitive)) {
            NORVA_ADAPTER_LOG(CLogger::Info, message);
            managed = true;
        }
    }
    return managed;
}

bool CNORVAAdapter::isManagedBySkyve()
{
    return isManagedBy(CLOUD_MANAGER_NAME, QStringLiteral("Server Managed by EKV"));
}

bool CNORVAAdapter::isManagedByQuinsar()
{
    return isManagedBy(kInfrastructureManagerName, QStringLiteral("Server Managed by Quinsar"));
}

int CNORVAAdapter::getSecurityState(QString &state)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!isZolTypeDetected()) {
        NORVA_ADAPTER_LOG(CLogger::Error,
                          QStringLiteral("Zol version could not be detected. Failed to determine security state."));
        return 1;
    }
    int result = 0;
    if (!isZolSevenOrLater()) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Fetching the security state for Zol 5/6.."));
        result = redfishLib().getSecurityState(state);
        if (result != 0)
            NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to fetch security state for Zol 5/6."));
    } else {
        result = getServiceSecurityState(state);
    }
    if (result == 1) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to determine zol security state."));
        return 1;
    }
    NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("security state is %1").arg(state), CLogger::RunAudit);
    return result;
}

int CNORVAAdapter::getServiceSecurityState(QString &state)
{
    HSharedPtr record;
    QString etag;
    if (getRecord(SECURITY_SERVICE_URI, record, etag) == 0 && record) {
        bool ok = false;
        const QString text = record->getString(KEY_SECURITY_STATE, &ok);
        if (ok) {
            state = QStringLiteral("None");
            QString message = QStringLiteral("Zol type could not be detected. Security State in Zol is unknown");
            for (const ServiceState &known : kServiceStates) {
                if (text.contains(QLatin1String(known.name), Qt::CaseInsensitive)) {
                    state = QLatin1String(known.name);
                    message = QLatin1String(known.message);
                    break;
                }
            }
            NORVA_ADAPTER_LOG(CLogger::Info, message);
        }
    }
    return state.isEmpty() ? 1 : 0;
}

int CNORVAAdapter::getCertificateLoginSettings(bool &certificateLoginEnabled, bool &strictCacModeEnabled)
{
    QByteArray response;
    QString etag;
    const int result =
        performOperation(CONTROLLER_OP_GET, CERTIFICATE_AUTHENTICATION_URI, response, etag, CHIntent());
    if (result != 0)
        return result;
    const HSharedPtr record = CNORVAAnswer::record(response);
    if (!record)
        return 1;
    bool ok = false;
    const bool loginEnabled = record->getBool(CERTIFICATE_LOGIN_ENABLED_KEY, &ok) && ok;
    const bool strictCac = record->getBool(STRICT_CAC_MODE_KEY, &ok) && ok;
    certificateLoginEnabled = loginEnabled;
    strictCacModeEnabled = strictCac;
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("isCertificateLoginEnabled is - %1 and isStrictCACModeEnabled is - %2")
                                         .arg(loginEnabled ? 1 : 0)
                                         .arg(strictCac ? 1 : 0));
    return 0;
}
