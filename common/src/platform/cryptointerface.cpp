#include "platform/cryptointerface.h"

#include "logger/log.h"
#include "platform/global.h"
#include "platform/hostconstants.h"
#include "platform/systempath.h"

#include <openssl/crypto.h>

#include <QFile>

#include <cstdio>

namespace {

const int MAXIMUM_KEY_SIZE = 32;

// Reads exactly `size` bytes (fread goes on after a partial read); a source
// that ends or fails early gives false. Unbuffered, so no more is drawn from
// the source than the key takes and no copy stays behind in a buffer.
bool readRandomBytes(FILE *source, unsigned char *bytes, size_t size)
{
    std::setvbuf(source, nullptr, _IONBF, 0);
    return std::fread(bytes, 1, size, source) == size;
}

// Overwrites a key text held by this object before it is replaced or dropped.
void wipeText(QString &text)
{
    if (!text.isEmpty())
        OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

CCryptoInterface::CCryptoInterface(int keySize) : m_keySize(keySize) {}

CCryptoInterface::~CCryptoInterface()
{
    wipeText(m_masterKey);
    wipeText(m_sessionKey);
}

int CCryptoInterface::generateKey(int keyType)
{
    bool ok = false;
    QByteArray bytes;
    if (keyType != SessionKey && keyType != MasterKey) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Key generation of an unknown type [%1] is requested").arg(keyType));
    } else if (m_keySize < 1 || m_keySize > MAXIMUM_KEY_SIZE) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Key Size [%1] is not supported").arg(m_keySize));
    } else {
        FILE *source = std::fopen(QFile::encodeName(CSystemPath::resolve(RANDOM_SOURCE_PATH)).constData(), "rbe");
        if (!source) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to open /dev/urandom to generate the key"));
        } else {
            bytes.resize(m_keySize);
            ok = readRandomBytes(source, reinterpret_cast<unsigned char *>(bytes.data()), static_cast<size_t>(bytes.size()));
            if (!ok)
                PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to read /dev/urandom"));
            std::fclose(source);
        }
    }
    if (!ok) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to generate key"));
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
        return 1;
    }
    QString &key = keyType == SessionKey ? m_sessionKey : m_masterKey;
    wipeText(key);
    key = QString::fromLatin1(CGlobal::hexEncode(bytes));
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return 0;
}

int CCryptoInterface::exportKey(int keyType, QString &keyText, bool encrypted) const
{
    if (keyType == MasterKey) {
        keyText = m_masterKey;
        return 0;
    }
    if (keyType != SessionKey) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Export operation of an unknown type [%1] is requested").arg(keyType));
        return 1;
    }
    if (!encrypted) {
        keyText = m_sessionKey;
        return 0;
    }
    if (!CGlobal::encryptToHex(m_sessionKey, m_masterKey, keyText, true)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to encrypt the session key"));
        return 1;
    }
    return 0;
}

int CCryptoInterface::importKey(int keyType, const QString &keyText, bool encrypted)
{
    if (keyType == MasterKey) {
        wipeText(m_masterKey);
        m_masterKey = keyText;
        return 0;
    }
    if (keyType != SessionKey) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Import operation of an unknown type [%1] is requested").arg(keyType));
        return 1;
    }
    if (!encrypted) {
        wipeText(m_sessionKey);
        m_sessionKey = keyText;
        return 0;
    }
    QString decrypted;
    if (!CGlobal::decryptFromHex(keyText, m_masterKey, decrypted, true)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to decrypt the session key"));
        return 1;
    }
    wipeText(m_sessionKey);
    m_sessionKey = decrypted;
    return 0;
}

int CCryptoInterface::encrypt(const QString &text, QString &cipherHex) const
{
    if (m_keySize == 16)
        return CGlobal::encryptToHex128(text, cipherHex, m_sessionKey);
    if (m_keySize == MAXIMUM_KEY_SIZE)
        return CGlobal::encryptToHex(text, m_sessionKey, cipherHex, false) ? 0 : 1;
    PEVRA_LOG(CLogger::Error, QStringLiteral("Key Size [%1] is not supported").arg(m_keySize));
    return 1;
}

int CCryptoInterface::decrypt(const QString &cipherHex, QString &text) const
{
    return CGlobal::decryptFromHex(cipherHex, m_sessionKey, text, false) ? 0 : 1;
}
