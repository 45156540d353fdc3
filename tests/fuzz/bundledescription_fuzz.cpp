// The bundle description ("bp*.xml") of a service-pack image, read by the
// update-manager adapter for the image's version. Each input is the file's
// content: the read answers 0 exactly when the file holds a version element
// as a record, and the version then begins with its value attribute.
#include "fuzzsupport.h"

#include "engine/zrtrelmadapter.h"
#include "hintent/hintent.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString source = [] {
        const QString directory = QString::fromStdString(fuzzsupport::TemporaryRoot()) + QStringLiteral("/image");
        QDir().mkpath(directory);
        return directory;
    }();
    const QString path = source + QStringLiteral("/bp001.xml");
    QFile file(path);
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "open");
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    CZRTRELMAdapter adapter(source, source, nullptr, false, true);
    QString version;
    const int answer = adapter.getBundleVersion(version);
    fuzzsupport::Check(answer == 0 || answer == 1, "answer 0 or 1");

    const HSharedPtr record = CHIntent::loadFromXmlFile(path);
    const HSharedPtr element = record ? record->getHIntentValue(QStringLiteral("version")) : HSharedPtr();
    fuzzsupport::Check((answer == 0) == !element.isNull(), "read exactly when a version element is there");
    if (element) {
        fuzzsupport::Check(version.startsWith(element->getStringValue(QStringLiteral("value__attr"))),
                           "the version begins with its value", fuzzsupport::Utf8(version));
    }
    return 0;
}
