#include "platform/global.h"

#include "logger/log.h"

#include "base64codec.h"
#include "obscurecodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

const int AES256_KEY_DIGITS = 64;
const int AES128_KEY_DIGITS = 32;
const int AES256_FILL_UNIT = 32;
const int AES_BLOCK = 16;

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Wipes its bytes when it goes, for key material.
class SecretBytes
{
public:
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes()
    {
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), static_cast<size_t>(m_bytes.size()));
    }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(m_bytes.constData()); }

private:
    QByteArray m_bytes;
};

// The first `digits` digits of a key text. A shorter text is never read past
// its end: the digits it lacks count as "0", as any non-digit does, so an
// empty text is the all-zero key.
QByteArray keyFromText(const QString &keyText, int digits)
{
    QByteArray text = keyText.left(digits).toLatin1();
    if (text.size() < digits)
        text.append(QByteArray(digits - text.size(), '0'));
    QByteArray key = CGlobal::hexDecode(text);
    OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()));
    return key;
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// One CBC pass with a zero IV over input, a whole number of blocks: the
// cipher layer adds no bytes and strips none.
bool cbcPass(const EVP_CIPHER *cipher, const QString &keyText, int keyDigits, const QByteArray &input,
             bool encrypt, QByteArray &output)
{
    if (input.size() % AES_BLOCK != 0)
        return false;
    const SecretBytes key(keyFromText(keyText, keyDigits));
    const unsigned char iv[AES_BLOCK] = {};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    QByteArray result(input.size(), '\0');
    int written = 0;
    int last = 0;
    unsigned char *out = reinterpret_cast<unsigned char *>(result.data());
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         input.size()) != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &last) != 1 || written + last != input.size())
        return false;
    output = result;
    return true;
}

// Wipes a plaintext copy of ours before it is dropped.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray upToFirstNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

QByteArray CGlobal::hexEncode(const QByteArray &bytes)
{
    return bytes.toHex();
}

QByteArray CGlobal::hexDecode(const QByteArray &text)
{
    QByteArray bytes(text.size() / 2, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(hexDigitValue(text[2 * i]) << 4 | hexDigitValue(text[2 * i + 1]));
    return bytes;
}

bool CGlobal::aes256Encrypt(const QByteArray &plaintext, const QString &keyText, QByteArray &cipherText)
{
    // Always 1 to 32 zero bytes: the decryption reads the last byte to find
    // where the text ends, and peers depend on these exact bytes.
    const int fill = AES256_FILL_UNIT - plaintext.size() % AES256_FILL_UNIT;
    QByteArray buffer = plaintext;
    buffer.append(QByteArray(fill, '\0'));
    const bool ok = cbcPass(EVP_aes_256_cbc(), keyText, AES256_KEY_DIGITS, buffer, true, cipherText);
    wipe(buffer);
    return ok;
}

bool CGlobal::aes256Decrypt(const QByteArray &cipherText, const QString &keyText, QByteArray &plaintext)
{
    plaintext.clear();
    if (cipherText.isEmpty() || cipherText.size() % AES256_FILL_UNIT != 0)
        return false;
    QByteArray decrypted;
    if (!cbcPass(EVP_aes_256_cbc(), keyText, AES256_KEY_DIGITS, cipherText, false, decrypted))
        return false;
    const int last = static_cast<unsigned char>(decrypted.at(decrypted.size() - 1));
    if (last >= 1 && last <= 31)
        decrypted.chop(last);
    plaintext = decrypted;
    return true;
}

bool CGlobal::aes128Encrypt(const QByteArray &plaintext, const QString &keyText, QByteArray &cipherText)
{
    const int fill = (AES_BLOCK - plaintext.size() % AES_BLOCK) % AES_BLOCK;
    QByteArray buffer(AES_BLOCK, static_cast<char>(fill));
    buffer.append(plaintext);
    buffer.append(QByteArray(fill, static_cast<char>(fill)));
    const bool ok = cbcPass(EVP_aes_128_cbc(), keyText, AES128_KEY_DIGITS, buffer, true, cipherText);
    wipe(buffer);
    return ok;
}

bool CGlobal::encryptToHex(const QString &text, const QString &keyText, QString &result, bool inputIsHex)
{
    QByteArray plaintext = inputIsHex ? hexDecode(text.toLatin1()) : text.toUtf8();
    QByteArray cipherText;
    const bool ok = aes256Encrypt(plaintext, keyText, cipherText);
    wipe(plaintext);
    if (!ok) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Encryption failed"));
        return false;
    }
    result = QString::fromLatin1(hexEncode(cipherText));
    return true;
}

bool CGlobal::decryptFromHex(const QString &cipherHex, const QString &keyText, QString &result, bool hexOutput)
{
    QByteArray plaintext;
    if (!aes256Decrypt(hexDecode(cipherHex.toLatin1()), keyText, plaintext)) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Decryption failed."));
        return false;
    }
    result = hexOutput ? QString::fromLatin1(hexEncode(plaintext)) : QString::fromUtf8(upToFirstNul(plaintext));
    wipe(plaintext);
    return true;
}

int CGlobal::encryptToHex128(const QString &text, QString &result, const QString &keyText)
{
    if (keyText.isEmpty())
        return 1;
    QByteArray plaintext = text.toLatin1();
    QByteArray cipherText;
    const bool ok = aes128Encrypt(plaintext, keyText, cipherText);
    wipe(plaintext);
    if (!ok) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Data encryption failed"));
        return 1;
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("Data encryption success return buffer size is %1").arg(cipherText.size()));
    result = QString::fromLatin1(hexEncode(cipherText));
    return 0;
}

int CGlobal::base64EncodeInto(char *buffer, size_t bufferSize, size_t &written, const void *bytes, size_t length)
{
    const size_t encoded = zrsrv::codec::Base64EncodedLength(length);
    if (length != 0 && (encoded == 0 || !bytes))
        return -1;
    const size_t needed = encoded + 1;
    if (!buffer || bufferSize < needed) {
        written = needed;
        return -1;
    }
    zrsrv::codec::Base64EncodeTo(buffer, static_cast<const unsigned char *>(bytes), length);
    buffer[encoded] = '\0';
    written = encoded;
    return 0;
}

int CGlobal::base64DecodeInto(void *buffer, size_t bufferSize, size_t &written, const char *text, size_t length)
{
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text ? text : "");
    if (!text)
        length = 0;
    size_t needed = 0;
    if (!zrsrv::codec::Base64DecodedLength(in, length, needed))
        return -1;
    if (needed > 0 && (!buffer || bufferSize < needed)) {
        written = needed;
        return -1;
    }
    written = needed == 0 ? 0 : zrsrv::codec::Base64DecodeTo(static_cast<unsigned char *>(buffer), needed, in, length);
    return 0;
}

std::optional<QByteArray> CGlobal::base64EncodeAlloc(const QByteArray &bytes, const QByteArray &prefix)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QByteArray text(static_cast<int>(zrsrv::codec::Base64EncodedLength(static_cast<size_t>(bytes.size()))), '\0');
    zrsrv::codec::Base64EncodeTo(text.data(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                 static_cast<size_t>(bytes.size()));
    return prefix + text;
}

std::optional<QByteArray> CGlobal::base64DecodeAlloc(const QByteArray &text)
{
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text.constData());
    const size_t length = static_cast<size_t>(text.size());
    size_t needed = 0;
    if (!zrsrv::codec::Base64DecodedLength(in, length, needed))
        return std::nullopt;
    QByteArray bytes(static_cast<int>(needed), '\0');
    zrsrv::codec::Base64DecodeTo(reinterpret_cast<unsigned char *>(bytes.data()), needed, in, length);
    return bytes;
}

int CGlobal::randomNonZeroValue()
{
    return zrsrv::codec::RandomNonZeroValue();
}

std::optional<QByteArray> CGlobal::obscureString(const QByteArray &text)
{
    const QByteArray plain = upToFirstNul(text);
    if (plain.isEmpty())
        return std::nullopt;
    QByteArray block(plain.size() + static_cast<int>(zrsrv::codec::kObscureTrailer), '\0');
    zrsrv::codec::ObscureBlock(reinterpret_cast<unsigned char *>(block.data()),
                               reinterpret_cast<const unsigned char *>(plain.constData()),
                               static_cast<size_t>(plain.size()));
    return base64EncodeAlloc(block);
}

std::optional<QByteArray> CGlobal::unobscureString(const QByteArray &obscured)
{
    std::optional<QByteArray> block = base64DecodeAlloc(obscured);
    if (!block)
        return std::nullopt;
    const bool ok = zrsrv::codec::UnobscureBlock(reinterpret_cast<unsigned char *>(block->data()),
                                                 static_cast<size_t>(block->size()));
    QByteArray text = ok ? upToFirstNul(*block) : QByteArray();
    wipe(*block);
    if (!ok)
        return std::nullopt;
    return text;
}
