// The audit log's parts of a text: joined they give the text back, none is
// longer than its size, and a part of valid UTF-8 text never ends inside a
// character.
#include "fuzzsupport.h"
#include "logger/auditlog.h"

#include <QTextCodec>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int partSize = 1 + data[0] % 64;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const QList<QByteArray> parts = CAuditLog::splitIntoParts(text, partSize);
    fuzzsupport::Check(!parts.isEmpty(), "no part");
    QByteArray joined;
    for (const QByteArray &part : parts) {
        fuzzsupport::Check(part.size() <= partSize, "part over its size");
        fuzzsupport::Check(parts.size() == 1 || !part.isEmpty(), "empty part among several");
        joined += part;
    }
    fuzzsupport::Check(joined == text, "parts do not give the text back");

    QTextCodec::ConverterState state;
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    utf8->toUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0 && partSize >= 4) {
        for (const QByteArray &part : parts) {
            QTextCodec::ConverterState one;
            utf8->toUnicode(part.constData(), part.size(), &one);
            fuzzsupport::Check(one.invalidChars == 0 && one.remainingChars == 0, "a character cut in two");
        }
    }
    return 0;
}
