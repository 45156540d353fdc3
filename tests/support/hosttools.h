#pragma once
// The host-tool stand-ins of sim/bin (esxcli, lspci, mount, umount) for the
// tests: put first on PATH for the object's lifetime, told how to answer
// through their state files under the test root, and asked what they were
// run with (each call is one line of "$PEVRA_ROOT/sim/calls.jsonl").

#include "scopedenvironment.h"
#include "standinpath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

namespace hosttools {

struct ToolCall
{
    QString tool;
    QStringList args;
};

// Writes "$root/sim/<tool>/<name>", creating its folders.
inline bool writeToolState(const QString &root, const QString &tool, const QString &name, const QByteArray &content)
{
    const QString path = root + QStringLiteral("/sim/") + tool + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Makes the tool fail with this exit status.
inline bool forceToolStatus(const QString &root, const QString &tool, int status)
{
    return writeToolState(root, tool, QStringLiteral("status"), QByteArray::number(status));
}

inline QByteArray fixture(const QString &relativePath)
{
    QFile file(QStringLiteral(PEVRA_SOURCE_DIR "/sim/fixtures/") + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::vector<ToolCall> toolCalls(const QString &root)
{
    std::vector<ToolCall> calls;
    QFile file(root + QStringLiteral("/sim/calls.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        ToolCall entry;
        entry.tool = call.value(QStringLiteral("tool")).toString();
        for (const QJsonValue &arg : call.value(QStringLiteral("args")).toArray())
            entry.args << arg.toString();
        calls.push_back(entry);
    }
    return calls;
}

} // namespace hosttools
