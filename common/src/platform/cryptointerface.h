#pragma once
#include <QString>

// The session-key object: a master key and a session key, both as lower-case
// hex text, and the key size in bytes (32 by default; 16 for the update
// manager's input file). Key type 0 is the session key, 1 the master key.
// Every operation answers 0 on success and 1 on failure.
class CCryptoInterface
{
public:
    enum KeyType { SessionKey = 0, MasterKey = 1 };

    explicit CCryptoInterface(int keySize = 32);
    ~CCryptoInterface();
    CCryptoInterface(const CCryptoInterface &) = delete;
    CCryptoInterface &operator=(const CCryptoInterface &) = delete;

    // Key-size bytes from the random source, as hex; a short read fails and
    // leaves the key as it was.
    int generateKey(int keyType);
    // The session key with `encrypted` is the AES-256 hex text of its bytes
    // under the master key (64 digits for a 16-byte key, 128 for 32 bytes).
    int exportKey(int keyType, QString &keyText, bool encrypted) const;
    // The inverse of exportKey. An encrypted session key keeps the digits of
    // its zero fill after the key's own; only the leading digits are used.
    int importKey(int keyType, const QString &keyText, bool encrypted);
    // Hex cipher text under the session key: the AES-128 scheme for a
    // 16-byte key, the AES-256 scheme for a 32-byte key.
    int encrypt(const QString &text, QString &cipherHex) const;
    // Only the AES-256 scheme can be decrypted.
    int decrypt(const QString &cipherHex, QString &text) const;

private:
    QString m_masterKey;
    int m_keySize;
    QString m_sessionKey;
};
