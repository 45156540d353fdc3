#pragma once
// The data files the build lays out beside bin/, put in a test root's
// "/opt/pevra/data" as they are installed, and the simulated controller's
// answers as Qt JSON for comparing documents.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace adapterdata {

inline QString buildDataDirectory()
{
    return QStringLiteral(PEVRA_BINARY_DIR "/data");
}

// Copies every file of the build's data/ into realRoot + "/opt/pevra/data";
// false when there was none or a copy failed.
inline bool installDataFiles(const QString &realRoot)
{
    const QString target = realRoot + QStringLiteral("/opt/pevra/data");
    if (!QDir().mkpath(target))
        return false;
    const QStringList names = QDir(buildDataDirectory()).entryList(QDir::Files);
    for (const QString &name : names) {
        QFile::remove(target + QLatin1Char('/') + name);
        if (!QFile::copy(buildDataDirectory() + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
            return false;
    }
    return !names.isEmpty();
}

// A data file of the source tree's data/ as a JSON object.
inline QJsonObject sourceDocument(const QString &name)
{
    QFile file(QStringLiteral(PEVRA_SOURCE_DIR "/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QJsonObject toQt(const rapidjson::Value &value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return QJsonDocument::fromJson(QByteArray(buffer.GetString(), static_cast<int>(buffer.GetSize()))).object();
}

inline QJsonObject parsed(const std::string &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

} // namespace adapterdata
