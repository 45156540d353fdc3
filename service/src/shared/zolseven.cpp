#include "shared/zolseven.h"

#include "apptoken/apptokenstore.h"
#include "detect/detectzol.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "redfish/client.h"
#include "runtime/apptokennames.h"
#include "runtime/secretstring.h"
#include "vnic/appaccounts.h"
#include "vnic/vnic.h"

#include <atomic>

#define ZOL_SEVEN_LOG(level, message)                                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zolseven", __LINE__, \
                 (message), CLogger::NoAudit)

namespace {

const QString kUserOrPasswordNull = QStringLiteral("User name or password is null. App account not created.");

std::atomic<CZOLSevenLibrary *> g_testLibrary{nullptr};

CZOLSevenLibrary &library()
{
    static CZOLSevenLibrary controllerLibrary;
    CZOLSevenLibrary *replaced = g_testLibrary.load();
    return replaced ? *replaced : controllerLibrary;
}

QString failureText(const char *call, int code)
{
    const char *text = redfish::Client::GetErrorText(code);
    return QStringLiteral("Error value from %1 is : %2 and error name is: %3")
        .arg(QLatin1String(call))
        .arg(code)
        .arg(QString::fromUtf8(text ? text : ""));
}

// The operator's texts as the library takes them: UTF-8 copies, wiped when
// the call is done.
class LibraryText
{
public:
    explicit LibraryText(const QString &text)
    {
        QByteArray bytes = text.toUtf8();
        m_text.text = zrsrv::String::Copy(bytes.constData());
        bytes.fill('\0');
    }
    const zrsrv::String &text() const { return m_text.text; }

private:
    SecretString m_text;
};

// The virtual NIC answers and the store says whether it holds the agent's
// token; false (logged) when either cannot be asked.
bool storeHoldsToken(bool &exists)
{
    int code = library().readyToUse();
    if (code != 0) {
        ZOL_SEVEN_LOG(CLogger::Error, failureText("ReadyToUse", code));
        return false;
    }
    code = library().appIdExistsInTPM(AgentHostAppId(), exists);
    if (code != 0) {
        ZOL_SEVEN_LOG(CLogger::Error, failureText("AppIdExistsInTPM", code));
        return false;
    }
    return true;
}

// A user name or password never given refuses the call before the library
// sees it; an empty one is the library's to refuse.
bool credentialsGiven(const QString &userName, const QString &password)
{
    if (!userName.isNull() && !password.isNull())
        return true;
    ZOL_SEVEN_LOG(CLogger::Error, kUserOrPasswordNull);
    return false;
}

typedef int (CZOLSevenLibrary::*CredentialCall)(const zrsrv::String &, const zrsrv::String &, const zrsrv::String &,
                                                const zrsrv::String &, const zrsrv::String &);

// The creation or reactivation with the agent's identity and the
// operator's credentials.
int callWithCredentials(CredentialCall call, const QString &userName, const QString &password)
{
    const LibraryText user(userName);
    const LibraryText secret(password);
    const SecretString key(AgentApplicationKey());
    return (library().*call)(AgentHostAppId(), AgentHostAppName(), key.text, user.text(), secret.text());
}

} // namespace

// ---- the controller library -------------------------------------------------

CZOLSevenLibrary::~CZOLSevenLibrary() = default;

int CZOLSevenLibrary::detectZol(const zrsrv::String &hostAppId, int32_t &controllerType, int32_t &securityState)
{
    return UTIL::DetectZOL(hostAppId, controllerType, securityState);
}

int CZOLSevenLibrary::readyToUse() { return Zol::VNIC::ReadyToUse(); }

int CZOLSevenLibrary::appIdExistsInTPM(const zrsrv::String &hostAppId, bool &exists)
{
    return Zol::VNIC::AppIdExistsInTPM(hostAppId, exists);
}

int CZOLSevenLibrary::generateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                              const zrsrv::String &salt, const zrsrv::String &userName,
                                              const zrsrv::String &password)
{
    return Zol::VNIC::GenerateAndSaveAppToken(hostAppId, hostAppName, salt, userName, password);
}

int CZOLSevenLibrary::reactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                         const zrsrv::String &salt, const zrsrv::String &userName,
                                         const zrsrv::String &password)
{
    return Zol::VNIC::ReactivateAppToken(hostAppId, hostAppName, salt, userName, password);
}

int CZOLSevenLibrary::removeAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                     const zrsrv::String &salt)
{
    return Zol::VNIC::RemoveAppToken(hostAppId, hostAppName, salt);
}

// ---- the service ------------------------------------------------------------

CZOLSeven::CZOLSeven() = default;
CZOLSeven::~CZOLSeven() = default;

void CZOLSeven::setLibraryForTests(CZOLSevenLibrary *replacement) { g_testLibrary.store(replacement); }

int CZOLSeven::detectZol(int32_t &controllerType)
{
    int32_t type = 0;
    int32_t securityState = 0;
    const int code = library().detectZol(AgentHostAppId(), type, securityState);
    if (code == 0) {
        ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("ZolType is %1").arg(type));
        controllerType = type;
        return Success;
    }
    if (code == ZRSRV_RC_VnicConnectFailure) {
        ZOL_SEVEN_LOG(CLogger::Error, failureText("DetectZOL", code));
        return VnicUnreachable;
    }
    controllerType = 0;
    ZOL_SEVEN_LOG(CLogger::Error, failureText("DetectZOL", code));
    return Failure;
}

int CZOLSeven::createAppAccount(const QString &userName, const QString &password)
{
    bool exists = false;
    if (!storeHoldsToken(exists))
        return Failure;
    if (exists) {
        ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("App account already exists."));
        return AppAccountExists;
    }
    ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("App account does not exist."));
    if (!credentialsGiven(userName, password))
        return Failure;
    const int code = callWithCredentials(&CZOLSevenLibrary::generateAndSaveAppToken, userName, password);
    if (code != 0) {
        ZOL_SEVEN_LOG(CLogger::Error, failureText("GenerateAndSaveAppToken", code));
        return Failure;
    }
    ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("Appaccount creation successful."));
    return Success;
}

int CZOLSeven::removeAppAccount()
{
    bool exists = false;
    if (!storeHoldsToken(exists))
        return Failure;
    if (!exists) {
        ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("App account does not exist."));
        return AppAccountMissing;
    }
    ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("App account exists."));
    const SecretString key(AgentApplicationKey());
    const int code = library().removeAppToken(AgentHostAppId(), AgentHostAppName(), key.text);
    if (code != 0) {
        ZOL_SEVEN_LOG(CLogger::Error, failureText("RemoveAppToken", code));
        return Failure;
    }
    ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("Removal of app account  successfull"));
    return Success;
}

int CZOLSeven::reactivateAppAccount(const QString &userName, const QString &password)
{
    if (!credentialsGiven(userName, password))
        return Failure;
    const int code = callWithCredentials(&CZOLSevenLibrary::reactivateAppToken, userName, password);
    if (code != 0) {
        const char *text = redfish::Client::GetErrorText(code);
        ZOL_SEVEN_LOG(CLogger::Error,
                      QStringLiteral("Error value from ReactivateAppToken with Appid error : %1 and error name is: %2")
                          .arg(code)
                          .arg(QString::fromUtf8(text ? text : "")));
        return Failure;
    }
    ZOL_SEVEN_LOG(CLogger::Info, QStringLiteral("Appaccount creation successfull."));
    return Success;
}
