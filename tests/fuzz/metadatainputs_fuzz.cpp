// What reaches the metadata interface from outside: an initial-values file
// (read whole into a namespace object) and a StagingDirectory the controller
// may have set. Input: the staging directory on the first line, the file
// after it. A file is taken whole or not at all and what was taken writes
// back as JSON with the same members; a staging directory counts as found
// only as an existing absolute clean path that is not reserved, and the
// check creates nothing outside the root and never marks a refused path
// valid.
#include "fuzzsupport.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"
#include "platform/systempath.h"
#include "state/pevradata.h"
#include "state/zrtoolsns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

// The data service out of reach: every write answers 1, nothing is sent.
class UnreachableDataService : public CNORVAInterface
{
public:
    UnreachableDataService() : CNORVAInterface(nullptr, false, false) {}
    int setString(const QString &, const QString &, const QString &, std::optional<QString> &) override { return 1; }
    int setBool(const QString &, const QString &, bool, std::optional<QString> &) override { return 1; }
};

const QString &realRoot()
{
    static const QString root = [] {
        const QString made = QString::fromStdString(fuzzsupport::TemporaryRoot());
        fuzzsupport::Check(QDir().mkpath(made + QStringLiteral("/opt/pevra/vital")), "vital directory");
        return made;
    }();
    return root;
}

void writeReal(const QString &path, const QByteArray &content)
{
    QFile file(path);
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write", fuzzsupport::Utf8(path));
    file.write(content);
}

QSet<QString> memberSet(const CHIntent &record)
{
    const QStringList names = record.getMemberNames();
    return QSet<QString>(names.begin(), names.end());
}

bool reserved(const QString &path)
{
    static const QStringList names = {"/", "/opt/pevra", "/opt/pevra/bin", "/opt/pevra/data", "/opt/pevra/vital",
                                      "/opt/pevra/tmp"};
    return names.contains(path);
}

void checkInitialValues(CPEVRAMetadataInterface &metadata, const QByteArray &file)
{
    writeReal(realRoot() + QStringLiteral("/initial.json"), file);
    CZRToolsNS ns;
    ns.setString("Before", "kept");
    const int result = metadata.readInitialValues(QStringLiteral("/initial.json"), ns);
    fuzzsupport::Check(result == 0 || result == 1, "result");
    if (result != 0) {
        fuzzsupport::Check(ns.getMemberNames() == QStringList({"Before"}), "a refused file leaves the object as it was");
        return;
    }
    const HSharedPtr back = CHIntent::fromJsonString(CHIntent::toJson(ns));
    fuzzsupport::Check(back != nullptr, "what was taken writes back as JSON");
    fuzzsupport::Check(memberSet(*back) == memberSet(ns), "with the same members");
}

void checkStagingDirectory(CPEVRAMetadataInterface &metadata, const QString &path)
{
    CPEVRAData record;
    record.setString("StagingDirectory", path);
    writeReal(realRoot() + QStringLiteral("/opt/pevra/vital/CPEVRAData.json"), CHIntent::toJson(record).toUtf8());

    QString out;
    if (metadata.getStagingDirectory(out)) {
        fuzzsupport::Check(out == path, "found as given", fuzzsupport::Utf8(path));
        fuzzsupport::Check(QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path, "absolute and clean",
                           fuzzsupport::Utf8(path));
        fuzzsupport::Check(!reserved(path), "not reserved", fuzzsupport::Utf8(path));
        fuzzsupport::Check(QFileInfo(CSystemPath::resolve(path)).isDir(), "an existing directory");
    }

    metadata.validateStagingDirectory();
    const HSharedPtr after = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"));
    fuzzsupport::Check(after != nullptr, "the record stays readable");
    if (after->getBoolValue("IsStagingPathValid")) {
        fuzzsupport::Check(QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && !reserved(path) &&
                               !path.contains(QLatin1Char('\\')),
                           "only a usable path is valid", fuzzsupport::Utf8(path));
        fuzzsupport::Check(QFileInfo(realRoot() + path).isDir(), "and it exists below the root",
                           fuzzsupport::Utf8(path));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    realRoot();
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int newline = input.indexOf('\n');
    const QString path = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QByteArray file = newline < 0 ? QByteArray() : input.mid(newline + 1);

    UnreachableDataService dataService;
    CJsonInterface store(false, nullptr);
    CPEVRAMetadataInterface metadata(&dataService, &store, false);
    checkInitialValues(metadata, file);
    // A NUL names no file; the record model keeps text up to it.
    if (!path.contains(QChar(0)))
        checkStagingDirectory(metadata, path);
    return 0;
}
