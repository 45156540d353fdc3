// Until the controller client is in place every operation answers failure
// and reaches no controller.
#include "zol/redfishlib.h"

CRedfishLib::CRedfishLib(const QString &, const QString &, bool, const QString &, const QString &, const QString &) {}

CRedfishLib::CRedfishLib(const QString &, const QString &, bool, const QString &, const QString &, const QString &,
                         Start)
{
}

CRedfishLib::~CRedfishLib() = default;

// The controller client detects the type.
int CRedfishLib::detectZolType() { return -1; }
// The controller client keeps the detection state.
bool CRedfishLib::isZolTypeDetected() { return false; }
// The controller client knows the type.
bool CRedfishLib::isZolSevenOrLater() { return false; }
// The controller client asks the virtual NIC and the app-token store.
bool CRedfishLib::checkAppAccount(bool) { return false; }
// The controller client answers from its session or the store.
bool CRedfishLib::appAccountExists() { return false; }
// The controller client records the account and sets the server name.
void CRedfishLib::setAppAccountCreated(bool) {}
// The controller client records the removal.
void CRedfishLib::setAppAccountRemoved(bool) {}
// The controller client keeps the session state.
bool CRedfishLib::isSessionValid() { return false; }
// The controller client hands the token over.
void CRedfishLib::setQuilletAuthToken() {}
// The controller client logs in by type.
int CRedfishLib::login() { return -1; }
// The controller client logs in over the virtual NIC.
int CRedfishLib::loginwithAppid() { return -1; }
// The controller client logs in over the host channel.
int CRedfishLib::loginOverChannel() { return -1; }
// The controller client reads the state over the channel.
int CRedfishLib::getSecurityState(QString &) { return 1; }
// The controller client keeps the pair for its next login.
void CRedfishLib::setZolCredentials(const QString &, const QString &) {}
// The controller client keeps the material for its next login.
void CRedfishLib::setZolCertificate(const QString &, const QString &, const QString &) {}
// The controller client dispatches, validates and logs in again.
int CRedfishLib::executeRedfishCall(const QString &, const QString &, const QString &, QByteArray &, QString &, int)
{
    return 1;
}
// The controller client sends the GET.
int CRedfishLib::rawGet(const QString &) { return 1; }
// The controller client sends the body.
int CRedfishLib::rawSend(const QString &, const QString &, const QString &) { return 1; }
// The controller client sends the DELETE.
int CRedfishLib::rawDelete(const QString &) { return 1; }
// The controller client sends the compressed PUT.
int CRedfishLib::putGzipContent(const QString &, const char *, int, bool) { return 1; }
// The controller client maps the HTTP status.
int CRedfishLib::validateOutput(const QString &, int, const QByteArray &) { return 1; }
// The controller client maps the channel library's codes.
int CRedfishLib::mapChannelResult(int) { return 1; }
// The controller client maps the network library's codes.
int CRedfishLib::mapVnicResult(int) { return 1; }
// The controller client runs the command line on a channel of its own.
int CRedfishLib::executeBlobCommand(const QString &, QByteArray &) { return 1; }
// The controller client reads the command line's values.
bool CRedfishLib::parseBlobArguments(const QString &, QString &, QString &, QString &) { return false; }
// The controller client lists the namespace.
int CRedfishLib::blobList(KIVO::Channel *, const QString &, QByteArray &) { return 1; }
// The controller client deletes the key.
int CRedfishLib::blobDelete(KIVO::Channel *, const QString &) { return 1; }
// The controller client reads the key into the file.
int CRedfishLib::blobRead(KIVO::Channel *, const QString &) { return 1; }
// The controller client writes the file under the key.
int CRedfishLib::blobWrite(KIVO::Channel *, const QString &) { return 1; }
// The controller client fetches the component over the virtual NIC.
int CRedfishLib::downloadComponent(const QString &, const QString &) { return 1; }
// The controller client fetches the component over the host channel.
int CRedfishLib::downloadComponentOverChannel(const QString &, const QString &) { return 1; }
// The controller client reads the version over its channel.
int CRedfishLib::getZolFirmwareVersion(int &, float &) { return 1; }
// The controller client reads the version over the given channel.
int CRedfishLib::getZolFirmwareVersion(int &, float &, KIVO::Channel *) { return 1; }
// The controller client reads the SMBIOS table.
bool CRedfishLib::isTPMAbsent() { return true; }
