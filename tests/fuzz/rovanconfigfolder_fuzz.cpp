// The settings folder the image import picks from the entries of an image's
// package folder: each input line one entry ("/" at its end a directory,
// else a file). Whatever the entries: no path when no directory matches
// the folder pattern; otherwise the path of "pevra_cfg.dat" in a directory
// that matches, and no matching directory sorts before it in small
// letters. For ASCII names the pattern is also checked on its own terms.
#include "fuzzsupport.h"

#include "config/importconfigfromrovancommandexecutor.h"
#include "platform/namefilters.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstddef>
#include <cstdint>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

namespace {

const QString kPattern = QStringLiteral("zrpevra-1.0.1-*.linux.x86_64_conf");

bool isAscii(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

bool matchesByHand(const QString &name)
{
    const QString lower = name.toLower();
    const QString prefix = QStringLiteral("zrpevra-1.0.1-");
    const QString suffix = QStringLiteral(".linux.x86_64_conf");
    // "?" in the pattern's own text is none; "." is a plain dot.
    return lower.size() >= prefix.size() + suffix.size() && lower.startsWith(prefix) && lower.endsWith(suffix);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string root = fuzzsupport::TemporaryRoot();
    const QString folder = QStringLiteral("/image/packages");
    const QString real = QString::fromStdString(root) + folder;
    QDir(real).removeRecursively();
    Check(QDir().mkpath(real), "mkpath", Utf8(real));

    QSet<QString> directories;
    for (const QString &line : fuzzsupport::Text(data, size).split(QLatin1Char('\n'))) {
        const bool isDirectory = line.endsWith(QLatin1Char('/'));
        const QString name = isDirectory ? line.chopped(1) : line;
        // What a file system can hold as one entry of this folder.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.toUtf8().size() > 255 ||
            QFileInfo::exists(real + QLatin1Char('/') + name))
            continue;
        if (isDirectory) {
            // Through the whole path: QDir takes a name beginning with ":"
            // for a resource path of its own and would make it in the
            // working directory.
            if (QDir().mkdir(real + QLatin1Char('/') + name))
                directories.insert(name);
        } else {
            QFile file(real + QLatin1Char('/') + name);
            (void)file.open(QIODevice::WriteOnly);
        }
    }

    const CNameFilters pattern(QStringList{kPattern});
    QStringList matching;
    for (const QString &name : directories) {
        if (isAscii(name))
            Check(pattern.matches(name) == matchesByHand(name), "the pattern as written", Utf8(name));
        if (pattern.matches(name))
            matching << name;
    }

    const QString path = CImportConfigFromROVANCommandExecutor::findSettingsFile(folder);
    if (matching.isEmpty()) {
        Check(path.isEmpty(), "no matching directory, no path", Utf8(path));
        return 0;
    }
    const QString head = folder + QLatin1Char('/');
    const QString tail = QStringLiteral("/pevra_cfg.dat");
    Check(path.startsWith(head) && path.endsWith(tail), "the file in a folder of the package folder", Utf8(path));
    const QString chosen = path.mid(head.size(), path.size() - head.size() - tail.size());
    Check(matching.contains(chosen), "a matching directory is chosen", Utf8(chosen));
    for (const QString &name : matching)
        Check(!(name.toLower() < chosen.toLower()), "none sorts before the chosen one", Utf8(name));
    return 0;
}
