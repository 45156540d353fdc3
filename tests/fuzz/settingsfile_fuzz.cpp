// Settings files as an operator, a backup or a service-pack image brings
// them: any file reads or is refused; what reads holds only known keys with
// values the SET rules accept, each as a trimmed line that is no comment and
// no name line; the text reads as the file does; and what the writer makes
// of the entries read reads back as the same entries.
#include "config/settingsfilereader.h"
#include "fuzzsupport.h"
#include "shared/settingsfilewriter.h"

#include <string>

namespace {

std::string Describe(const HIntentList &records)
{
    std::string text;
    for (const HSharedPtr &r : records)
        text += fuzzsupport::Utf8(r->getString(QStringLiteral("parameter_name"))) + "#" +
                std::to_string(r->getLongLong(QStringLiteral("parameter_index"))) + "=" +
                fuzzsupport::Utf8(r->getString(QStringLiteral("parameter_value"))) + "\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::QuietStandardOutput();
    const CSettingsFileReader reader("tests/fuzz/settingsfile", true);
    const std::string path = fuzzsupport::WriteFile("settings.dat", data, size);
    HIntentList records;
    const bool read = reader.parseConfigFile(QString::fromStdString(path), records);

    if (size > static_cast<size_t>(CSettingsFileReader::kMaximumFileSize)) {
        fuzzsupport::Check(!read, "an oversized file was read");
        return 0;
    }
    std::string bytes = fuzzsupport::Bytes(data, size);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    HIntentList fromText;
    const bool textRead = reader.parseConfigText(QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())), fromText);
    fuzzsupport::Check(read == textRead, "the file and its text read differently");
    if (!read)
        return 0;
    fuzzsupport::Check(Describe(records) == Describe(fromText), "the file and its text give other entries");

    bool hasNul = false;
    CSettingsFileWriter writer;
    for (const HSharedPtr &r : records) {
        const QString name = r->getString(QStringLiteral("parameter_name"));
        const QString value = r->getString(QStringLiteral("parameter_value"));
        int id = -1;
        fuzzsupport::Check(reader.getKeyId(name, id) && id == r->getLongLong(QStringLiteral("parameter_index")),
                           "an entry of an unknown key", fuzzsupport::Utf8(name));
        fuzzsupport::Check(!value.isEmpty() && value == value.trimmed() && !value.startsWith(QLatin1Char('#')) &&
                               !value.startsWith(QStringLiteral("//")) && !value.contains(QLatin1Char('\n')) &&
                               !(value.startsWith(QStringLiteral("[<")) && value.endsWith(QStringLiteral(">]"))),
                           "a value that is no value line", fuzzsupport::Utf8(value));
        fuzzsupport::Check(reader.isValidValue(id, value), "a value the rules refuse", fuzzsupport::Utf8(value));
        hasNul = hasNul || value.contains(QChar(0));
        writer.addText(name, value);
    }
    // A NUL becomes a blank in the written file, which is another value.
    if (hasNul)
        return 0;
    HIntentList again;
    fuzzsupport::Check(reader.parseConfigText(writer.text(), again), "written entries do not read back");
    fuzzsupport::Check(Describe(again) == Describe(records), "written entries read back otherwise", Describe(again));
    return 0;
}
