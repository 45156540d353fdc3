// The record JSON form: a compact writer of our own and a reader over
// JsonCpp, plus the record files under the vital directory.
#include "hintent/hintent.h"
#include "hintent/recordfileupdate.h"
#include "hintent/recordtext.h"
#include "logger/log.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAnonymousClass = QStringLiteral("anonymous");

// Parsed documents deeper than this are refused by the parser, which also
// bounds the recursion of the conversion below.
const int kMaxJsonDepth = 256;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + escapeJsonString(text) + QLatin1Char('"');
}

// JSON has no infinities or NaN; null keeps a record file readable.
QString jsonNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("null");
    return formatRecordDouble(value);
}

template <typename List, typename Format>
QString jsonArray(const List &items, Format format)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const auto &item : items)
        texts << format(item);
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString jsonBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The value text of one member; false when the member is left out.
bool jsonMemberValue(const QVariant &value, QString &out)
{
    const int type = value.userType();
    if (type == QMetaType::LongLong) {
        out = QString::number(value.toLongLong());
    } else if (type == QMetaType::Bool) {
        out = jsonBool(value.toBool());
    } else if (type == QMetaType::Double) {
        out = jsonNumber(value.toDouble());
    } else if (type == QMetaType::QString) {
        const QString text = value.toString();
        // Texts that spell null in any case stand for JSON null.
        out = text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QStringLiteral("null")
                                                                             : quoted(text);
    } else if (type == QMetaType::QStringList) {
        out = jsonArray(value.toStringList(), quoted);
    } else if (type == IntListTypeId) {
        out = jsonArray(value.value<IntList>(), [](qint64 v) { return QString::number(v); });
    } else if (type == DoubleListTypeId) {
        out = jsonArray(value.value<DoubleList>(), jsonNumber);
    } else if (type == BoolListTypeId) {
        out = jsonArray(value.value<BoolList>(), jsonBool);
    } else if (type == HSharedPtrTypeId) {
        const HSharedPtr nested = value.value<HSharedPtr>();
        if (!nested)
            return false;
        out = CHIntent::toJson(*nested);
    } else if (type == HIntentListTypeId) {
        QStringList texts;
        const HIntentList list = value.value<HIntentList>();
        for (const HSharedPtr &nested : list) {
            if (nested)
                texts << CHIntent::toJson(*nested);
        }
        out = QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
    } else {
        return false;
    }
    return true;
}

QString utf8Text(const Json::Value &value)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    if (!value.getString(&begin, &end))
        return QString();
    return QString::fromUtf8(begin, int(end - begin));
}

HSharedPtr convertObject(const Json::Value &value, const QString &className);

// One JSON member becomes one record member, by the kind of its value.
void setJsonMember(CHIntent &record, const QString &name, const Json::Value &value)
{
    switch (value.type()) {
    case Json::nullValue:
        record.setCStringValue(name, "null");
        break;
    case Json::intValue:
        record.setLongLongValue(name, value.asInt64());
        break;
    case Json::uintValue:
        // Only integers beyond the signed 64-bit range are unsigned here;
        // a double keeps their magnitude where a LongLong would wrap.
        if (value.isInt64())
            record.setLongLongValue(name, value.asInt64());
        else
            record.setDoubleValue(name, value.asDouble());
        break;
    case Json::realValue:
        record.setDoubleValue(name, value.asDouble());
        break;
    case Json::stringValue:
        record.setStringValue(name, utf8Text(value));
        break;
    case Json::booleanValue:
        record.setBoolValue(name, value.asBool());
        break;
    case Json::objectValue: {
        const HSharedPtr nested = convertObject(value, name);
        if (nested)
            record.setHIntentValue(name, nested, false);
        break;
    }
    case Json::arrayValue: {
        // Objects become records, nulls are dropped, everything else is
        // text; whichever list is longer wins.
        HIntentList records;
        QStringList texts;
        for (const Json::Value &element : value) {
            if (element.isObject()) {
                const HSharedPtr nested = convertObject(element, name);
                if (nested)
                    records << nested;
            } else if (!element.isNull()) {
                texts << QString::fromStdString(element.asString());
            }
        }
        if (records.size() > texts.size())
            record.setHIntentListValue(name, records, false);
        else
            record.setStringListValue(name, texts);
        break;
    }
    }
}

bool parseJson(const QString &text, Json::Value &root)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["stackLimit"] = kMaxJsonDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const QByteArray utf8 = text.toUtf8();
    std::string errors;
    try {
        return reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors);
    } catch (const Json::Exception &) {
        // The parser throws rather than fails past its depth limit.
        return false;
    }
}

// The recursive conversion; the library throws for an array element it
// cannot turn into text, and the callers above turn that into a failed read.
HSharedPtr convertObject(const Json::Value &value, const QString &className)
{
    if (value.isNull())
        return HSharedPtr();
    HSharedPtr record(CHIntent::createInstance(className, true));
    if (!record || !value.isObject())
        return record;
    const Json::Value::Members names = value.getMemberNames();
    for (const std::string &name : names)
        setJsonMember(*record, QString::fromStdString(name), value[name]);
    return record;
}

} // namespace

QString CHIntent::toJson(const CHIntent &record)
{
    QStringList members;
    const QStringList names = record.getMemberNames();
    for (const QString &name : names) {
        if (isStandardMember(name))
            continue;
        const QVariant *value = record.findMemberValue(name);
        QString valueText;
        if (value && jsonMemberValue(*value, valueText))
            members << quoted(name) + QLatin1Char(':') + valueText;
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

HSharedPtr CHIntent::fromJsonObject(const Json::Value &value, const QString &className)
{
    try {
        return convertObject(value, className);
    } catch (const Json::Exception &) {
        // An element the library cannot turn into text (a nested array):
        // the document is not one we can read, not even in part.
        return HSharedPtr();
    }
}

HSharedPtr CHIntent::fromJsonValue(const Json::Value &value)
{
    if (!value.isObject())
        return HSharedPtr();
    return fromJsonObject(value, kAnonymousClass);
}

HSharedPtr CHIntent::fromJsonString(const QString &text)
{
    if (text.isEmpty())
        return HSharedPtr();
    Json::Value root;
    if (!parseJson(text, root) || !root.isObject() || root.empty())
        return HSharedPtr();
    return fromJsonValue(root);
}

// ---- record files ----

namespace {

const char kRecordDirectory[] = "/opt/pevra/vital/";

// A class name becomes a file name: it must stay one name inside the vital
// directory.
bool isSafeRecordFileName(const QString &className)
{
    return !className.isEmpty() && className != QLatin1String(".") && className != QLatin1String("..")
           && !className.contains(QLatin1Char('/')) && !className.contains(QChar(0));
}

} // namespace

QString CHIntent::jsonFileDirectory()
{
    return QLatin1String(kRecordDirectory);
}

QString CHIntent::jsonFilePath(const QString &className)
{
    if (!isSafeRecordFileName(className))
        return QString();
    return QLatin1String(kRecordDirectory) + className + QLatin1String(".json");
}

namespace {

// The parsed documents of the record files, each with the bytes it was
// parsed from. Nothing the file system tells of a file proves its content
// unchanged: a replacement often gets the inode number its predecessor
// freed, and where file times tick in whole seconds (an ext4 with 128-byte
// inodes, vfat, many ramdisks) two versions of one size written within a
// second have the same size and times. So every read reads the file, which
// costs little for files of this size, and only the parse and the record
// made from it are kept for bytes read before.
struct ParsedFile
{
    QByteArray bytes;
    Json::Value root;
    // The read-only record of this version, made on the first view.
    QSharedPointer<const CHIntent> view;
    bool viewMade = false;

    const QSharedPointer<const CHIntent> &record(const QString &className)
    {
        if (!viewMade) {
            view = CHIntent::fromJsonObject(root, className);
            viewMade = true;
        }
        return view;
    }
};

std::atomic<CHIntent::JsonFileStatus> &fileStatus()
{
    static std::atomic<CHIntent::JsonFileStatus> status{nullptr};
    return status;
}

std::mutex &parsedFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, ParsedFile> &parsedFiles()
{
    static std::map<QString, ParsedFile> files;
    return files;
}

quint64 &recordFileParses()
{
    static quint64 count = 0;
    return count;
}

const int kMaxRecordFileBytes = 1 << 30;

// The whole content of a regular file; false for anything else (a FIFO
// planted there is not waited on) or when it cannot be read.
bool readRegularFile(const QByteArray &path, QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    const CHIntent::JsonFileStatus status = fileStatus().load();
    bool ok = (status ? status(fd, &st) : ::fstat(fd, &st)) == 0 && S_ISREG(st.st_mode);
    // The size is a first guess only: the file is read to its end.
    bytes.resize(ok && st.st_size > 0 ? static_cast<int>(std::min<off_t>(st.st_size, 1 << 20)) : 4096);
    int used = 0;
    while (ok) {
        if (used == bytes.size()) {
            // No record comes near this; the size stays within QByteArray's.
            if (bytes.size() >= kMaxRecordFileBytes / 2) {
                ok = false;
                break;
            }
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(fd, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        used += static_cast<int>(n);
    }
    ::close(fd);
    bytes.resize(ok ? used : 0);
    return ok;
}

// The document of a record file, parsed again only when its bytes changed;
// false when it is missing, empty or no JSON object (or null). With root,
// the document is copied there; with view, the file's read-only record
// (null when the document converts to none) is shared there instead, made
// once per version of the file.
bool recordFileDocument(const QString &path, Json::Value *root, QSharedPointer<const CHIntent> *view)
{
    const QString realPath = CSystemPath::resolve(path);
    QByteArray bytes;
    const bool read = readRegularFile(realPath.toLocal8Bit(), bytes);
    std::lock_guard<std::mutex> lock(parsedFilesMutex());
    std::map<QString, ParsedFile> &files = parsedFiles();
    if (!read || bytes.isEmpty()) {
        files.erase(realPath);
        return false;
    }
    const auto known = files.find(realPath);
    if (known != files.end() && known->second.bytes == bytes) {
        if (root)
            *root = known->second.root;
        if (view)
            *view = known->second.record(kAnonymousClass);
        return true;
    }
    if (known != files.end())
        files.erase(known);
    ++recordFileParses();
    ParsedFile parsed;
    const QString text = CGlobal::textOfFileBytes(bytes);
    if (text.isEmpty() || !parseJson(text, parsed.root) || !(parsed.root.isObject() || parsed.root.isNull()))
        return false;
    if (root)
        *root = parsed.root;
    if (view)
        *view = parsed.record(kAnonymousClass);
    parsed.bytes = bytes;
    files[realPath] = std::move(parsed);
    return true;
}

} // namespace

void CHIntent::setJsonFileStatusForTests(JsonFileStatus status)
{
    fileStatus().store(status);
}

quint64 CHIntent::jsonFileParses()
{
    std::lock_guard<std::mutex> lock(parsedFilesMutex());
    return recordFileParses();
}

HSharedPtr CHIntent::loadFromJsonFile(const QString &className, bool *ok)
{
    if (ok)
        *ok = false;
    const QString path = jsonFilePath(className);
    Json::Value root;
    if (path.isEmpty() || !recordFileDocument(path, &root, nullptr))
        return HSharedPtr();
    const HSharedPtr record = fromJsonObject(root, kAnonymousClass);
    if (ok)
        *ok = bool(record);
    return record;
}

QSharedPointer<const CHIntent> CHIntent::viewJsonFile(const QString &className)
{
    const QString path = jsonFilePath(className);
    QSharedPointer<const CHIntent> view;
    if (path.isEmpty() || !recordFileDocument(path, nullptr, &view))
        return QSharedPointer<const CHIntent>();
    return view;
}

namespace {

// Inside an update that did not get the records' lock a write would go in
// between another run's load and write: it fails as a record that cannot be
// written does.
bool refusedForTheUpdateLock(const QString &path)
{
    if (!CRecordFileUpdate::refusesRecordWrites())
        return false;
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Error, "common/src/hintent", __LINE__,
                 QStringLiteral("Could not write the file : %1: the records' update lock %2 was not had")
                     .arg(path, CRecordFileUpdate::lockFilePath()),
                 CLogger::NoAudit);
    return true;
}

} // namespace

void CHIntent::writeToJsonFile(const HSharedPtr &record, const QString &className, bool *ok)
{
    if (ok)
        *ok = false;
    const QString path = jsonFilePath(className);
    if (!record || path.isEmpty())
        return;
    if (refusedForTheUpdateLock(path))
        return;
    // The line names the record layer as a whole, not this source file, so
    // it reads the same whichever unit of the layer wrote the record.
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info, "common/src/hintent",
                 __LINE__, QStringLiteral("Writing to Metadata in File: %1").arg(path), CLogger::NoAudit);
    // One file holds key material, so every record file is private to the
    // agent; the helper replaces it atomically, so a reader in another
    // process sees the old record or the new one, never a part. The record
    // directory is the one the start-up clean-up sweeps
    // (removeInterruptedJsonWrites below), so the write holds it.
    const bool written = CGlobal::writeStringToSweptFile(toJson(*record), path, 0600);
    if (ok)
        *ok = written;
}

int CHIntent::removeInterruptedJsonWrites()
{
    return CGlobal::removeInterruptedWrites(QLatin1String(kRecordDirectory), QStringLiteral(".json"));
}

bool CHIntent::removeJsonFile(const QString &className)
{
    const QString path = jsonFilePath(className);
    return !path.isEmpty() && !refusedForTheUpdateLock(path) && CGlobal::removeFile(path);
}
