// Hex cipher texts as they are read back from stored settings and key
// files: decryption under a fixed key, the session-key import, and the
// encryption round trip of whatever bytes the input decodes to.
#include "platform/cryptointerface.h"
#include "platform/global.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<int>(size));

    QString plain;
    CGlobal::decryptFromHex(text, kKey, plain, false);
    QString plainHex;
    CGlobal::decryptFromHex(text, kKey, plainHex, true);

    CCryptoInterface crypto;
    crypto.importKey(CCryptoInterface::MasterKey, kKey, false);
    crypto.importKey(CCryptoInterface::SessionKey, text, true);

    // Any bytes encrypt, and decrypt back followed only by the zero fill.
    const QByteArray bytes = CGlobal::hexDecode(text.toLatin1());
    QString cipherHex;
    if (!CGlobal::encryptToHex(QString::fromLatin1(bytes.toHex()), kKey, cipherHex, true))
        std::abort();
    QString back;
    if (!CGlobal::decryptFromHex(cipherHex, kKey, back, true))
        std::abort();
    const QString expected = QString::fromLatin1(bytes.toHex());
    if (!back.startsWith(expected) || back.mid(expected.size()).count(QLatin1Char('0')) != back.size() - expected.size())
        std::abort();
    return 0;
}
