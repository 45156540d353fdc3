// The update manager's baseline database of a service-pack image, read for
// the self-discovery components. Each input is the database file. Checks
// that the query answers 0 or 1, that on 0 every name it gives is a
// package file of the component directory, and that no descriptor is left
// on the database afterwards.
#include "fuzzsupport.h"

#include "staging/baselinecomponentsquery.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

const char *const kDirectoryFiles[] = {"a.rpm", "b.scexe", "c.rpm", "e.rpm", "f.zip"};

bool descriptorOn(const QString &path)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(descriptors.filePath(entry)).startsWith(path))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::QuietStandardOutput();
    static const QString root = QString::fromStdString(fuzzsupport::TemporaryRoot());
    static const QString components = [] {
        const QString directory = root + QStringLiteral("/packages");
        QDir().mkpath(directory);
        for (const char *name : kDirectoryFiles)
            QFile(directory + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
        return directory;
    }();
    const QString database = root + QStringLiteral("/BaselineDB.pdb");
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(database + QLatin1String(suffix));
    fuzzsupport::WriteFile("BaselineDB.pdb", data, size);

    QStringList found;
    const int answer = CBaselineComponentsQuery::run(found, database, components);
    fuzzsupport::Check(answer == 0 || answer == 1, "answer 0 or 1");
    if (answer == 0) {
        const QStringList packages{QStringLiteral("a.rpm"), QStringLiteral("b.scexe"), QStringLiteral("c.rpm"),
                                   QStringLiteral("e.rpm")};
        for (const QString &name : found)
            fuzzsupport::Check(packages.contains(name), "only packages of the directory", fuzzsupport::Utf8(name));
    }
    fuzzsupport::Check(!descriptorOn(database), "nothing left open on the database");
    return 0;
}
