#pragma once
// The stand-in for the update manager's log-gathering script,
// sim/bin/gatherlogs.sh, laid into a test's directories and told what to do
// through its files under the test root; what it was called with comes
// back from its journal there.
//
//   gatherlogsstandin::install(root.real("/opt/pevra/bin"));
//   gatherlogsstandin::set(root.path(), "mode", "exit1");
//   ... gather ...; gatherlogsstandin::calls(root.path())
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

namespace gatherlogsstandin {

// The script, executable, at directory/gatherlogs.sh (a real path).
inline bool install(const QString &directory)
{
    const QString target = directory + QStringLiteral("/gatherlogs.sh");
    QDir().mkpath(directory);
    QFile::remove(target);
    return QFile::copy(QStringLiteral(PEVRA_SOURCE_DIR "/sim/bin/gatherlogs.sh"), target)
           && QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

inline QString stateFile(const QString &root, const QString &name)
{
    return root + QStringLiteral("/sim/gatherlogs/") + name;
}

// One of its settings ("mode", "host", "payload"), as the file's content.
inline bool set(const QString &root, const QString &name, const QByteArray &content)
{
    QDir().mkpath(root + QStringLiteral("/sim/gatherlogs"));
    QFile file(stateFile(root, name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

struct Call
{
    QString workingDirectory;
    QStringList arguments;
};

inline std::vector<Call> calls(const QString &root)
{
    std::vector<Call> out;
    QFile file(stateFile(root, QStringLiteral("journal")));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("call"))
            out.push_back(Call());
        else if (!out.empty() && line.startsWith(QLatin1String("cwd=")))
            out.back().workingDirectory = line.mid(4);
        else if (!out.empty() && line.startsWith(QLatin1String("arg=")))
            out.back().arguments << line.mid(4);
    }
    return out;
}

} // namespace gatherlogsstandin
