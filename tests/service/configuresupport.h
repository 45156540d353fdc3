#pragma once
// The configure executor over stand-ins: a data service that hands out a
// task list and journals each write of it, a BLOB store served from a map
// through the executor's BLOB-command seam, signing keys made with the
// machine's gpg, and configure scripts as zips whose __main__.py logs its
// task and argument and ends with a chosen exit status.
#include "gpghomeremoval.h"
#include "logentries.h"
#include "standinpath.h"
#include "zipbuilder.h"

#include "config/configurecommandexecutor.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace configuretest {

typedef std::vector<std::string> Journal;

// A task record as the manager writes it.
inline HSharedPtr task(const QString &type, int order, const QString &programName,
                       const QString &state = QStringLiteral("Pending"))
{
    HSharedPtr baseline(new CHIntent());
    baseline->setString(QStringLiteral("Type"), type);
    baseline->setInt(QStringLiteral("Order"), order);
    baseline->setString(QStringLiteral("ProgramName"), programName);
    HSharedPtr results(new CHIntent());
    results->setString(QStringLiteral("TaskState"), state);
    results->setString(QStringLiteral("MessageID"), QStringLiteral("Earlier"));
    HSharedPtr properties(new CHIntent());
    properties->setHIntentValue(QStringLiteral("BaselineSettings"), baseline);
    properties->setHIntentValue(QStringLiteral("TaskResults"), results);
    HSharedPtr record(new CHIntent());
    record->setHIntentValue(QStringLiteral("Properties"), properties);
    return record;
}

// "State/MessageID" of each task, blank-separated; "-" for a task without
// results.
inline std::string states(const HIntentList &tasks)
{
    QStringList parts;
    for (const HSharedPtr &t : tasks) {
        const HSharedPtr properties = t ? t->getHIntent(QStringLiteral("Properties")) : HSharedPtr();
        const HSharedPtr results = properties ? properties->getHIntent(QStringLiteral("TaskResults")) : HSharedPtr();
        parts << (results ? results->getString(QStringLiteral("TaskState")) + QLatin1Char('/') +
                                results->getString(QStringLiteral("MessageID"))
                          : QStringLiteral("-"));
    }
    return parts.join(QLatin1Char(' ')).toStdString();
}

// Journals "read <ns>", "write <ns> <states>" and "sync <index>".
class TaskDataService : public CNORVAInterface
{
public:
    explicit TaskDataService(Journal &journal) : CNORVAInterface(nullptr, false, false), m_journal(journal) {}

    HIntentList getHIntentList(const QString &key, const QString &member, std::optional<QString> &) override
    {
        m_journal.push_back(("read " + key + "." + member).toStdString());
        HIntentList copies;
        for (const HSharedPtr &t : tasks)
            copies << HSharedPtr(t->clone());
        return copies;
    }
    int setHIntentList(const QString &key, const QString &member, const HIntentList &value,
                       std::optional<QString> &) override
    {
        m_journal.push_back(("write " + key + "." + member + " ").toStdString() + states(value));
        written = value;
        return 0;
    }
    int syncTaskSettingsToQN(int index) override
    {
        m_journal.push_back("sync " + std::to_string(index));
        return 0;
    }

    HIntentList tasks;
    HIntentList written;

private:
    Journal &m_journal;
};

// The executor with its BLOB commands answered from blobs (namespace
// "tmp" only) and journalled as "blob <command line>".
class TestExecutor : public CConfigureCommandExecutor
{
public:
    TestExecutor(const HIntentList &parameters, CPEVRAMetadataInterface *metadata, CNORVAInterface *dataService,
                 bool quessa, bool serverSettings, Journal &journal)
        : CConfigureCommandExecutor(false, false, parameters, metadata, dataService, nullptr, quessa, serverSettings),
          m_journal(journal)
    {
    }

    QMap<QString, QByteArray> blobs;

protected:
    int runBlobCommand(const QString &arguments, QByteArray &response) override
    {
        m_journal.push_back(("blob " + arguments).toStdString());
        const QStringList words = arguments.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QLatin1String("--list")) {
            if (words[2] != QLatin1String("tmp"))
                return 1;
            for (const QString &key : blobs.keys())
                response += key.toUtf8() + '\n';
            return 0;
        }
        if (words.size() == 7 && words[0] == QLatin1String("--read") && blobs.contains(words[2])) {
            QFile file(CSystemPath::resolve(words[6]));
            return file.open(QIODevice::WriteOnly) && file.write(blobs[words[2]]) == blobs[words[2]].size() ? 0 : 1;
        }
        return 1;
    }

private:
    Journal &m_journal;
};

inline HSharedPtr parameter(const QString &name, const QString &value)
{
    HSharedPtr record(new CHIntent());
    record->setString(QStringLiteral("parameter_name"), name);
    record->setString(QStringLiteral("parameter_value"), value);
    return record;
}

// Runs the machine's gpg on a home of the test's; its exit status, -1 when
// it did not run.
inline int gpg(const QString &home, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("gpg"), QStringList{QStringLiteral("--homedir"), home, QStringLiteral("--batch"),
                                                     QStringLiteral("--yes"), QStringLiteral("--pinentry-mode"),
                                                     QStringLiteral("loopback"), QStringLiteral("--passphrase"),
                                                     QString()} +
                                             arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

// A signing key of its own home: its public key in armour and detached
// signatures made with it. The home's agent is ended with the object.
class SigningKey
{
public:
    explicit SigningKey(const QString &user)
    {
        m_home = m_directory.path() + QStringLiteral("/g");
        QDir().mkpath(m_home);
        QFile::setPermissions(m_home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_ok = gpg(m_home, {QStringLiteral("--quick-gen-key"), user + QStringLiteral(" <signer@example.invalid>"),
                            QStringLiteral("ed25519"), QStringLiteral("sign"), QStringLiteral("never")}) == 0 &&
               gpg(m_home, {QStringLiteral("--armor"), QStringLiteral("--export")}, &m_publicKey) == 0 &&
               !m_publicKey.isEmpty();
    }
    ~SigningKey()
    {
        QProcess::execute(QStringLiteral("gpgconf"),
                          {QStringLiteral("--homedir"), m_home, QStringLiteral("--kill"), QStringLiteral("all")});
        testsupport::removeOnceTheAgentHasGone(m_directory);
    }
    bool ok() const { return m_ok; }
    const QString &home() const { return m_home; }
    const QByteArray &publicKey() const { return m_publicKey; }
    // The detached signature of content, empty when gpg failed.
    QByteArray sign(const QByteArray &content) const
    {
        const QString in = m_directory.path() + QStringLiteral("/in");
        const QString out = m_directory.path() + QStringLiteral("/in.sig");
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QByteArray();
        file.close();
        QFile::remove(out);
        if (gpg(m_home, {QStringLiteral("--detach-sign"), QStringLiteral("-o"), out, in}) != 0)
            return QByteArray();
        QFile signature(out);
        return signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_directory;
    QString m_home;
    QByteArray m_publicKey;
    bool m_ok = false;
};

// A configure script: a zip whose __main__.py appends "<label> <argv[0]>"
// to logPath (a real path) and exits with exitCodes[n], n the number of
// its own earlier runs there (the last code once they run out).
inline QByteArray script(const QString &logPath, const QString &label, const std::vector<int> &exitCodes)
{
    QByteArray codes;
    for (int code : exitCodes)
        codes += QByteArray::number(code) + ',';
    const QByteArray main = "import os, sys\n"
                            "log_path = '" + logPath.toUtf8() + "'\n"
                            "label = '" + label.toUtf8() + "'\n"
                            "codes = [" + codes + "]\n"
                            "runs = 0\n"
                            "if os.path.exists(log_path):\n"
                            "    runs = sum(1 for line in open(log_path) if line.split(' ')[0] == label)\n"
                            "with open(log_path, 'a') as log:\n"
                            "    log.write(label + ' ' + sys.argv[0] + '\\n')\n"
                            "sys.exit(codes[min(runs, len(codes) - 1)])\n";
    QTemporaryDir directory;
    const QString path = directory.path() + QStringLiteral("/script.zip");
    if (!testsupport::ZipBuilder().file("__main__.py", main).write(path))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A temporary root with the main log, and python and the other host
// stand-ins first on PATH.
class ConfigureTest : public testsupport::MainLogTest
{
protected:

    std::unique_ptr<TestExecutor> executor(const HIntentList &parameters, bool serverSettings = false,
                                           bool quessa = true)
    {
        return std::unique_ptr<TestExecutor>(
            new TestExecutor(parameters, &metadata, &dataService, quessa, serverSettings, journal));
    }
    // A file under the root from a system path, its folders made.
    void plant(const QString &systemPath, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(root.real(systemPath)).absolutePath());
        QFile file(root.real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    QByteArray real(const QString &systemPath) const { return testsupport::readAll(root.real(systemPath)); }
    // Journal entries that start with prefix.
    std::vector<std::string> journalOf(const std::string &prefix) const
    {
        std::vector<std::string> picked;
        for (const std::string &entry : journal)
            if (entry.rfind(prefix, 0) == 0)
                picked.push_back(entry);
        return picked;
    }

    Journal journal;
    TaskDataService dataService{journal};
    CPEVRAMetadataInterface metadata{&dataService, nullptr, false};
    hosttools::StandInsOnPath standIns;
};

} // namespace configuretest
