#pragma once
// Reading the parameter entries of a command's records, a canonical form of
// a record's JSON, and a scoped working directory for the command object
// and parser tests.
#include "hintent/hintent.h"
#include "platform/global.h"
#include "runflag.h"
#include "state/command.h"

#include <QDir>
#include <QString>

#include <json/json.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace commandtest {

struct Parameter
{
    QString name;
    QString value;
    int index;
    bool operator==(const Parameter &o) const { return name == o.name && value == o.value && index == o.index; }
};

inline void PrintTo(const Parameter &p, std::ostream *os)
{
    *os << "{" << p.name.toStdString() << ", \"" << p.value.toStdString() << "\", " << p.index << "}";
}

// The entries of the list "parameter" of a parameter record, in order.
inline std::vector<Parameter> parametersOf(const HSharedPtr &parameterRecord)
{
    std::vector<Parameter> entries;
    if (!parameterRecord)
        return entries;
    for (const HSharedPtr &entry : parameterRecord->getHIntentList(QStringLiteral("parameter"))) {
        entries.push_back({entry->getString(QStringLiteral("parameter_name")),
                           entry->getString(QStringLiteral("parameter_value")),
                           entry->getInt(QStringLiteral("parameter_index"))});
    }
    return entries;
}

// The entries that reached the command record.
inline std::vector<Parameter> recordedParametersOf(const HSharedPtr &commandRecord)
{
    if (!commandRecord)
        return {};
    return parametersOf(commandRecord->getHIntent(QStringLiteral("parameters")));
}

// JSON text with members sorted and no white space, so two documents that
// differ only in member order compare equal; empty for text that is no JSON.
inline std::string canonicalJson(const std::string &text)
{
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream input(text);
    if (!Json::parseFromStream(reader, input, &root, &errors))
        return std::string();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

inline std::string recordJson(const HSharedPtr &record)
{
    return record ? canonicalJson(CHIntent::toJson(*record).toStdString()) : std::string();
}

// The process's working directory for the object's lifetime.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString &path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingDirectory() { QDir::setCurrent(m_old); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    QString m_old;
};

} // namespace commandtest
