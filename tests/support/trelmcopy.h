#pragma once
// A staged copy of the update manager for the tests, run by the stand-in
// sim/bin/trelm: the manager program in "x64" (a wrapper that starts the
// stand-in under the program's own name), the build file that tells the
// layout, the other files of the layout's file list (empty, but for the
// log-gathering stand-in sim/bin/gatherlogs.sh) and "x64/rest/".
// Also what the stand-in is told (its scenario under the test root) and what
// it recorded (its journal, kept outside the root).
//
//   trelmcopy::layOut(root.real("/stage"), trelmcopy::Copy{});        // new layout
//   trelmcopy::writeScenario(root.path(), R"({"version": "7.3.2"})");
//   trelmcopy::Journal journal;                                        // PEVRA_TRELM_JOURNAL
//   ... run ...; journal.entries()
#include "scopedenvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace trelmcopy {

enum class Layout { New, Old };

struct Copy
{
    Layout layout = Layout::New;
    // Build files in the staging directory; when not given,
    // "trelm810_b1.txt" for the new layout and none for the old one.
    std::optional<QStringList> buildFiles;
    // Without the manager program (its version cannot be read).
    bool withProgram = true;
    // Names of the file list left out of the copy.
    QStringList leaveOut;
};

inline QString programName(Layout layout)
{
    return layout == Layout::New ? QStringLiteral("trelm_bin_x64") : QStringLiteral("zrtrelm_bin_x64");
}

// The layout's file list, each with the folder of the copy it lies in.
inline std::vector<std::pair<QString, QString>> listedFiles(Layout layout)
{
    const bool isNew = layout == Layout::New;
    std::vector<std::pair<QString, QString>> files = {
        {QStringLiteral("x64"), QStringLiteral("zroncfg")},
        {QStringLiteral("x64"), QStringLiteral("libzroncfg64.so")},
        {QStringLiteral("x64"), isNew ? QStringLiteral("trelm_service_x64") : QStringLiteral("zrtrelm_service_x64")},
        {QStringLiteral("x64"), QStringLiteral("gatherlogs.sh")},
    };
    if (isNew) {
        files.push_back({QStringLiteral("x64/rest"), QStringLiteral("zolrest")});
        files.push_back({QStringLiteral("x64/rest"), QStringLiteral("zolrest_kivo.so")});
        files.push_back({QStringLiteral("x64/rest"), QStringLiteral("redfish.conf")});
    }
    return files;
}

inline bool writeFile(const QString &path, const QByteArray &content,
                      QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

// The program of the copy: runs the stand-in with the distribution's
// interpreter, under the program's own name.
inline QByteArray wrapperScript(Layout layout)
{
    return QByteArray("#!/bin/sh\n# The update manager of a test's staged copy: the stand-in in sim/bin.\n"
                      "PEVRA_TRELM_PROGRAM=")
        + programName(layout).toLatin1() + " exec /usr/bin/python3 -B '" PEVRA_SOURCE_DIR "/sim/bin/trelm' \"$@\"\n";
}

// The copy's log-gathering script: the stand-in sim/bin/gatherlogs.sh.
inline QByteArray logScript()
{
    QFile script(QStringLiteral(PEVRA_SOURCE_DIR "/sim/bin/gatherlogs.sh"));
    return script.open(QIODevice::ReadOnly) ? script.readAll() : QByteArray();
}

// Lays the copy out in stagingDirectory (a real path); false when a file
// could not be written.
inline bool layOut(const QString &stagingDirectory, const Copy &copy)
{
    bool ok = QDir().mkpath(stagingDirectory + QStringLiteral("/x64/rest"));
    QStringList buildFiles;
    if (copy.buildFiles)
        buildFiles = *copy.buildFiles;
    else if (copy.layout == Layout::New)
        buildFiles << QStringLiteral("trelm810_b1.txt");
    for (const QString &name : buildFiles)
        ok = writeFile(stagingDirectory + QLatin1Char('/') + name, QByteArray()) && ok;
    if (copy.withProgram) {
        ok = writeFile(stagingDirectory + QStringLiteral("/x64/") + programName(copy.layout), wrapperScript(copy.layout),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
             && ok;
    }
    for (const auto &file : listedFiles(copy.layout)) {
        if (copy.leaveOut.contains(file.second))
            continue;
        const QString path = stagingDirectory + QLatin1Char('/') + file.first + QLatin1Char('/') + file.second;
        if (file.second == QLatin1String("gatherlogs.sh"))
            ok = writeFile(path, logScript(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) && ok;
        else
            ok = writeFile(path, QByteArray()) && ok;
    }
    return ok;
}

// "$root/sim/trelm/scenario.json" (root a real path).
inline bool writeScenario(const QString &root, const QByteArray &json)
{
    return writeFile(root + QStringLiteral("/sim/trelm/scenario.json"), json);
}

// The stand-in's journal for the object's lifetime, in a directory of its
// own outside any test root.
class Journal
{
public:
    Journal() : m_variable("PEVRA_TRELM_JOURNAL", path().toLocal8Bit().constData()) {}

    QString path() const { return m_directory.path() + QStringLiteral("/journal.jsonl"); }

    std::vector<QJsonObject> entries() const
    {
        std::vector<QJsonObject> out;
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                out.push_back(QJsonDocument::fromJson(line).object());
        }
        return out;
    }

private:
    QTemporaryDir m_directory;
    testsupport::ScopedEnvironment m_variable;
};

} // namespace trelmcopy
