// The controller client's readers of outside text on arbitrary input: a
// BLOB command line's values, an answer's ETag header, and the firmware
// version text. Values are words of the line, a tag never keeps a quote
// (and a quoted tag comes back as it went in), and a version found names a
// generation from 4 to 7.
#include "fuzzsupport.h"

#include "zol/redfishlib.h"

#include <QStringList>

#include <cstdint>

namespace {

class Client : public CRedfishLib
{
public:
    Client() : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly) {}
};

QString etagOfHeader(const char *name, const std::string &value)
{
    zrsrv::HttpResponse response;
    response.headers.add(zrsrv::String(name), zrsrv::String(value));
    return CRedfishLib::etagOf(response);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using fuzzsupport::Check;
    const QString text = fuzzsupport::Text(data, size);
    const std::string bytes = fuzzsupport::Bytes(data, size);

    static Client client;
    QString nameSpace, key, file;
    const bool valid = client.parseBlobArguments(text, nameSpace, key, file);
    const QStringList words = text.split(QLatin1Char(' '));
    Check(!valid || !nameSpace.isEmpty(), "valid arguments without a namespace", bytes);
    for (const QString *value : {&nameSpace, &key, &file})
        Check(value->isEmpty() || words.contains(*value), "a value that is no word of the line", bytes);

    const QString tag = etagOfHeader("etag", bytes);
    Check(!tag.contains(QLatin1Char('"')), "a tag with a quote", bytes);
    bool printable = true;
    for (unsigned char c : bytes)
        printable = printable && c >= 0x20 && c < 0x7f && c != '"';
    if (printable) {
        Check(etagOfHeader("ETag", "W/\"" + bytes + "\"") == QString::fromLatin1(bytes.c_str()),
              "a weak tag does not come back", bytes);
        Check(etagOfHeader("ETags", bytes).isEmpty(), "a header of another name gave a tag", bytes);
    }

    int generation = -1;
    float version = -1;
    if (CRedfishLib::parseZolFirmwareVersion(text, generation, version) == 0) {
        Check(generation >= 4 && generation <= 7, "a generation outside 4..7", bytes);
        Check(version >= 0, "a negative version", bytes);
    }
    return 0;
}
