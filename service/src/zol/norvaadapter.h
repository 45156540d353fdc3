#pragma once
#include "hintent/hintent.h"
#include "hintent/hintenttypes.h"
#include "state/urireader.h"
#include "zol/norvaaddressset.h"
#include "zol/zoldatetimereader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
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
    // An exclusive flock on "zolrest.lock" in the log directory, waited for
    // as CLockWait waits (said, bounded, ended by a stop); 0, or 1 without a
    // lock file, when flock fails or the wait ended without the lock.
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
    // the version cannot be read (so always 1 from type 7 on). Virtual so
    // that the daemon-control executors can be tested against a stand-in.
    virtual int checkMinimumZolFirmware(QString &text);

    // Forwarders to the CRedfishLib object (made when missing).
    bool isZolSevenOrLater();
    bool isZolTypeDetected();
    bool appIdInStore(bool recheck);
    void setAppAccountCreated(bool created);
    void setAppAccountRemoved(bool removed);
    bool appAccountExists();
    void setQuilletAuthToken();

    void setSessionValid();
    // The controller session ends now rather than when the adapter is
    // destroyed: the service's end has its last controller request made
    // while the root is still its own. Nothing is sent when no client was
    // made or it holds no session.
    void endControllerSession();
    void setDownloadRetryWait(bool wait);
    // The longest one controller exchange can take (connect, first byte
    // and whole answer, as the HTTP settings in force bound them).
    static qint64 longestExchangeMs();
    // While on, a wait for the REST tool's lock begun after a stop waits out
    // the holder's exchange (longestExchangeMs), whatever an earlier wait
    // gave up on, until one such wait gives up: the service's end, whose
    // ServiceState "Stopped" must reach the controller. Otherwise such a
    // wait shares the short grace of every wait after a stop, so the step
    // under way when the stop came ends at its next wait, and the rest of
    // the end does not wait again.
    void setEndWrite(bool on);
    // Why the last controller call of this adapter failed ("" after one
    // that went through).
    QString lastFailure() const;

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
    // Virtual for the same tests.
    virtual bool pevraNamespaceExists(QString &etag);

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

    // --- Provider registration, stored credentials and keys, controller
    // facts, start-up pre-checks, virtual media --------------------------------
    // Publishes the program on the controller: the provider page, the
    // program's namespaces with their initial values (pevra gets them
    // written in), the message registries and the schemas. 0 when the page
    // was accepted and every namespace page written; the failing code
    // otherwise (after the provider was withdrawn, or the recovery file was
    // left when even that failed). Unforced, a registration that completed
    // in this process only finishes pending recovery work.
    // Virtual so that a test can stand in for the registration.
    virtual int registerProvider(CHIntent &pevra, const CHIntent &settings, const CHIntent &inventory, bool force);
    // 0 when no provider of the program is registered or its DELETE worked.
    // Virtual so that the start-up's provider migration can be tested
    // against a stand-in.
    virtual int deregisterProvider(QString &etag);
    // Registers what the recovery file says is missing, then removes it.
    void recoverProviderRegistration();
    // One locked PUT of an already compressed body.
    int putCompressedFile(const QString &operation, const QString &uri, const char *bytes, int length);
    int registerMessageRegistries();
    int registerSchemas();
    int findProvider(QString &providerUri, QString &resourceHref, QString &resourceType,
                     QString &serverSettingsHref, QString &etag);
    // A registration completed in this process.
    bool isProviderRegistered() const;

    // The stored credentials and certificate: secrets encrypted with the
    // session key, the session key kept encrypted in the key file, the pass
    // phrase in the CPEVRAZolDetails record. 0 stored / removed.
    int storeZolCredentials(const QString &userName, const QString &password);
    int storeZolCertificate(const QString &certificatePath, const QString &privateKeyPath,
                            const QString &privateKeyPassword);
    // Brings the held credentials in line with the stored ones: 0 when they
    // were dropped or loaded, 1 when nothing is stored or they already match.
    int reloadZolCredentials();
    int removeZolCredentials();
    int removeZolCertificate();

    // Whether the cloud manager (the infrastructure manager) manages the
    // server, from the service root's Oem.Zrv.Manager list. Virtual, as are
    // the security state and the pre-checks, so tests can answer for them.
    virtual bool isManagedBySkyve();
    virtual bool isManagedByQuinsar();
    // 0 with state set, 1 when it cannot be determined. Virtual so that
    // tests of the update engine's version gate can stand in.
    virtual int getSecurityState(QString &state);
    int getServiceSecurityState(QString &state);
    // 0 with both set; the outputs untouched otherwise.
    int getCertificateLoginSettings(bool &certificateLoginEnabled, bool &strictCacModeEnabled);

    // Prints, once per adapter, the likely reason the controller cannot be
    // reached.
    virtual void runStartupPrechecks();

    // The slot that takes the media type (compared ignoring case), looked
    // up once per media type and process.
    int findVirtualMediaUri(QString &slotUri, const QString &mediaType, QString &etag);
    int findVirtualMediaUri(QString &slotUri, const QString &mediaType);
    // Whether the slot holds an image; with image given, also its URL
    // (empty when nothing is inserted).
    bool getVirtualMediaStatus(const QString &mediaType, QString &etag, QString *image = nullptr);
    // 0 inserted; 29 when every virtual-media connection is in use.
    int insertVirtualMedia(const QString &imageUrl, const QString &mediaType, QString &etag);
    int ejectVirtualMedia(const QString &mediaType);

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
    // performOperation when the caller wants no answer body.
    int sendRecord(const QString &operation, const QString &uri, QString &etag, const CHIntent &body);
    // Logs and answers true when a controller of type 7 or later has no
    // valid session, so the operation on uri must not go out.
    bool skipsForInvalidSession(const QString &operation, const QString &shownUri);
    // The tool lock, logging when it cannot be had.
    bool takeToolLock();

    QString m_applicationDirectory;
    QString m_settingsFile;
    bool m_downloadRetryWait = false;
    QString m_lastFailure;
    std::atomic<bool> m_endWrite{false};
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

private:
    // Registration, stored credentials and keys, pre-checks, virtual media.
    int loadZolKeys(bool loadCredentials);
    int initializeZolKeys();
    int updateZolCredentialsRecord(const QString &passphrase, const QString &userName,
                                   const QString &encryptedPassword, int providerType);
    int updateZolCertificateRecord(const QString &passphrase, const QString &certificatePath,
                                   const QString &privateKeyPath, const QString &encryptedKeyPassword,
                                   int providerType);
    int chooseKeysForStore();
    void dropHeldCredentials();
    bool heldCredentialsMatch(const QString &storedUserName, const QString &storedPassword);
    int writeRecoveryFile(int sequence);
    int putDataFile(const QString &file, const QStringList &uris);
    bool isManagedBy(const QString &name, const QString &message);
    QString recoveryFilePath() const;
    // The slot lookup of status, insert and eject with its log lines.
    int findSlotForRequest(QString &slotUri, const QString &mediaType, const QString &failure);

    bool m_registered = false;
    bool m_diagnosisShown = false;
    // Slot URI by media type in lower case.
    QHash<QString, QString> m_virtualMediaSlots;
};
