// Construction, controller type detection, the app account, the logins
// over the virtual NIC and the host channel, the hand-over of the session
// token to the health log, and teardown.
#include "zol/redfishlib.h"

#include "zol/redfishliblog.h"

#include "apptoken/apptokenstore.h"
#include "channel/kivo.h"
#include "commands/zol.h"
#include "credentials/credentials.h"
#include "detect/detectzol.h"
#include "healthlog/quillet.h"
#include "platform/systempath.h"
#include "runtime/apptokennames.h"
#include "security/kivosecurity.h"
#include "vnic/vnic.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kProviderHeader[] = "X-QMTL-NORVA-PROVIDER-ID";
const char kRedfishProvider[] = "PEVRA-PROVIDER";
const char kLegacyProvider[] = "ZRPEVRA-PROVIDER";
const char kVnicServer[] = "vnic:";
const QString kExpiryMarker = QStringLiteral("appAccExpiryStatus.log");
const QString kProduction = QStringLiteral("Production");
constexpr int kDetectionRetryPauseMs = 10000;

} // namespace

QString CRedfishLib::expiryMarkerPath()
{
    return QStringLiteral("%1%2%3").arg(CGlobal::logDirectoryPath(), QStringLiteral("/"), kExpiryMarker);
}

CRedfishLib::CRedfishLib(const QString &userName, const QString &password, bool isRedfish,
                         const QString &certificatePath, const QString &privateKeyPath,
                         const QString &privateKeyPassword)
    : CRedfishLib(userName, password, isRedfish, certificatePath, privateKeyPath, privateKeyPassword,
                  Start::DetectAndLogin)
{
}

CRedfishLib::CRedfishLib(const QString &userName, const QString &password, bool isRedfish,
                         const QString &certificatePath, const QString &privateKeyPath,
                         const QString &privateKeyPassword, Start start)
    : m_userName(userName),
      m_password(password),
      m_certificatePath(certificatePath),
      m_privateKeyPath(privateKeyPath),
      m_privateKeyPassword(privateKeyPassword),
      m_isRedfish(isRedfish)
{
    m_providerHeaders.set(kProviderHeader, m_isRedfish ? kRedfishProvider : kLegacyProvider, true);
    if (start == Start::MaterialOnly)
        return;

    int result = detectZolType();
    if (result == -1) {
        REDFISH_LIB_INFO(QStringLiteral("Detection of Zol failed. Will retry again after 10 seconds."));
        CGlobal::sleepMilliseconds(kDetectionRetryPauseMs);
        result = detectZolType();
    }
    if (result == 0 && m_zolType > 6) {
        checkAppAccount(true);
        setVnicServerName();
    }
    result = login();
    if (result != 0) {
        REDFISH_LIB_ERROR(
            QStringLiteral("Error value from login is : %1 and error name is: %2").arg(result).arg(errorText(result)));
        if (m_zolType > 6)
            m_vnicSessionInvalid = true;
    }
}

CRedfishLib::~CRedfishLib()
{
    logout();
    // The local transport rides on the channel: it goes before the channel.
    m_client.Reset();
    releaseChannel();
}

QString CRedfishLib::errorText(int code)
{
    const char *text = redfish::Client::GetErrorText(code);
    return QString::fromUtf8(text ? text : "");
}

// ---- detection and the app account ------------------------------------------

int CRedfishLib::detectZolType()
{
    int32_t type = 0;
    int32_t securityState = 0;
    const int result = UTIL::DetectZOL(AgentHostAppId(), type, securityState);
    if (result != 0) {
        m_zolType = 0;
        m_zolTypeDetected = false;
        REDFISH_LIB_ERROR(QStringLiteral("Error value from DetectZOL is : %1 and error name is: %2")
                              .arg(result)
                              .arg(errorText(result)));
        return result;
    }
    m_zolType = type;
    REDFISH_LIB_INFO(QStringLiteral("ZolType is %1").arg(type));
    m_zolTypeDetected = true;
    return 0;
}

bool CRedfishLib::isZolTypeDetected()
{
    if (m_zolTypeDetected)
        return true;
    REDFISH_LIB_INFO(QStringLiteral("Rechecking detection of zol type.."));
    detectZolType();
    return m_zolTypeDetected;
}

bool CRedfishLib::isZolSevenOrLater()
{
    if (!m_zolTypeDetected && !isZolTypeDetected())
        return false;
    return m_zolType > 6;
}

bool CRedfishLib::checkAppAccount(bool refresh)
{
    if (!refresh)
        return m_appAccountExists;
    // Without an answer from the virtual NIC or the store the account is
    // taken as absent.
    auto unknown = [this](const char *call, int result) {
        REDFISH_LIB_ERROR(QStringLiteral("Error value from %1 is : %2 and error name is: %3")
                              .arg(QLatin1String(call))
                              .arg(result)
                              .arg(errorText(result)));
        m_appAccountExists = false;
        return false;
    };
    int result = Zol::VNIC::ReadyToUse();
    if (result != 0)
        return unknown("ReadyToUse", result);
    bool found = false;
    result = Zol::VNIC::AppIdExistsInTPM(AgentHostAppId(), found);
    if (result != 0)
        return unknown("AppIdExistsInTPM", result);
    if (found)
        REDFISH_LIB_INFO(QStringLiteral("Appaccount exists."));
    m_appAccountExists = found;
    return found;
}

bool CRedfishLib::appAccountExists()
{
    if (!m_vnicSessionInvalid)
        return true;
    REDFISH_LIB_INFO(QStringLiteral("Rechecking App account existence.."));
    return checkAppAccount(true);
}

int CRedfishLib::setVnicServerName()
{
    const int result = m_client.SetServerName(kVnicServer);
    if (result != 0)
        REDFISH_LIB_ERROR(QStringLiteral("Error value from SetServerName is : %1 and error name is: %2")
                              .arg(result)
                              .arg(errorText(result)));
    else
        REDFISH_LIB_INFO(QStringLiteral("set server name success"));
    return result;
}

void CRedfishLib::setAppAccountCreated(bool created)
{
    m_appAccountExists = created;
    if (!created) {
        REDFISH_LIB_INFO(QStringLiteral("App account does not exist"));
        return;
    }
    setVnicServerName();
}

void CRedfishLib::setAppAccountRemoved(bool removed)
{
    m_appAccountExists = !removed;
    REDFISH_LIB_INFO(removed ? QStringLiteral("App account removed") : QStringLiteral("App account not removed"));
}

bool CRedfishLib::isSessionValid() { return !m_vnicSessionInvalid; }

// ---- the session token for the health log -----------------------------------

void CRedfishLib::setQuilletAuthToken()
{
    CLogger *logger = CGlobal::globalLogger();
    bool handedOver = false;
    if (m_vnicSessionInvalid) {
        REDFISH_LIB_INFO(QStringLiteral("Auth token not set."));
    } else if (m_client.authToken.GetLength() == 0) {
        REDFISH_LIB_INFO(QStringLiteral("Auth token is empty"));
        REDFISH_LIB_INFO(QStringLiteral("Setting Auth token for Quillet lib failed"));
    } else {
        const std::string token(m_client.authToken.GetText(), m_client.authToken.GetLength());
        handedOver = SetQuilletAuthToken(token.c_str());
        // The health log computes its request key when initialised with a
        // token; requests without it are refused.
        if (handedOver)
            InitQuilletLibrary();
        REDFISH_LIB_INFO(handedOver ? QStringLiteral("Setting Auth token for Quillet lib succeeded")
                                    : QStringLiteral("Setting Auth token for Quillet lib failed"));
    }
    if (!logger)
        return;
    if (handedOver)
        CLogger::resumeAuditForwarding(logger);
    else
        CLogger::suspendAuditForwarding(logger);
}

// ---- logins -----------------------------------------------------------------

int CRedfishLib::login()
{
    if (!m_zolTypeDetected) {
        REDFISH_LIB_INFO(QStringLiteral(" Invalid zol type detected. Login not performed"));
        return -1;
    }
    REDFISH_LIB_INFO(QStringLiteral(" Performing login.."));
    if (m_zolType > 6) {
        const int result = loginwithAppid();
        if (result != 0)
            return result;
        setQuilletAuthToken();
        return 0;
    }
    if (m_zolType == 5 || m_zolType == 6)
        return loginOverChannel();
    return -1;
}

void CRedfishLib::updateExpiryMarker(int loginResult)
{
    const QString marker = expiryMarkerPath();
    if (loginResult != ZRSRV_RC_InactiveAppAccount) {
        CGlobal::removeFile(marker);
        return;
    }
    REDFISH_LIB_ERROR(QStringLiteral(
        "App account is expired in Zol due to inactivity. PEVRA application requires app account or Zol credentials "
        "to communicate to Zol via virtual NIC (VNIC). Use pevra appaccount create -u <username> -p <password> to "
        "reactivate app account or use pevra -set zolusername=<username> zolpassword=<password> to set the Zol "
        "credentials. If Zol is in CAC mode, then use pevra -addcertificate <path_to_certificate_file> to set the "
        "certificate details"));
    QFile file(CSystemPath::resolve(marker));
    if (file.exists())
        return;
    if (!file.open(QIODevice::WriteOnly))
        REDFISH_LIB_ERROR(QStringLiteral("App account expiry file creation failed"));
}

int CRedfishLib::loginwithAppid()
{
    if (m_appAccountExists) {
        const int result = m_client.Login(AgentHostAppId(), AgentHostAppName(), AgentApplicationKey(),
                                          zrsrv::String());
        if (result == 0) {
            REDFISH_LIB_INFO(QStringLiteral("login with Appid returned success"));
            m_vnicSessionInvalid = false;
            m_client.logoutOnDestroy = 0;
            return 0;
        }
        REDFISH_LIB_ERROR(QStringLiteral("Error value from login with Appid is : %1 and error name is: %2")
                              .arg(result)
                              .arg(errorText(result)));
        m_vnicSessionInvalid = true;
        updateExpiryMarker(result);
    }
    REDFISH_LIB_INFO(
        QStringLiteral("AppId does not exist or login with appid failed. Performing login with credentials."));
    if (m_userName.isEmpty() || m_password.isEmpty()) {
        REDFISH_LIB_INFO(QStringLiteral("Invalid credentials. Login not performed. "));
        return -1;
    }
    const std::string user = m_userName.toStdString();
    const std::string password = m_password.toStdString();
    const int result = m_client.Login(user.c_str(), password.c_str());
    m_client.logoutOnDestroy = 0;
    if (result == 0) {
        REDFISH_LIB_INFO(QStringLiteral("Login with credentials successful."));
        m_vnicSessionInvalid = false;
        return 0;
    }
    REDFISH_LIB_ERROR(QStringLiteral("Error value from loginwithAppid(with credentials) is : %1 and error message %2")
                          .arg(result)
                          .arg(errorText(result)));
    return result;
}

void CRedfishLib::createChannel()
{
    if (!m_channel) {
        // Held for as long as the channel is: see releaseChannel.
        KivoInitialize(nullptr);
        m_channel.reset(new KIVO::Channel());
    }
    m_channel->Create(0);
}

void CRedfishLib::releaseChannel()
{
    if (!m_channel)
        return;
    m_channel->Close();
    m_channel.reset();
    KivoTerminate();
}

int CRedfishLib::loginWithCertificate(bool production)
{
    REDFISH_LIB_INFO(QStringLiteral("Passing available Zol certificate to login"));
    // The user's own files, named as the user gave them.
    const QByteArray certificate = m_certificatePath.toLocal8Bit();
    const QByteArray key = m_privateKeyPath.toLocal8Bit();
    QByteArray keyPassword = m_privateKeyPassword.toUtf8();
    Credentials credentials;
    std::memset(&credentials, 0, sizeof credentials);
    credentials.CredentialType = KIVO_CredentialType_Certificate;
    credentials.pszCertificateFile = const_cast<char *>(certificate.constData());
    credentials.pszPrivateKeyFile = m_privateKeyPath.isEmpty() ? nullptr : const_cast<char *>(key.constData());
    credentials.pszKeyPassword = keyPassword.isEmpty() ? nullptr : keyPassword.data();
    if (production) {
        KivoDisableSecurity();
    } else {
        KivoEnableSecurity();
        // A channel logs in as it opens, with the credentials stored then:
        // one opened before this certificate was taken up stays refused.
        if (KivoUseCredentials(&credentials) == KIVOERR_Success) {
            m_channel->Close();
            m_channel->Create(0);
            m_client.Reset();
        }
    }
    m_client.UseLocalServer(m_channel.get());
    const int result = m_client.Login(&credentials);
    keyPassword.fill('\0');
    return result;
}

int CRedfishLib::loginOverChannel()
{
    KivoInitialize(nullptr);
    if (m_channel) {
        REDFISH_LIB_INFO(QStringLiteral("Channel is not NULL"));
        // The handle goes; the wrapper stays, since a transport the client
        // still holds points at it.
        m_channel->Close();
    } else {
        REDFISH_LIB_INFO(QStringLiteral("Channel is  NULL"));
    }
    createChannel();
    char handle[32];
    std::snprintf(handle, sizeof handle, "%p", static_cast<void *>(m_channel->hChannel));
    REDFISH_LIB_INFO(QStringLiteral("Channel handle value after channel creation is %1").arg(QLatin1String(handle)));

    QString state;
    getSecurityState(state);
    const bool production = state == kProduction;
    int result = -1;
    bool withCredentials = false;
    if (!m_certificatePath.isEmpty()) {
        result = loginWithCertificate(production);
        withCredentials = result != 0 && !m_userName.isEmpty() && !m_password.isEmpty();
    } else if (m_userName.isEmpty()) {
        if (production) {
            KivoDisableSecurity();
            REDFISH_LIB_INFO(QStringLiteral("Performing login in production mode"));
            m_client.UseLocalServer(m_channel.get());
            result = m_client.Login("", "");
        } else {
            KivoEnableSecurity();
            result = m_client.UseLocalServer(m_channel.get());
        }
    } else {
        withCredentials = !m_password.isEmpty();
    }
    if (withCredentials) {
        if (!production) {
            REDFISH_LIB_INFO(QStringLiteral("Channel close return code is %1").arg(m_channel->Close()));
            REDFISH_LIB_INFO(QStringLiteral("Channel create return code is %1").arg(m_channel->Create(0)));
            KivoEnableSecurity();
            REDFISH_LIB_INFO(QStringLiteral("Passing available Zol credentials to login"));
            // A certificate attempt may have attached the old channel.
            m_client.Reset();
            m_client.UseLocalServer(m_channel.get());
            const std::string user = m_userName.toStdString();
            const std::string password = m_password.toStdString();
            result = m_client.Login(user.c_str(), password.c_str());
        } else {
            REDFISH_LIB_INFO(QStringLiteral("Zol is in production mode, passing default credentials"));
            KivoDisableSecurity();
            m_client.UseLocalServer(m_channel.get());
            result = m_client.Login("", "");
        }
    }
    if (!m_isRedfish)
        m_client.noODataVersion = 1;
    REDFISH_LIB_INFO(QStringLiteral("In CRedfishLib(), retCode of login is %1").arg(result));
    KivoTerminate();
    return result;
}

int CRedfishLib::getSecurityState(QString &state)
{
    switch (Zol::GetSecurityState(m_channel.get())) {
    case 3:
        state = kProduction;
        REDFISH_LIB_INFO(QStringLiteral("Zol is in Production mode"));
        break;
    case 4:
        state = QStringLiteral("High Security");
        REDFISH_LIB_INFO(QStringLiteral("Zol is in High Security mode"));
        break;
    case 5:
        state = QStringLiteral("FIPS");
        REDFISH_LIB_INFO(QStringLiteral("Zol is in FIPS mode"));
        break;
    case 6:
        state = QStringLiteral("CNSA");
        REDFISH_LIB_INFO(QStringLiteral("Zol is in CNSA mode"));
        break;
    default:
        REDFISH_LIB_INFO(QStringLiteral("Security State in Zol is unknown"));
        break;
    }
    return state.isEmpty() ? 1 : 0;
}

void CRedfishLib::setZolCredentials(const QString &userName, const QString &password)
{
    if (userName.isEmpty() || password.isEmpty())
        return;
    m_userName = userName;
    m_password = password;
}

void CRedfishLib::setZolCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                    const QString &privateKeyPassword)
{
    REDFISH_LIB_INFO(QStringLiteral("In setZolCertificate of redfishlib"));
    m_certificatePath = certificatePath;
    m_privateKeyPath = privateKeyPath;
    if (!privateKeyPassword.isEmpty())
        m_privateKeyPassword = privateKeyPassword;
}

void CRedfishLib::logout()
{
    m_client.Logout();
}
