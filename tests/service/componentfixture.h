#pragma once
// A temporary root for the install engine's component runs: the esxcli
// stand-in first on PATH with a host version, a staging directory
// "/stage", archives built in the test, and firmware packages and
// Execute_Component entries that are POSIX sh scripts recording each run
// (argv and working directory) in "$PEVRA_ROOT/sim/runs.log", appending a
// text to the component update log and exiting with a chosen code.
#include "hosttools.h"
#include "logentries.h"
#include "zipbuilder.h"

#include "engine/install.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

inline bool hasEntry(const std::vector<std::string> &entries, const std::string &entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The bytes of an archive, for an archive inside another.
inline QByteArray zipBytes(const ZipBuilder &zip)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("a.zip"));
    return zip.write(path) ? readAll(path) : QByteArray();
}

// A zip the esxcli stand-in accepts as a depot.
inline ZipBuilder bundleZip()
{
    return ZipBuilder().file("metadata.zip", "metadata").file("index.xml", "<vendorList/>");
}

inline ZipBuilder zipHolding(const QByteArray &name, const ZipBuilder &inner)
{
    return ZipBuilder().file(name, zipBytes(inner));
}

// One run of a recording script.
struct ScriptRun
{
    QString tag;
    QString workingDirectory;
    QStringList args;
};

class ComponentRoot : public MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        root.makeDirectory(kStaging);
        setHostVersion("7.0.3");
    }

    // --- the esxcli stand-in ----------------------------------------------------------
    void setHostVersion(const char *version)
    {
        m_state.insert(QStringLiteral("version"), QJsonObject{{QStringLiteral("Version"), QString::fromUtf8(version)}});
        saveState();
    }
    // What "esxcli system version get" prints instead of its report.
    void setVersionReport(const char *report)
    {
        m_state.insert(QStringLiteral("reports"),
                       QJsonObject{{QStringLiteral("system version get"), QString::fromUtf8(report)}});
        saveState();
    }
    void setInstalledComponents(const QJsonArray &components)
    {
        m_state.insert(QStringLiteral("components"), components);
        saveState();
    }
    // The answers of "apply" (both install commands) or "list" (the depot
    // check) for one payload, in the order of the calls.
    void answer(const QString &payload, const char *command, const QJsonArray &answers)
    {
        QJsonObject payloads = m_state.value(QStringLiteral("payloads")).toObject();
        QJsonObject forPayload = payloads.value(payload).toObject();
        forPayload.insert(QString::fromUtf8(command), answers);
        payloads.insert(payload, forPayload);
        m_state.insert(QStringLiteral("payloads"), payloads);
        saveState();
    }
    static QJsonObject console(const QString &output, int status = 0)
    {
        return QJsonObject{{QStringLiteral("output"), output}, {QStringLiteral("status"), status}};
    }
    // esxcli's calls but the host-version queries, as argument lists.
    std::vector<QStringList> esxcliCalls() const
    {
        std::vector<QStringList> calls;
        for (const hosttools::ToolCall &call : hosttools::toolCalls(root.path())) {
            if (call.tool == QLatin1String("esxcli") && call.args.value(0) != QLatin1String("system"))
                calls.push_back(call.args);
        }
        return calls;
    }
    // The calls whose words begin with these.
    std::vector<QStringList> esxcliCallsStarting(const QStringList &words) const
    {
        std::vector<QStringList> found;
        for (const QStringList &call : esxcliCalls()) {
            if (call.mid(0, words.size()) == words)
                found.push_back(call);
        }
        return found;
    }

    // --- files --------------------------------------------------------------------------
    QString real(const QString &systemPath) const { return root.real(systemPath); }
    bool exists(const QString &systemPath) const { return QFileInfo::exists(real(systemPath)); }
    QByteArray content(const QString &systemPath) const { return readAll(real(systemPath)); }
    void writeFile(const QString &systemPath, const QByteArray &bytes, QFile::Permissions permissions = QFile::Permissions())
    {
        QDir().mkpath(QFileInfo(real(systemPath)).absolutePath());
        QFile file(real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << systemPath.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        if (permissions)
            ASSERT_TRUE(QFile::setPermissions(real(systemPath), permissions));
    }
    void writeArchive(const QString &systemPath, const ZipBuilder &zip)
    {
        QDir().mkpath(QFileInfo(real(systemPath)).absolutePath());
        ASSERT_TRUE(zip.write(real(systemPath))) << systemPath.toStdString();
    }
    // Every entry below a system path, relative to it, folders with "/".
    QStringList tree(const QString &systemPath) const
    {
        QStringList found;
        collect(real(systemPath), QString(), found);
        found.sort();
        return found;
    }

    // --- recording scripts --------------------------------------------------------------
    // Exits with the codes in turn, the last one for every later run.
    static QByteArray recordingScript(const QByteArray &tag, const std::vector<int> &exitCodes,
                                      const QByteArray &componentLogText = QByteArray())
    {
        QByteArray codes;
        for (int code : exitCodes)
            codes += QByteArray::number(code) + ' ';
        return "#!/bin/sh\n"
               "runs=\"$PEVRA_ROOT/sim/runs.log\"\n"
               "n=0\n"
               "[ -f \"$runs\" ] && n=$(grep -c '^run "
               + tag + "$' \"$runs\")\n"
                       "{ echo 'run "
               + tag
               + "'; echo \"cwd $(pwd)\"; for a in \"$@\"; do echo \"arg $a\"; done; } >> \"$runs\"\n"
                 "printf '%s' '"
               + componentLogText
               + "' >> \"$PEVRA_ROOT/var/jzv/Component.log\"\n"
                 "echo 'console output of "
               + tag
               + "'\n"
                 "code=0; i=0\n"
                 "for c in "
               + codes
               + "; do [ $i -le $n ] && code=$c; i=$((i+1)); done\n"
                 "exit $code\n";
    }
    std::vector<ScriptRun> scriptRuns() const
    {
        std::vector<ScriptRun> runs;
        const QByteArray text = readAll(real(QStringLiteral("/sim/runs.log")));
        for (const QByteArray &line : text.split('\n')) {
            const QString value = QString::fromUtf8(line.mid(4));
            if (line.startsWith("run ")) {
                runs.push_back({value, QString(), QStringList()});
            } else if (!runs.empty() && line.startsWith("cwd ")) {
                runs.back().workingDirectory = value;
            } else if (!runs.empty() && line.startsWith("arg ")) {
                runs.back().args << value;
            }
        }
        return runs;
    }

    const QString kStaging = QStringLiteral("/stage");
    CInstall install;

private:
    void saveState()
    {
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("esxcli"), QStringLiteral("state.json"),
                                              QJsonDocument(m_state).toJson()));
    }
    static void collect(const QString &directory, const QString &prefix, QStringList &found)
    {
        for (const QFileInfo &entry :
             QDir(directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink()) {
                found << prefix + entry.fileName() + QLatin1Char('/');
                collect(entry.filePath(), prefix + entry.fileName() + QLatin1Char('/'), found);
            } else {
                found << prefix + entry.fileName();
            }
        }
    }

    hosttools::StandInsOnPath m_standIns;
    QJsonObject m_state;
};

// esxcli's console output of an install: a result section.
inline QString installResult(const char *message, bool rebootRequired)
{
    return QStringLiteral("Installation Result\n   Message: %1\n   Reboot Required: %2\n   Components Installed: X\n")
        .arg(QString::fromUtf8(message), rebootRequired ? QStringLiteral("true") : QStringLiteral("false"));
}
inline const QString kSucceeded = installResult("Operation finished successfully.", false);
inline const QString kRebootRequired = installResult("The update completed successfully, but the system needs to be "
                                                     "rebooted for the changes to be effective.",
                                                     true);
inline const QString kUntrustedSigner =
    QStringLiteral("[InstallationError]\n Could not find a trusted signer: self signed certificate\n"
                   " Please refer to the log file for more details.\n");
inline const QString kAcceptanceLevel =
    QStringLiteral("[DependencyError]\n VIB Pakto_bootbank_x's acceptance level is community, which is not compliant "
                   "with the ImageProfile acceptance level partner\n To change the host acceptance level, use the "
                   "'esxcli software acceptance set' command.\n Please refer to the log file for more details.\n");
inline const QString kUnknownFailure = QStringLiteral("[InstallationError]\n Something else went wrong.\n");

} // namespace testsupport
