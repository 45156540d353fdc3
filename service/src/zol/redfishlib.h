#pragma once
#include "http/httpheaderlist.h"
#include "http/httpresponse.h"
#include "redfish/client.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace KIVO {
class Channel;
}

// The agent's client of the management controller's Redfish service:
// controller type detection, the logins over the host channel and the
// virtual NIC, the REST verbs with their result codes, BLOB-store command
// lines, component downloads and two controller facts. The REST data
// service adapter owns one and reaches the controller only through it.
//
// The operations the adapter calls are virtual, so a stand-in that answers
// in the controller's place can take the client's part.
class CRedfishLib
{
public:
    // Detects the controller type and logs in; the outcome shows in
    // isZolTypeDetected, isZolSevenOrLater, isSessionValid and the results
    // of later requests.
    CRedfishLib(const QString &userName, const QString &password, bool isRedfish, const QString &certificatePath,
                const QString &privateKeyPath, const QString &privateKeyPassword);
    // Ends the session and closes the channel.
    virtual ~CRedfishLib();
    CRedfishLib(const CRedfishLib &) = delete;
    CRedfishLib &operator=(const CRedfishLib &) = delete;

    // --- Detection, app account, logins ----------------------------------
    // A library code, 0 on success.
    int detectZolType();
    // Runs detection again while the type is not detected.
    virtual bool isZolTypeDetected();
    // Type 7 or later (detection re-run when needed).
    virtual bool isZolSevenOrLater();
    // The app account's state; asked of the virtual NIC and the app-token
    // store again with refresh.
    virtual bool checkAppAccount(bool refresh);
    // True without asking while a virtual-NIC session is valid.
    virtual bool appAccountExists();
    virtual void setAppAccountCreated(bool created);
    virtual void setAppAccountRemoved(bool removed);
    virtual bool isSessionValid();
    // Hands the session token to the health-log library.
    virtual void setQuilletAuthToken();
    int login();
    int loginwithAppid();
    // Ends the controller session now (a DELETE of it when one is open);
    // the destructor then has none left to end.
    void logout();
    // The expiry marker: the app-token login leaves it when the controller
    // let the app account expire; the app-account commands read it. The
    // path is under the log directory, a system path (root prefix applies).
    static QString expiryMarkerPath();
    int loginOverChannel();
    // 0 when state is not empty afterwards, 1 when it is.
    virtual int getSecurityState(QString &state);
    // Both replaced only when both are non-empty; used by the next login.
    virtual void setZolCredentials(const QString &userName, const QString &password);
    // The key password replaced only when the new one is non-empty.
    virtual void setZolCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                   const QString &privateKeyPassword);

    // --- Requests and result codes ----------------------------------------
    // The one entry of the adapter's REST operations: dispatch by operation
    // name ("rawget", "rawpost", "rawpatch", "rawput", "rawdelete",
    // "downloadcomp", "zrgooey"), the answer's body in output, its ETag
    // without quotes in etag, and the adapter's result code (0, 1, 17, 18,
    // 20, 21, 22, 23, 32, 72, 99, 124, 125, 128, 131). retry is 0 on a first
    // call.
    virtual int executeRedfishCall(const QString &operation, const QString &link, const QString &body,
                                   QByteArray &output, QString &etag, int retry);
    // Whether the operation's request may go again once it went out and its
    // answer was lost: a GET, a PUT of a whole document, a download and a
    // BLOB-store command line may; a POST, a PATCH or a DELETE, which make a
    // task, an account or a record, take a queue item or change its state,
    // insert or eject a medium, would be carried out twice.
    static bool repeatsSafely(const QString &operation);
    // The last verb's request went out whole and no answer to it was read
    // whole (the connection closed or broke, the read timed out): the
    // controller may have carried it out.
    virtual bool answerLost();
    int rawGet(const QString &link);
    int rawSend(const QString &method, const QString &link, const QString &body);
    int rawDelete(const QString &link);
    // A gzip-compressed body PUT with its own provider and encoding headers.
    virtual int putGzipContent(const QString &link, const char *body, int length, bool isRedfish);
    int validateOutput(const QString &operation, int httpStatus, const QByteArray &output);
    // The value of an answer's first ETag header (the name in any case)
    // between its quotes, so W/"5" gives 5; "" without one.
    static QString etagOf(const zrsrv::HttpResponse &response);
    int mapChannelResult(int code);
    int mapVnicResult(int code);

    // --- BLOB store, downloads, controller facts --------------------------
    int executeBlobCommand(const QString &commandLine, QByteArray &output);
    bool parseBlobArguments(const QString &commandLine, QString &nameSpace, QString &key, QString &file);
    int blobList(KIVO::Channel *channel, const QString &commandLine, QByteArray &output);
    int blobDelete(KIVO::Channel *channel, const QString &commandLine);
    int blobRead(KIVO::Channel *channel, const QString &commandLine);
    int blobWrite(KIVO::Channel *channel, const QString &commandLine);
    int downloadComponent(const QString &componentName, const QString &destinationPath);
    int downloadComponentOverChannel(const QString &componentName, const QString &destinationPath);
    // Controller generation and firmware version over this client's
    // channel; 0 found, 1 not.
    virtual int getZolFirmwareVersion(int &generation, float &version);
    // The same without an object, over the given channel (none: the
    // channel library opens one of its own).
    static int getZolFirmwareVersion(int &generation, float &version, KIVO::Channel *channel);
    // The generation and version a firmware version text names ("Zol 5
    // version 2.30 ..."): 0; 1 (with a warning) when it names none.
    static int parseZolFirmwareVersion(const QString &text, int &generation, float &version);
    // No enabled TPM reported by the SMBIOS table.
    static bool isTPMAbsent();

protected:
    enum class Start { DetectAndLogin, MaterialOnly };
    // For stand-ins that answer in the controller's place: with MaterialOnly
    // nothing is detected and no login is made.
    CRedfishLib(const QString &userName, const QString &password, bool isRedfish, const QString &certificatePath,
                const QString &privateKeyPath, const QString &privateKeyPassword, Start start);

private:
    // The channel library's and the adapter's names of one controller
    // answer, logged with each failure.
    static QString errorText(int code);
    // One verb over the client into m_response; the mapped code.
    int transact(const char *method, const QString &link, const zrsrv::HttpHeaderList *headers,
                 const QByteArray *body);
    int mapResult(int code);
    // After a failed transaction: ERROR with the library's words for why
    // (the address, a broken framing, which time-out ran out and its
    // length) when it gives them; ERROR "HTTP status" and INFO "HTTP
    // status output" after a status outside 200..299.
    void logTransactionFailure(int auditChannel);
    // The response body up to its first NUL.
    QByteArray responseBody() const;
    int setVnicServerName();
    void updateExpiryMarker(int loginResult);
    // The channel, kept with a use of the channel module of its own so that
    // a login's closing KivoTerminate never closes it behind our back.
    void releaseChannel();
    void createChannel();
    int loginWithCertificate(bool production);

    redfish::Client m_client;
    zrsrv::HttpResponse m_response;
    zrsrv::HttpHeaderList m_providerHeaders;
    QString m_userName, m_password;
    QString m_certificatePath, m_privateKeyPath, m_privateKeyPassword;
    bool m_isRedfish = false;
    std::unique_ptr<KIVO::Channel> m_channel;
    bool m_appAccountExists = false;
    int m_zolType = 0;
    bool m_zolTypeDetected = false;
    bool m_vnicSessionInvalid = true;
};
