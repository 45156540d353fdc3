// What a queued component brings from the controller and the agent reads
// itself: the configuration text (base64 of one JSON object), the release
// of the program's own component, the file name joined to the staging
// directory and the install switches. The input is the configuration text
// as sent, and also, split at its first line feed, two releases, a file
// name and a switch text.
#include "fuzzsupport.h"

#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"
#include "taskqueue/zolqueuedupdateexecutor.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

bool isBase64Symbol(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
        || u == '=' || u == ' ' || u == '\n' || u == '\r' || u == '\t';
}

CZOLQueuedUpdateExecutor &executor()
{
    static CPEVRAMetadataInterface metadata(nullptr, nullptr, false);
    static CZOLQueuedUpdateExecutor instance(false, true, &metadata, nullptr, CCommandExecutorSharedPtr(),
                                             CCommandExecutorSharedPtr(), CSecurityUtilitySharedPtr(), false, false,
                                             QString());
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::TemporaryRoot();
    const QString text = fuzzsupport::Text(data, size);

    // Only base64 text is decoded at all.
    if (CZOLQueuedUpdateExecutor::parseComponentConfiguration(text)) {
        for (const QChar c : text)
            fuzzsupport::Check(isBase64Symbol(c), "a configuration read from text that is no base64",
                               fuzzsupport::Utf8(text));
    }
    // Every standard encoding of a JSON object is read, up to its first NUL.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QByteArray upToNul = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    const bool direct = CHIntent::fromJsonString(QString::fromUtf8(upToNul)) != nullptr;
    const bool encoded
        = CZOLQueuedUpdateExecutor::parseComponentConfiguration(QString::fromLatin1(bytes.toBase64())) != nullptr;
    fuzzsupport::Check(direct == encoded, "the base64 form of a document is not read as the document",
                       fuzzsupport::Bytes(data, size));

    const int lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString first = lineEnd < 0 ? text : text.left(lineEnd);
    const QString second = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);

    // The release rule is a strict order on the first three fields.
    CZOLQueuedUpdateExecutor &rules = executor();
    fuzzsupport::Check(!rules.isNewerRelease(first, first), "a release newer than itself", fuzzsupport::Utf8(first));
    fuzzsupport::Check(!(rules.isNewerRelease(first, second) && rules.isNewerRelease(second, first)),
                       "two releases each newer than the other", fuzzsupport::Utf8(text));

    // A name taken is one file right inside the staging directory.
    if (CZOLQueuedUpdateExecutor::isQueuedComponentFileName(first)) {
        fuzzsupport::Check(!first.isEmpty() && first != QLatin1String(".") && first != QLatin1String("..")
                               && !first.contains(QLatin1Char('/')) && !first.contains(QLatin1Char('\\'))
                               && !first.contains(QChar(0)),
                           "a file name taken that leaves the staging directory", fuzzsupport::Utf8(first));
    }

    // The switches split at every blank give the text back.
    const QStringList switches = CZOLQueuedUpdateExecutor::executionParameterList(text);
    if (!text.isEmpty()) {
        fuzzsupport::Check(switches.join(QLatin1Char(' ')) == text, "the switches do not give the text back",
                           fuzzsupport::Utf8(text));
        fuzzsupport::Check(switches.size() == text.count(QLatin1Char(' ')) + 1, "a blank lost between switches",
                           fuzzsupport::Utf8(text));
    } else {
        fuzzsupport::Check(switches.isEmpty(), "switches from an empty text");
    }
    return 0;
}
