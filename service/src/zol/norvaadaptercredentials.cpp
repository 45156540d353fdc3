// The controller credentials and certificate the adapter keeps across runs.
// The two secrets (the password and the private key's password) are stored
// encrypted with a random session key; the session key is kept in the key
// file, encrypted with a random master key (the pass phrase), and the pass
// phrase in the CPEVRAZolDetails record, so neither place alone gives the
// secrets away. No key and no secret ever reaches the log.
#include "zol/norvaadapter.h"

#include "hintent/hintent.h"
#include "hintent/recordfileupdate.h"
#include "platform/cryptointerface.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "state/pevrazoldetails.h"
#include "zol/norvaadapterlog.h"
#include "zol/redfishlib.h"

#include <QFileInfo>

#include <utility>
#include <vector>

namespace {

const QString kDetailsClass = QStringLiteral("CPEVRAZolDetails");
const QString kPassphrase = QStringLiteral("passphrase");
const QString kUserName = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kCertificatePath = QStringLiteral("certificatepath");
const QString kPrivateKeyPath = QStringLiteral("privatekeypath");
const QString kPrivateKeyPassword = QStringLiteral("privatekeypassword");
const QString kProviderType = QStringLiteral("providertype");
const QString kIsRead = QStringLiteral("isread");
// Key files and records hold key material: the agent's alone.
constexpr uint kKeyFileMode = 0600;

typedef std::vector<std::pair<QString, QString>> MemberTexts;

HSharedPtr loadDetails()
{
    bool ok = false;
    const HSharedPtr details = CHIntent::loadFromJsonFile(kDetailsClass, &ok);
    return ok ? details : HSharedPtr();
}

bool writeDetails(const HSharedPtr &details)
{
    bool ok = false;
    CHIntent::writeToJsonFile(details, kDetailsClass, &ok);
    return ok;
}

QString textOf(const HSharedPtr &details, const QString &member)
{
    if (!details)
        return QString();
    bool ok = false;
    const QString text = details->getString(member, &ok);
    return ok ? text : QString();
}

// The stored secret in plain text, or empty (with the error line) when it
// does not decrypt; an empty stored text is no secret.
QString decrypted(const CCryptoInterface &keys, const QString &stored, const QString &failure)
{
    QString text;
    if (stored.isEmpty())
        return text;
    if (keys.decrypt(stored, text) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, failure);
        text.clear();
    }
    return text;
}

// Sets the non-empty texts, the provider type when given, clears isread so
// the service reloads, and writes the record. "what" names the stored
// thing in the log: "credentials" or "certificate".
int updateDetails(const MemberTexts &texts, int providerType, const QString &what)
{
    // Loaded and written as one update: a run that changed the record
    // meanwhile keeps its change.
    const CRecordFileUpdate update;
    HSharedPtr details = loadDetails();
    if (!details) {
        NORVA_ADAPTER_LOG_AUDIT(CLogger::Info,
                                QStringLiteral("DB does not contain Zol %1, creating a new entry").arg(what),
                                CLogger::RunAudit);
        details.reset(new CPEVRAZolDetails());
    } else {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("DB contain Zol %1, updating the entry").arg(what));
    }
    for (const auto &member : texts) {
        if (!member.second.isEmpty())
            details->setString(member.first, member.second);
    }
    if (providerType != 0)
        details->setInt(kProviderType, providerType);
    details->setBool(kIsRead, false);
    return writeDetails(details) ? 0 : 1;
}

// Clears the members of one stored thing; the key file goes when nothing
// encrypted is left (the other thing's marker member is empty too).
int removeStored(const QStringList &members, const QString &otherMarker, const QString &what, const QString &keyFile)
{
    const CRecordFileUpdate update;
    const HSharedPtr details = loadDetails();
    if (!details) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("DB does not contain Zol %1, doing nothing").arg(what));
        return 1;
    }
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("DB contain Zol %1, removing it").arg(what));
    for (const QString &member : members) {
        if (!details->setString(member, QString()))
            return 1;
    }
    // A service that holds what was removed takes the change up at its next
    // look, as it does after a store.
    details->setBool(kIsRead, false);
    if (!writeDetails(details))
        return 1;
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("In success"));
    if (textOf(details, otherMarker).isEmpty())
        CGlobal::removeFile(keyFile);
    return 0;
}

bool keyFileExists(const QString &path)
{
    return QFileInfo::exists(CSystemPath::resolve(path));
}

} // namespace

// ---- keys -------------------------------------------------------------------------

int CNORVAAdapter::loadZolKeys(bool loadCredentials)
{
    m_keyObject.reset(new CCryptoInterface());
    const HSharedPtr details = loadDetails();
    if (!details)
        return 1;
    m_keyObject->importKey(CCryptoInterface::MasterKey, textOf(details, kPassphrase), false);
    QString keyText;
    if (!CGlobal::readFileToString(keyText, m_keyFilePath)) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to read from AES file"));
        return 0;
    }
    // A key file that does not decrypt leaves the session key empty; the
    // object logs that itself.
    m_keyObject->importKey(CCryptoInterface::SessionKey, keyText.trimmed(), true);
    if (!loadCredentials)
        return 0;

    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Loading zol credentials"));
    const QString userName = textOf(details, kUserName);
    const QString password =
        decrypted(*m_keyObject, textOf(details, kPassword), QStringLiteral("Unable to decrypt zol credentials"));
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Loading zol certificate"));
    const QString certificatePath = textOf(details, kCertificatePath);
    const QString privateKeyPath = textOf(details, kPrivateKeyPath);
    const QString keyPassword = decrypted(*m_keyObject, textOf(details, kPrivateKeyPassword),
                                          QStringLiteral("Unable to decrypt zol certificate"));
    if (!certificatePath.isEmpty())
        setZolCertificate(certificatePath, privateKeyPath, keyPassword);
    if (!userName.isEmpty())
        setZolCredentials(userName, password);
    return 0;
}

int CNORVAAdapter::initializeZolKeys()
{
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Initializing keys"));
    m_keyObject.reset(new CCryptoInterface());
    // Whatever fails below, no half-made keys stay held for a later store.
    struct DropUnlessKept
    {
        std::unique_ptr<CCryptoInterface> &keys;
        bool kept = false;
        ~DropUnlessKept()
        {
            if (!kept)
                keys.reset();
        }
    } drop{m_keyObject};

    NORVA_ADAPTER_LOG(CLogger::Debug, QStringLiteral("Generate pass phrase using generateKey"));
    int result = m_keyObject->generateKey(CCryptoInterface::MasterKey);
    if (result != 0)
        return result;
    NORVA_ADAPTER_LOG(CLogger::Debug, QStringLiteral("Generate AES key"));
    if ((result = m_keyObject->generateKey(CCryptoInterface::SessionKey)) != 0)
        return result;
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Export the AES key using passphrase"));
    QString sessionKey;
    if ((result = m_keyObject->exportKey(CCryptoInterface::SessionKey, sessionKey, true)) != 0)
        return result;
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Store AES key in file"));
    if (!CGlobal::writeStringToFile(sessionKey, m_keyFilePath, kKeyFileMode)) {
        // Nothing may be encrypted under keys that were not kept.
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to write AES key to file"));
        return 1;
    }
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Export the passphrase"));
    QString passphrase;
    if ((result = m_keyObject->exportKey(CCryptoInterface::MasterKey, passphrase, false)) != 0) {
        CGlobal::removeFile(m_keyFilePath);
        return result;
    }
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Store passphrase in DB"));
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Store provider type %1 in DB").arg(0));
    if ((result = updateZolCredentialsRecord(passphrase, QString(), QString(), 0)) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to update Zol credentials to DB"));
        // A key file whose pass phrase is nowhere stored could never be read.
        CGlobal::removeFile(m_keyFilePath);
        return result;
    }
    drop.kept = true;
    return 0;
}

int CNORVAAdapter::chooseKeysForStore()
{
    QString keyText;
    if (!CGlobal::readFileToString(keyText, m_keyFilePath))
        return initializeZolKeys();
    if (keyText.trimmed().isEmpty()) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("File content is empty"));
        return initializeZolKeys();
    }
    // Keys held from earlier in this process are reused while they are the
    // stored ones: fresh keys would leave the other stored secret
    // undecryptable. Keys another process has replaced since are not.
    QString held;
    if (m_keyObject && m_keyObject->exportKey(CCryptoInterface::MasterKey, held, false) == 0 && !held.isEmpty() &&
        held == textOf(loadDetails(), kPassphrase)) {
        QString sessionKey;
        if (m_keyObject->exportKey(CCryptoInterface::SessionKey, sessionKey, false) == 0 && !sessionKey.isEmpty())
            return 0;
    }
    const int loaded = loadZolKeys(false);
    if (loaded == 1)
        return initializeZolKeys();
    if (loaded != 0)
        return loaded;
    // A key file that does not decrypt under the stored pass phrase gives
    // no session key: a secret must never be stored under an empty key.
    QString sessionKey;
    if (m_keyObject->exportKey(CCryptoInterface::SessionKey, sessionKey, false) != 0 || sessionKey.isEmpty())
        return initializeZolKeys();
    return 0;
}

int CNORVAAdapter::updateZolCredentialsRecord(const QString &passphrase, const QString &userName,
                                              const QString &encryptedPassword, int providerType)
{
    return updateDetails({{kPassphrase, passphrase}, {kUserName, userName}, {kPassword, encryptedPassword}},
                         providerType, QStringLiteral("credentials"));
}

int CNORVAAdapter::updateZolCertificateRecord(const QString &passphrase, const QString &certificatePath,
                                              const QString &privateKeyPath, const QString &encryptedKeyPassword,
                                              int providerType)
{
    return updateDetails({{kPassphrase, passphrase},
                          {kCertificatePath, certificatePath},
                          {kPrivateKeyPath, privateKeyPath},
                          {kPrivateKeyPassword, encryptedKeyPassword}},
                         providerType, QStringLiteral("certificate"));
}

// ---- stores, reload, removals ---------------------------------------------------------

int CNORVAAdapter::storeZolCredentials(const QString &userName, const QString &password)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The keys chosen (and made, on a first store), the secret encrypted
    // and stored as one update: two runs storing at once cannot leave one's
    // key file beside the other's pass phrase.
    const CRecordFileUpdate update;
    // Without the lock no key file is made or chosen: a key beside another
    // run's pass phrase would leave neither readable.
    if (update.failed()) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to update Zol credentials to DB"));
        return 1;
    }
    int result = chooseKeysForStore();
    if (result != 0)
        return result;
    QString encrypted;
    if ((result = m_keyObject->encrypt(password, encrypted)) != 0)
        return result;
    if ((result = updateZolCredentialsRecord(QString(), userName, encrypted, 0)) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to update Zol credentials to DB"));
        return result;
    }
    setZolCredentials(userName, password);
    return 0;
}

int CNORVAAdapter::storeZolCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                       const QString &privateKeyPassword)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The keys chosen (and made, on a first store), the secret encrypted
    // and stored as one update: two runs storing at once cannot leave one's
    // key file beside the other's pass phrase.
    const CRecordFileUpdate update;
    // Without the lock no key file is made or chosen: a key beside another
    // run's pass phrase would leave neither readable.
    if (update.failed()) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to update Zol certificate to DB"));
        return 1;
    }
    int result = chooseKeysForStore();
    if (result != 0)
        return result;
    QString encrypted;
    if ((result = m_keyObject->encrypt(privateKeyPassword, encrypted)) != 0)
        return result;
    if ((result = updateZolCertificateRecord(QString(), certificatePath, privateKeyPath, encrypted, 0)) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to update Zol certificate to DB"));
        return result;
    }
    setZolCertificate(certificatePath, privateKeyPath, privateKeyPassword);
    return 0;
}

void CNORVAAdapter::dropHeldCredentials()
{
    m_userName.clear();
    m_password.clear();
    m_redfishlibReady = false;
    m_keyObject.reset();
    // Its destructor ends the session made with the old credentials.
    m_redfishlib.reset();
}

bool CNORVAAdapter::heldCredentialsMatch(const QString &storedUserName, const QString &storedPassword)
{
    QString userName, password;
    getZolCredentials(userName, password);
    if (userName.isEmpty() || password.isEmpty() || userName != storedUserName || !m_keyObject)
        return false;
    QString storedPlain;
    return m_keyObject->decrypt(storedPassword, storedPlain) == 0 && storedPlain == password;
}

int CNORVAAdapter::reloadZolCredentials()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const HSharedPtr details = loadDetails();
    const QString storedUserName = textOf(details, kUserName);
    const QString storedPassword = textOf(details, kPassword);
    QString heldUserName, heldPassword;
    getZolCredentials(heldUserName, heldPassword);
    const bool holdsAny = !heldUserName.isEmpty() || !heldPassword.isEmpty();

    if (!keyFileExists(m_keyFilePath)) {
        if (holdsAny)
            dropHeldCredentials();
        return 0;
    }
    if (storedUserName.isEmpty() || storedPassword.isEmpty()) {
        // Nothing to take up, unless the pair held was loaded from the
        // store (the keys are held with it) and has been removed since.
        if (!m_keyObject || !holdsAny)
            return 1;
        dropHeldCredentials();
        return loadZolKeys(true);
    }
    if (m_keyObject) {
        // The held pair stays only while it is the stored one: a command
        // may have stored new credentials since.
        if (heldCredentialsMatch(storedUserName, storedPassword))
            return 1;
        dropHeldCredentials();
    }
    return loadZolKeys(true);
}

int CNORVAAdapter::removeZolCredentials()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return removeStored({kUserName, kPassword}, kCertificatePath, QStringLiteral("credentials"), m_keyFilePath);
}

int CNORVAAdapter::removeZolCertificate()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return removeStored({kCertificatePath, kPrivateKeyPath, kPrivateKeyPassword}, kUserName,
                        QStringLiteral("certificate"), m_keyFilePath);
}
