#pragma once
#include "dataservice/zoldatetimereader.h"
#include "hintent/hintent.h"
#include "hintent/hintenttypes.h"
#include "state/urireader.h"
#include "zol/norvaaddressset.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class CCryptoInterface;
class CRedfishLib;

// The agent's single gateway to the management controller and its REST data
// service: the address set, the REST-tool lock shared by every process of
// the program, the held credentials, the lazily made CRedfishLib, the REST
// operation path with its retries and session recovery, and the namespace
// operations.
//
// Result codes: 0 success, 1 failure without a more specific code, 17
// (HTTP 412), 18 (500), 20 (204: no content), 21 (400), 22 (401 not cured),
// 23 (a GET answered 200 without JSON), 32 (any other status), 72 (404), 99
// (415), 124, 125, 128 (channel library), 131 (no transport), 25 (firmware
// too old).
//
// The main thread and the update-progress thread share one adapter: every
// operation that touches the CRedfishLib object or the adapter's flags holds
// operationMutex() (recursive), taken before the REST-tool lock, so the two
// threads never meet inside the controller client.
class CNORVAAdapter : public CZolDateTimeReader, public CUriReader
{
public:
    // Value types of copyMember and the one-member PATCHes.
    enum MemberType {
        BoolMember = 0,
        IntMember = 1,
        DoubleMember = 2,
        StringMember = 3,
        LongLongMember = 4,
        RecordMember = 5,
        RecordListMember = 6,
    };

    // The directory and the mode flag are the application's and not used:
    // the adapter's application directory is always "/opt/pevra/bin".
    // Construction opens the lock file and sends nothing to the controller.
    CNORVAAdapter(const QString &applicationDirectory, bool mode, bool isRedfish);
    ~CNORVAAdapter() override;
    CNORVAAdapter(const CNORVAAdapter &) = delete;
    CNORVAAdapter &operator=(const CNORVAAdapter &) = delete;

    // The in-process lock of the adapter's operations; the data-service
    // interface takes it around sequences of its own.
    std::recursive_mutex &operationMutex() const { return m_mutex; }

    // --- Object, address set, REST-tool lock -----------------------------
    bool isRedfish() const { return m_isRedfish; }
    const CNORVAAddressSet &addresses() const { return m_addresses; }
    QString applicationDirectory() const { return m_applicationDirectory; }
    QString keyFilePath() const { return m_keyFilePath; }
    // An exclusive, blocking flock on "zolrest.lock" in the log directory;
    // 0, or 1 without a lock file or when flock fails.
    int lockToolLock();
    int unlockToolLock();
    // Under the REST-tool lock: 1 when no enabled TPM is reported, 0 when
    // one is; 1 when the lock cannot be taken.
    int isTPMAbsent();
    // Controller type and firmware version (2.30 for "2.30"); 0 when both
    // were read, else 1. text is never written. direct reads without the
    // CRedfishLib object.
    int getZolFirmwareVersion(int &type, float &version, QString &text, bool direct);
    // 0 recent enough, 25 too old (type 4 below 2.30, types below 4), 1 when
    // the version cannot be read (so always 1 from type 7 on).
    int checkMinimumZolFirmware(QString &text);

    // Forwarders to the CRedfishLib object (made when missing).
    bool isZolSevenOrLater();
    bool isZolTypeDetected();
    bool appIdInStore(bool recheck);
    void setAppAccountCreated(bool created);
    void setAppAccountRemoved(bool removed);
    bool appAccountExists();
    void setQuilletAuthToken();

    void setSessionValid();
    void setDownloadRetryWait(bool wait);

    // Copies one member with the accessor pair of valueType; answers the
    // getter's found flag, false for another value type (nothing written).
    // The setter runs even for a missing member: destination is scratch
    // unless the answer is true.
    static bool copyMember(const CHIntent &source, CHIntent &destination, const QString &member, int valueType);
    // 0 with the file's JSON assigned to record; 1 (record unchanged) when
    // the file cannot be read or is not JSON.
    static int getHIntentFromJSONFile(const QString &path, CHIntent &record);

    // --- Held credentials (obscured in memory) ---------------------------
    void setZolCredentials(const QString &userName, const QString &password);
    void setZolCertificate(const QString &certificatePath, const QString &privateKeyPath,
                           const QString &privateKeyPassword);
    void getZolCredentials(QString &userName, QString &password);

    // --- REST operation path ----------------------------------------------
    // operation: "rawget", "rawpost", "rawput", "rawpatch", "rawdelete",
    // "downloadcomp" or "zrgooey". response receives the answer (after a
    // write that succeeded, the resource as read back), etag its ETag.
    int performOperation(const QString &operation, const QString &uri, QByteArray &response, QString &etag,
                         const CHIntent &body);
    // The locked call with up to three attempts; no error-body reading.
    int executeRestCall(const QString &operation, const QString &uri, QByteArray &response, const QString &body,
                        QString &etag);
    // A new CRedfishLib object in place of the old; whether it holds a valid
    // virtual-NIC session.
    bool resetSession(const QString &userName, const QString &password);
    int downloadComponent(const QString &sourceUri, const QString &destinationPath);
    // A GET into a record: 1 when the answer holds no JSON record.
    int getRecord(const QString &uri, HSharedPtr &record, QString &etag);
    // The MessageId of the first detail of the last error answer examined
    // (process-wide; empty at start). The command executor reads it and
    // clears it when a command has used it.
    static QString lastZolErrorMessageId();
    static void clearLastZolErrorMessageId();

    // --- Namespace operations ------------------------------------------------
    // key: "" (the program's root namespace), "Settings", "SystemInventory",
    // "DeployResults", "tasksettings", "ZrServerSettings" (with sub-name
    // "firmwaredriverbaselinesettings" or "qntasksettings"), and for reads
    // "updatetaskqueue".
    int performNamespaceOperation(const CHIntent &body, const QString &key, const QString &operation, QString &etag,
                                  const QString &subName = QString());
    int getNamespace(const QString &key, CHIntent &out, QString &etag, const QString &subName = QString());
    // The resource a key and sub-name name; forRead adds the task queue.
    QString namespaceUri(const QString &key, const QString &subName, bool forRead) const;

    int putPevraNamespace(const CHIntent &record, QString &etag);
    // Sets StagingDirectory (only without a local CPEVRAData record) and
    // ServiceVersion in record, then puts it.
    int putInitialPevraData(CHIntent &record, QString &etag);
    int putSettingsNamespace(const CHIntent &record, QString &etag);
    int putTaskSettings(const CHIntent &record, QString &etag);
    // Fills record from the initial task-settings file, then puts it.
    int putInitialTaskSettings(CHIntent &record);
    int putSystemInventory(const CHIntent &record, QString &etag);
    int putDeployResults(const CHIntent &record, QString &etag);
    int patchQNTaskSettings(const CHIntent &record, QString &etag);
    // One-member PATCHes: only member of record, read as typeCode.
    int patchBaselineSettings(const CHIntent &record, const QString &member, int typeCode, QString &etag);
    int patchSettingsNamespace(const CHIntent &record, const QString &member, int typeCode, QString &etag);
    int patchPevraNamespace(const CHIntent &record, const QString &member, int typeCode, QString &etag);
    int patchTaskSettings(const CHIntent &record, const QString &member, int typeCode, QString &etag);
    // Validated reads: 0 with a document that passes its namespace's check.
    int getPevraNamespace(CHIntent &out, QString &etag);
    int getSettingsNamespace(CHIntent &out, QString &etag);
    int getTaskSettings(CHIntent &out, QString &etag);
    int getSystemInventory(CHIntent &out, QString &etag);
    int getDeployResults(CHIntent &out, QString &etag);
    int getBaselineSettings(CHIntent &out, QString &etag);
    int getQNTaskSettings(CHIntent &out, QString &etag);
    // Sends nothing with the legacy address set (0, out untouched).
    int getZolTaskQueue(CHIntent &out, QString &etag);
    bool pevraNamespaceExists(QString &etag);

    int getUri(const QString &uri, HSharedPtr &out, QString &etag) override;
    // Whether the Managers resource can be read with what is held.
    bool checkUri(QString &etag);
    int putUri(const HSharedPtr &body, const QString &uri, QString &etag);
    int patchUri(const HSharedPtr &body, const QString &uri, QString &etag);
    int postProviderPage(QString &etag);
    // 1 and nothing sent: no session location is ever held.
    int deleteSession(QString &etag);

    // --- Controller facts ----------------------------------------------------
    QString getZolDateTime(QString &etag) override;

    // --- Pending (update-manager adapter): declared ahead of the controller
    //     facts work, which gives the body; until then the placeholder in
    //     norvaadapterpending.cpp answers "cannot be determined". Virtual so
    //     that tests of the update engine's version gate can stand in. ------
    // The controller's security state ("Production", "FIPS", ...) into
    // state; 0, or 1 when the controller type or the state cannot be read.
    virtual int getSecurityState(QString &state);

    // --- Provider registration and stored credentials --------------------
    // The metadata interface's namespace initialisation and its credential
    // forwarders reach these; the bodies in norvaadapterpending.cpp are
    // placeholders that answer as a controller out of reach would. The
    // registration is virtual so that a test can stand in for it.
    // 0 when the provider page was accepted; the objects are the program's
    // namespace, Settings and SystemInventory as they are to be created.
    virtual int registerProvider(CHIntent &pevra, CHIntent &settings, CHIntent &inventory, bool force);
    // 0 when no provider of the program is registered or its removal was
    // accepted. Virtual so that the start-up's provider migration can be
    // tested against a stand-in.
    virtual int deregisterProvider(QString &etag);
    // 0 stored, then held as setZolCredentials holds them.
    int storeZolCredentials(const QString &userName, const QString &password);
    int reloadZolCredentials();
    // 0 removed; 1 nothing stored or the record write failed.
    int removeZolCredentials();

protected:
    // Makes the CRedfishLib object; a stand-in controller client takes its
    // place by overriding this.
    virtual std::unique_ptr<CRedfishLib> newRedfishLib(const QString &userName, const QString &password,
                                                       bool isRedfish, const QString &certificatePath,
                                                       const QString &privateKeyPath,
                                                       const QString &privateKeyPassword);

private:
    void openLockFile();
    CRedfishLib &redfishLib();
    void replaceRedfishLib(const QString &userName, const QString &password);
    int onePatch(const CHIntent &record, const QString &member, int typeCode, const QString &key,
                 const QString &subName, QString &etag);

    QString m_applicationDirectory;
    QString m_settingsFile;
    bool m_downloadRetryWait = false;
    QByteArray m_userName;  // obscured
    QByteArray m_password;  // obscured
    QString m_certificatePath;
    QString m_privateKeyPath;
    QString m_privateKeyPassword;
    QString m_programNamespaceUri;
    QString m_serverSettingsNamespaceUri;
    bool m_isRedfish;
    QString m_sessionLocation;
    CNORVAAddressSet m_addresses;
    std::unique_ptr<CCryptoInterface> m_keyObject;
    std::unique_ptr<CRedfishLib> m_redfishlib;
    bool m_redfishlibReady = false;
    QString m_keyFilePath;
    bool m_sessionValid = true;
    int m_lockDescriptor = -1;
    mutable std::recursive_mutex m_mutex;
};
