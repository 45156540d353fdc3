#include "zol/norvaadapter.h"

#include "constants/controllerops.h"
#include "constants/datafiles.h"
#include "constants/dataservice.h"
#include "constants/resourcepaths.h"
#include "http/httpsettings.h"
#include "hintent/hintent.h"
#include "logger/logger.h"
#include "platform/cryptointerface.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/processsignals.h"
#include "platform/systempath.h"
#include "platform/versionconstants.h"
#include "state/pevradata.h"
#include "state/tasksettingsns.h"
#include "state/zoltaskqueuens.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "zol/norvaadapterlog.h"
#include "zol/norvaanswer.h"
#include "zol/redfishlib.h"

#include <QDir>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using norvaadapter::dataFilePath;
using norvaadapter::same;

const QString kApplicationDirectory = QStringLiteral("/opt/pevra/bin");
const QString kKeyFilePath = QStringLiteral("/opt/pevra/vital/pevra_aes");
const QString kLockFileName = QStringLiteral("zolrest.lock");
const QString kPevraDataClass = QStringLiteral("CPEVRAData");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kServiceVersion = QStringLiteral("ServiceVersion");
const QString kNoValidSession = QStringLiteral("NoValidSession");
const char kLockFailed[] = "Unable to lock zolrest.lock";
constexpr int kAttempts = 3;
constexpr int kRetryPauseMs = 2000;
constexpr int kDownloadRetryWaitMs = 150000;

bool isWrite(const QString &operation)
{
    return same(operation, CONTROLLER_OP_PATCH) || same(operation, CONTROLLER_OP_PUT) ||
           same(operation, CONTROLLER_OP_POST);
}


QByteArray obscured(const QString &text)
{
    const std::optional<QByteArray> held = CGlobal::obscureString(text.toUtf8());
    return held ? *held : QByteArray();
}

QString plain(const QByteArray &held)
{
    if (held.isEmpty())
        return QString();
    const std::optional<QByteArray> text = CGlobal::unobscureString(held);
    return text ? QString::fromUtf8(*text) : QString();
}

// base, element and "/" when base ends with the marker (the Redfish set),
// else base, "/" and element (the legacy set).
QString joined(const QString &base, const QString &marker, const QString &element)
{
    if (base.endsWith(marker, Qt::CaseInsensitive))
        return base + element + QLatin1Char('/');
    return base + QLatin1Char('/') + element;
}

template <typename Namespace>
bool passes(const CHIntent &record)
{
    Namespace object;
    object.assign(record);
    return object.validate();
}

// A namespace read as its document class: 0 with out holding it when it
// validates, 1 when it does not, else the read's own result.
template <typename Namespace>
int readValidNamespace(CNORVAAdapter &adapter, const QString &key, CHIntent &out, QString &etag)
{
    Namespace document;
    const int result = adapter.getNamespace(key, document, etag);
    if (result != 0)
        return result;
    if (!document.validate())
        return 1;
    out.assign(document);
    return 0;
}

// The process-wide message ID of the last error answer, shared by both
// threads that reach an adapter.
struct LastErrorMessageId
{
    std::mutex mutex;
    QString text;
};

LastErrorMessageId &lastErrorMessageId()
{
    static LastErrorMessageId holder;
    return holder;
}

void setLastErrorMessageId(const QString &id)
{
    LastErrorMessageId &holder = lastErrorMessageId();
    std::lock_guard<std::mutex> lock(holder.mutex);
    holder.text = id;
}

} // namespace

// ---- object, address set, lock --------------------------------------------

CNORVAAdapter::CNORVAAdapter(const QString &, bool, bool isRedfish)
    : m_applicationDirectory(kApplicationDirectory),
      m_isRedfish(isRedfish),
      m_addresses(CNORVAAddressSet::select(isRedfish)),
      m_keyFilePath(kKeyFilePath)
{
    openLockFile();
    m_settingsFile = m_addresses.settingsFile;
    m_programNamespaceUri = m_addresses.programNamespaceUri;
    m_serverSettingsNamespaceUri = m_addresses.serverSettingsNamespaceUri;
}

CNORVAAdapter::~CNORVAAdapter()
{
    m_redfishlib.reset();
    m_keyObject.reset();
    if (m_lockDescriptor != -1)
        ::close(m_lockDescriptor);
}

void CNORVAAdapter::openLockFile()
{
    const QString directory = CGlobal::logDirectoryPath();
    QString path;
    if (!directory.isEmpty() && QDir(CSystemPath::resolve(directory)).exists())
        path = directory + QLatin1Char('/') + kLockFileName;
    else
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Unable to get temp path"));
    // Close-on-exec: a child (the update manager, a host tool) must not
    // inherit the descriptor and with it the lock.
    if (!path.isEmpty())
        m_lockDescriptor = ::open(CSystemPath::resolve(path).toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
    if (m_lockDescriptor == -1)
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Unable to create %1 file").arg(path));
}

int CNORVAAdapter::lockToolLock()
{
    if (m_lockDescriptor == -1)
        return 1;
    // Another run holds it for its controller calls; one stopped with it
    // held must not keep this one waiting without end. A stopping service's
    // end (its ServiceState "Stopped") waits out the holder's exchange,
    // which its own time-outs bound, rather than drop the write; once. A
    // holder past that bound is held back, not at work: the write's further
    // calls do not wait for it again.
    const bool endWrite = m_endWrite;
    const CLockWait::Outcome outcome =
        CLockWait::lock(m_lockDescriptor, LOCK_EX, CGlobal::logDirectoryPath() + QLatin1Char('/') + kLockFileName,
                        endWrite ? longestExchangeMs() : -1);
    if (endWrite && outcome == CLockWait::GaveUp)
        m_endWrite = false;
    return outcome == CLockWait::Locked ? 0 : 1;
}

void CNORVAAdapter::setEndWrite(bool on)
{
    m_endWrite = on;
}

qint64 CNORVAAdapter::longestExchangeMs()
{
    return 1000 * (static_cast<qint64>(zrsrv::ConnectTimeoutSeconds()) + zrsrv::ReadTimeoutSeconds() +
                   zrsrv::AnswerTimeoutSeconds());
}

bool CNORVAAdapter::takeToolLock()
{
    if (lockToolLock() == 0)
        return true;
    m_lastFailure = QString::fromLatin1(kLockFailed);
    NORVA_ADAPTER_LOG(CLogger::Error, m_lastFailure);
    return false;
}

QString CNORVAAdapter::lastFailure() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_lastFailure;
}

int CNORVAAdapter::unlockToolLock()
{
    if (m_lockDescriptor == -1)
        return 1;
    return ::flock(m_lockDescriptor, LOCK_UN) == 0 ? 0 : 1;
}

int CNORVAAdapter::isTPMAbsent()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!takeToolLock())
        return 1;
    const int absent = CRedfishLib::isTPMAbsent() ? 1 : 0;
    unlockToolLock();
    return absent;
}

int CNORVAAdapter::getZolFirmwareVersion(int &type, float &version, QString &, bool direct)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if ((m_redfishlibReady && !m_redfishlib->isZolTypeDetected()) || isZolSevenOrLater()) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Zol firmware Version not detected as zol type is 7 or zol "
                                                        "type could not be detected."));
        return 1;
    }
    if (!takeToolLock())
        return 1;
    const int result = direct ? CRedfishLib::getZolFirmwareVersion(type, version, nullptr)
                              : redfishLib().getZolFirmwareVersion(type, version);
    unlockToolLock();
    return result;
}

int CNORVAAdapter::checkMinimumZolFirmware(QString &text)
{
    int type = 0;
    float version = 0;
    const int result = getZolFirmwareVersion(type, version, text, false);
    if (result != 0)
        return result;
    if (type > 4)
        return 0;
    if (type < 4)
        return 25;
    return version >= 2.30f ? 0 : 25;
}

std::unique_ptr<CRedfishLib> CNORVAAdapter::newRedfishLib(const QString &userName, const QString &password,
                                                          bool isRedfish, const QString &certificatePath,
                                                          const QString &privateKeyPath,
                                                          const QString &privateKeyPassword)
{
    return std::unique_ptr<CRedfishLib>(
        new CRedfishLib(userName, password, isRedfish, certificatePath, privateKeyPath, privateKeyPassword));
}

void CNORVAAdapter::replaceRedfishLib(const QString &userName, const QString &password)
{
    m_redfishlib.reset();
    m_redfishlibReady = false;
    m_redfishlib = newRedfishLib(userName, password, m_isRedfish, m_certificatePath, m_privateKeyPath,
                                 m_privateKeyPassword);
    // A factory that made nothing still leaves a client that answers.
    if (!m_redfishlib)
        m_redfishlib = CNORVAAdapter::newRedfishLib(userName, password, m_isRedfish, m_certificatePath,
                                                    m_privateKeyPath, m_privateKeyPassword);
    m_redfishlibReady = true;
}

CRedfishLib &CNORVAAdapter::redfishLib()
{
    if (!m_redfishlibReady) {
        QString userName, password;
        getZolCredentials(userName, password);
        replaceRedfishLib(userName, password);
    }
    return *m_redfishlib;
}

bool CNORVAAdapter::isZolSevenOrLater()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return redfishLib().isZolSevenOrLater();
}

bool CNORVAAdapter::isZolTypeDetected()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return redfishLib().isZolTypeDetected();
}

bool CNORVAAdapter::appIdInStore(bool recheck)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return redfishLib().checkAppAccount(recheck);
}

void CNORVAAdapter::setAppAccountCreated(bool created)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    redfishLib().setAppAccountCreated(created);
}

void CNORVAAdapter::setAppAccountRemoved(bool removed)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    redfishLib().setAppAccountRemoved(removed);
}

bool CNORVAAdapter::appAccountExists()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return redfishLib().appAccountExists();
}

void CNORVAAdapter::setQuilletAuthToken()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    redfishLib().setQuilletAuthToken();
}

void CNORVAAdapter::setSessionValid()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_sessionValid = true;
}

void CNORVAAdapter::endControllerSession()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_redfishlibReady)
        m_redfishlib->logout();
}

void CNORVAAdapter::setDownloadRetryWait(bool wait)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_downloadRetryWait = wait;
}

bool CNORVAAdapter::copyMember(const CHIntent &source, CHIntent &destination, const QString &member, int valueType)
{
    bool found = false;
    switch (valueType) {
    case BoolMember:
        destination.setBool(member, source.getBool(member, &found));
        break;
    case IntMember:
        destination.setInt(member, source.getInt(member, &found));
        break;
    case DoubleMember:
        destination.setDouble(member, source.getDouble(member, &found));
        break;
    case StringMember:
        destination.setString(member, source.getString(member, &found));
        break;
    case LongLongMember:
        destination.setLongLong(member, source.getLongLong(member, &found));
        break;
    case RecordMember:
        destination.setHIntent(member, source.getHIntent(member, &found));
        break;
    case RecordListMember:
        destination.setHIntentList(member, source.getHIntentList(member, &found));
        break;
    default:
        return false;
    }
    return found;
}

int CNORVAAdapter::getHIntentFromJSONFile(const QString &path, CHIntent &record)
{
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("inside getHIntentFromJSONFile"));
    QString text;
    if (!CGlobal::readFileToString(text, path))
        return 1;
    const HSharedPtr parsed = CHIntent::fromJsonString(text);
    if (!parsed)
        return 1;
    record.assign(*parsed);
    return 0;
}

// ---- held credentials -------------------------------------------------------

void CNORVAAdapter::setZolCredentials(const QString &userName, const QString &password)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_userName = obscured(userName);
    m_password = obscured(password);
    if (!m_redfishlibReady)
        redfishLib();
    else
        m_redfishlib->setZolCredentials(userName, password);
}

void CNORVAAdapter::setZolCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                      const QString &privateKeyPassword)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_certificatePath = certificatePath;
    m_privateKeyPath = privateKeyPath;
    m_privateKeyPassword = privateKeyPassword;
    if (!m_redfishlibReady)
        redfishLib();
    else
        m_redfishlib->setZolCertificate(certificatePath, privateKeyPath, privateKeyPassword);
}

void CNORVAAdapter::getZolCredentials(QString &userName, QString &password)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    userName = plain(m_userName);
    password = plain(m_password);
}

// ---- REST operation path ------------------------------------------------------

int CNORVAAdapter::performOperation(const QString &operation, const QString &uri, QByteArray &response,
                                    QString &etag, const CHIntent &body)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const QString shownUri = CGlobal::maskAllUriCredentials(uri);
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Performing %1 onto %2").arg(operation, shownUri));
    if (m_redfishlibReady && !m_redfishlib->isZolTypeDetected()) {
        NORVA_ADAPTER_LOG(CLogger::Info,
                          QStringLiteral("Zol type detection failed. Operation %1 onto %2 skipped.").arg(operation, shownUri));
        return 1;
    }
    if (skipsForInvalidSession(operation, shownUri))
        return 1;
    const QString text = CHIntent::toJson(body);
    const int result = executeRestCall(operation, uri, response, text, etag);
    if (result == 0)
        return 0;
    // The manager's documents answer errors the agent expects (a namespace
    // not yet written): nothing to learn from their bodies.
    if (operation == CONTROLLER_OP_GET && uri.contains(SERVER_SETTINGS_NS, Qt::CaseInsensitive))
        return result;

    const CNORVAAnswer::Error error = CNORVAAnswer::readError(response);
    if (error.kind == CNORVAAnswer::NotAnError)
        return result;
    if (error.kind == CNORVAAnswer::NoDetails) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("No error details in response"));
        return result;
    }
    if (error.hasMessageId)
        setLastErrorMessageId(error.messageId);
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Zol Error Msg ID is %1").arg(error.messageId));

    if (!isZolSevenOrLater() || !error.messageId.contains(kNoValidSession, Qt::CaseInsensitive))
        return result;
    QString userName, password;
    getZolCredentials(userName, password);
    if (!appIdInStore(true) && (userName.isEmpty() || password.isEmpty())) {
        m_sessionValid = false;
        return result;
    }
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Reset session..."));
    if (!resetSession(userName, password)) {
        m_sessionValid = false;
        return result;
    }
    m_sessionValid = true;
    return executeRestCall(operation, uri, response, text, etag);
}

int CNORVAAdapter::executeRestCall(const QString &operation, const QString &uri, QByteArray &response,
                                   const QString &body, QString &etag)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_lastFailure.clear();
    if (skipsForInvalidSession(operation, CGlobal::maskAllUriCredentials(uri))) {
        m_lastFailure = QStringLiteral("no valid controller session");
        return 1;
    }
    int result = 1;
    if (takeToolLock()) {
        CRedfishLib &client = redfishLib();
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            result = client.executeRedfishCall(operation, uri, body, response, etag, 0);
            if (result == 0)
                break;
            // Gone out, and no answer came: the controller may have carried
            // it out, and a second send would do it twice. The failure is
            // this call's.
            if (!CRedfishLib::repeatsSafely(operation) && client.answerLost()) {
                NORVA_ADAPTER_LOG(CLogger::Error,
                                  QStringLiteral("REST call %1 onto %2 got no answer after it went out, not sent again\n")
                                      .arg(operation, CGlobal::maskAllUriCredentials(uri)));
                break;
            }
            // The process is stopping: no call goes again, and no retry
            // wait holds the stop up.
            if (CProcessSignals::stopSignalled())
                break;
            if (same(operation, CONTROLLER_OP_DOWNLOAD) && m_downloadRetryWait &&
                (client.isSessionValid() || !client.isZolSevenOrLater())) {
                NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Waiting for 2 and 1/2 mins before retrying download\n"));
                CGlobal::sleepMilliseconds(kDownloadRetryWaitMs);
                m_downloadRetryWait = false;
                // A stop ends the wait at once; the download is not tried
                // again.
                if (CProcessSignals::stopSignalled())
                    break;
            }
            if (result == 20 || result == 22 || result == 131)
                break;
            if (!client.isZolTypeDetected())
                break;
            if (!client.isZolSevenOrLater() && (result == 124 || result == 125))
                break;
            NORVA_ADAPTER_LOG(CLogger::Error,
                              QStringLiteral("REST call failed, wait 2 seconds before retrying %1 time\n").arg(attempt));
            CGlobal::sleepMilliseconds(kRetryPauseMs);
            if (CProcessSignals::stopSignalled())
                break;
        }
        if (result != 0)
            m_lastFailure = QStringLiteral("the controller call %1 onto %2 ended with %3")
                                .arg(operation, CGlobal::maskAllUriCredentials(uri))
                                .arg(result);
        unlockToolLock();
    }
    // Only a write the controller took is read back: the answer to a failed
    // write is its own result and error body, which the caller examines.
    if (isWrite(operation) && (result == 0 || result == 20)) {
        const int readBack = executeRestCall(CONTROLLER_OP_GET, uri, response, body, etag);
        // The controller took the write: a read-back that fails does not
        // make it a write the controller lacks.
        m_lastFailure.clear();
        return readBack;
    }
    return result;
}

bool CNORVAAdapter::skipsForInvalidSession(const QString &operation, const QString &shownUri)
{
    if (m_sessionValid || !isZolSevenOrLater())
        return false;
    NORVA_ADAPTER_LOG(CLogger::Info,
                      QStringLiteral("Invalid session. Operation %1 onto %2 skipped.").arg(operation, shownUri));
    return true;
}

int CNORVAAdapter::sendRecord(const QString &operation, const QString &uri, QString &etag, const CHIntent &body)
{
    QByteArray response;
    return performOperation(operation, uri, response, etag, body);
}

bool CNORVAAdapter::resetSession(const QString &userName, const QString &password)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    replaceRedfishLib(userName, password);
    return redfishLib().isSessionValid();
}

int CNORVAAdapter::downloadComponent(const QString &sourceUri, const QString &destinationPath)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Performing component download from %1 to path %2")
                                         .arg(CGlobal::maskAllUriCredentials(sourceUri), destinationPath));
    QByteArray response;
    QString etag;
    return executeRestCall(CONTROLLER_OP_DOWNLOAD, sourceUri, response, destinationPath, etag);
}

int CNORVAAdapter::getRecord(const QString &uri, HSharedPtr &record, QString &etag)
{
    QByteArray response;
    const int result = performOperation(CONTROLLER_OP_GET, uri, response, etag, CHIntent());
    if (result != 0)
        return result;
    if (response.indexOf('{') < 0)
        return 1;
    record = CNORVAAnswer::record(response);
    return record ? 0 : 1;
}

QString CNORVAAdapter::lastZolErrorMessageId()
{
    LastErrorMessageId &holder = lastErrorMessageId();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.text;
}

void CNORVAAdapter::clearLastZolErrorMessageId()
{
    setLastErrorMessageId(QString());
}

// ---- namespace operations ---------------------------------------------------------

QString CNORVAAdapter::namespaceUri(const QString &key, const QString &subName, bool forRead) const
{
    if (key == SERVER_SETTINGS_NS) {
        if (subName.isEmpty())
            return m_serverSettingsNamespaceUri;
        const QString element = same(subName, QN_TASK_SETTINGS_NS) ? TASK_SETTINGS_NS : subName;
        return joined(m_serverSettingsNamespaceUri, SERVER_SETTINGS_PATH_SLASH, element);
    }
    if (forRead && key == UPDATE_TASK_QUEUE_NS)
        return UPDATE_TASK_QUEUE_URI;
    if (key.isEmpty())
        return m_programNamespaceUri;
    return joined(m_programNamespaceUri, PROVIDER_NS_PATH_SLASH, key);
}

int CNORVAAdapter::performNamespaceOperation(const CHIntent &body, const QString &key, const QString &operation,
                                             QString &etag, const QString &subName)
{
    return sendRecord(operation, namespaceUri(key, subName, false), etag, body);
}

int CNORVAAdapter::getNamespace(const QString &key, CHIntent &out, QString &etag, const QString &subName)
{
    HSharedPtr record;
    const int result = getRecord(namespaceUri(key, subName, true), record, etag);
    if (result == 0)
        out.assign(*record);
    return result;
}

int CNORVAAdapter::putPevraNamespace(const CHIntent &record, QString &etag)
{
    if (!passes<CZRToolsNS>(record)) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to put into zrpevra name space"));
        return 1;
    }
    return performNamespaceOperation(record, QString(), CONTROLLER_OP_PUT, etag);
}

int CNORVAAdapter::putInitialPevraData(CHIntent &record, QString &etag)
{
    bool loaded = false;
    const HSharedPtr local = CHIntent::loadFromJsonFile(kPevraDataClass, &loaded);
    if (!loaded || !local)
        record.setString(kStagingDirectory, CPEVRAData::defaultStagingDirectory());
    record.setString(kServiceVersion, PROGRAM_VERSION_FULL);
    // The local record keeps no type members, and a namespace put without
    // them is one no later run recognises as the program's: they come from
    // this version's initial values.
    QString text;
    const HSharedPtr shipped = CGlobal::readFileToString(text, dataFilePath(m_applicationDirectory, DEFAULT_DATA_FILE))
                                   ? CHIntent::fromJsonString(text)
                                   : HSharedPtr();
    for (const char *member : {"@odata.context", "@odata.id", "@odata.type", "Type"}) {
        const QString name = QLatin1String(member);
        if (shipped && shipped->hasMember(name) && !record.hasMember(name))
            record.setString(name, shipped->getString(name));
    }
    return putPevraNamespace(record, etag);
}

int CNORVAAdapter::putSettingsNamespace(const CHIntent &record, QString &etag)
{
    if (!passes<CZRToolsSettingsNS>(record)) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to put into pevra settings name space"));
        return 1;
    }
    return performNamespaceOperation(record, SETTINGS_NS, CONTROLLER_OP_PUT, etag);
}

int CNORVAAdapter::putTaskSettings(const CHIntent &record, QString &etag)
{
    // Every task-settings document passes; the check stays for its place.
    if (!passes<CTaskSettingsNS>(record))
        return 1;
    return performNamespaceOperation(record, TASK_SETTINGS_NS, CONTROLLER_OP_PUT, etag);
}

int CNORVAAdapter::putInitialTaskSettings(CHIntent &record)
{
    const QString path = dataFilePath(m_applicationDirectory, TASK_SETTINGS_FILE);
    if (getHIntentFromJSONFile(path, record) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to read initial values from %1").arg(path));
        return 1;
    }
    QString etag;
    return putTaskSettings(record, etag);
}

int CNORVAAdapter::putSystemInventory(const CHIntent &record, QString &etag)
{
    return performNamespaceOperation(record, SYSTEM_INVENTORY_NS, CONTROLLER_OP_PUT, etag);
}

int CNORVAAdapter::putDeployResults(const CHIntent &record, QString &etag)
{
    return performNamespaceOperation(record, DEPLOY_RESULTS_NS, CONTROLLER_OP_PUT, etag);
}

int CNORVAAdapter::patchQNTaskSettings(const CHIntent &record, QString &etag)
{
    return performNamespaceOperation(record, SERVER_SETTINGS_NS, CONTROLLER_OP_PATCH, etag, QN_TASK_SETTINGS_NS);
}

int CNORVAAdapter::onePatch(const CHIntent &record, const QString &member, int typeCode, const QString &key,
                            const QString &subName, QString &etag)
{
    CHIntent body;
    if (!copyMember(record, body, member, typeCode))
        return 1;
    return performNamespaceOperation(body, key, CONTROLLER_OP_PATCH, etag, subName);
}

int CNORVAAdapter::patchBaselineSettings(const CHIntent &record, const QString &member, int typeCode, QString &etag)
{
    return onePatch(record, member, typeCode, SERVER_SETTINGS_NS, BASELINE_SETTINGS_NS, etag);
}

int CNORVAAdapter::patchSettingsNamespace(const CHIntent &record, const QString &member, int typeCode, QString &etag)
{
    return onePatch(record, member, typeCode, SETTINGS_NS, QString(), etag);
}

int CNORVAAdapter::patchPevraNamespace(const CHIntent &record, const QString &member, int typeCode, QString &etag)
{
    return onePatch(record, member, typeCode, QString(), QString(), etag);
}

int CNORVAAdapter::patchTaskSettings(const CHIntent &record, const QString &member, int typeCode, QString &etag)
{
    return onePatch(record, member, typeCode, TASK_SETTINGS_NS, QString(), etag);
}

int CNORVAAdapter::getPevraNamespace(CHIntent &out, QString &etag)
{
    int result = readValidNamespace<CZRToolsNS>(*this, QString(), out, etag);
    if (result == 0)
        return 0;
    if (result == 20) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to get data from pevra name space, retrying."));
        result = readValidNamespace<CZRToolsNS>(*this, QString(), out, etag);
        if (result == 0)
            return 0;
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to get data from pevra name space."));
    }
    return result == 20 || result == 72 ? result : 1;
}

int CNORVAAdapter::getSettingsNamespace(CHIntent &out, QString &etag)
{
    const int result = readValidNamespace<CZRToolsSettingsNS>(*this, SETTINGS_NS, out, etag);
    if (result == 0)
        return 0;
    if (result == 20) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to get data from pevra settings name space"));
        return 20;
    }
    return 1;
}

int CNORVAAdapter::getTaskSettings(CHIntent &out, QString &etag)
{
    const int result = readValidNamespace<CTaskSettingsNS>(*this, TASK_SETTINGS_NS, out, etag);
    if (result == 0)
        return 0;
    if (result == 20) {
        NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("Failed to get data from pevra tasksettings name space"),
                                CLogger::RunAudit);
        return 20;
    }
    return 1;
}

int CNORVAAdapter::getSystemInventory(CHIntent &out, QString &etag)
{
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Reading from SystemInventory NORVA"));
    return getNamespace(SYSTEM_INVENTORY_NS, out, etag);
}

int CNORVAAdapter::getDeployResults(CHIntent &out, QString &etag)
{
    return getNamespace(DEPLOY_RESULTS_NS, out, etag);
}

int CNORVAAdapter::getBaselineSettings(CHIntent &out, QString &etag)
{
    return getNamespace(SERVER_SETTINGS_NS, out, etag, BASELINE_SETTINGS_NS);
}

int CNORVAAdapter::getQNTaskSettings(CHIntent &out, QString &etag)
{
    return getNamespace(SERVER_SETTINGS_NS, out, etag, QN_TASK_SETTINGS_NS);
}

int CNORVAAdapter::getZolTaskQueue(CHIntent &out, QString &etag)
{
    if (!m_isRedfish) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Skip reading Zol Task Queue as system is not a Vyr10 system"));
        return 0;
    }
    CZOLTaskQueueNS queue;
    const int result = getNamespace(UPDATE_TASK_QUEUE_NS, queue, etag);
    if (result == 0)
        out.assign(queue);
    else
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to get data from zol task queue name space"));
    return result;
}

bool CNORVAAdapter::pevraNamespaceExists(QString &etag)
{
    CZRToolsNS document;
    return getNamespace(QString(), document, etag) == 0;
}

int CNORVAAdapter::getUri(const QString &uri, HSharedPtr &out, QString &etag)
{
    HSharedPtr record;
    const int result = getRecord(uri, record, etag);
    if (result == 0)
        out = record;
    return result;
}

bool CNORVAAdapter::checkUri(QString &etag)
{
    HSharedPtr record;
    return getRecord(m_addresses.managers, record, etag) == 0;
}

int CNORVAAdapter::putUri(const HSharedPtr &body, const QString &uri, QString &etag)
{
    return sendRecord(CONTROLLER_OP_PUT, uri, etag, body ? *body : CHIntent());
}

int CNORVAAdapter::patchUri(const HSharedPtr &body, const QString &uri, QString &etag)
{
    return sendRecord(CONTROLLER_OP_PATCH, uri, etag, body ? *body : CHIntent());
}

int CNORVAAdapter::postProviderPage(QString &etag)
{
    // The page's path is absolute, so the working directory of the process
    // (shared with the progress thread) stays as it is. A page that cannot
    // be read is not replaced by an empty one: the controller would take
    // that for a provider without namespaces.
    CHIntent page;
    const QString path = dataFilePath(m_applicationDirectory, m_addresses.providerPageFile);
    if (getHIntentFromJSONFile(path, page) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to read the provider page from %1").arg(path));
        return 1;
    }
    return sendRecord(CONTROLLER_OP_POST, m_addresses.providers, etag, page);
}

int CNORVAAdapter::deleteSession(QString &etag)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_sessionLocation.isEmpty())
        return 1;
    return sendRecord(CONTROLLER_OP_DELETE, m_sessionLocation, etag, CHIntent());
}
