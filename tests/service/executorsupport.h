#pragma once
// Stand-ins for the data service behind the command executors: a data
// service and a metadata interface that write the local records through the
// real settings store, answer the data-service part as the test says, and
// journal every call the executors make of them in one ordered list. An
// executor of no command of its own serves the base's operations.
#include "settingsstore_fixture.h"

#include "commands/commandexecutor.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"

#include <QMap>

#include <algorithm>

#include <string>
#include <vector>

namespace executortest {

typedef std::vector<std::string> Journal;

// A record list as the journal shows it: the MessageID of each record, with
// its MessageArgs in brackets, "" for an empty MessageID.
inline std::string describeMessages(const HIntentList &records)
{
    QStringList parts;
    for (const HSharedPtr &record : records) {
        if (!record) {
            parts << QStringLiteral("null");
            continue;
        }
        QString part = record->getStringValue(QStringLiteral("MessageID"));
        if (part.isEmpty())
            part = QStringLiteral("\"\"");
        if (record->hasMember(QStringLiteral("MessageArgs")))
            part += QLatin1Char('[') + record->getStringListValue(QStringLiteral("MessageArgs")).join(QLatin1Char('|')) +
                    QLatin1Char(']');
        parts << part;
    }
    return parts.join(QLatin1Char(' ')).toStdString();
}

// Journals "clear", "set <key>.<member>=<value>" and "list <key>.<member>=..."
// and answers each write with remoteResult.
class RecordingDataService : public CNORVAInterface
{
public:
    explicit RecordingDataService(Journal &journal, CNORVAAdapter *adapter = nullptr)
        : CNORVAInterface(adapter, false, false), m_journal(journal)
    {
    }

    int clearAdditionalMessageIDs(bool alsoQN) override
    {
        m_journal.push_back(alsoQN ? "clear with manager" : "clear");
        return clearResult;
    }
    int setString(const QString &key, const QString &member, const QString &value, std::optional<QString> &) override
    {
        m_journal.push_back(("set " + key + '.' + member + '=' + value).toStdString());
        return remoteResult;
    }
    int setHIntentList(const QString &key, const QString &member, const HIntentList &value,
                       std::optional<QString> &) override
    {
        m_journal.push_back(("list " + key + '.' + member + '=').toStdString() + describeMessages(value));
        return remoteResult;
    }

    int remoteResult = 0;
    int clearResult = 0;

private:
    Journal &m_journal;
};

// The local half of the real metadata interface, with the sync, the
// progress message, the mode and chosen local writes answered as the test
// says.
class RecordingMetadata : public CPEVRAMetadataInterface
{
public:
    RecordingMetadata(Journal &journal, CNORVAInterface *dataService, CJsonInterface *store)
        : CPEVRAMetadataInterface(dataService, store, false), m_journal(journal)
    {
    }

    int syncPEVRAToQN(bool messageIdOnly, bool replaceInstallState) override
    {
        m_journal.push_back(std::string("sync ") + (messageIdOnly ? "1" : "0") + (replaceInstallState ? "1" : "0"));
        return syncResult;
    }
    int setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs) override
    {
        m_journal.push_back(("progress " + messageId + " args=" + messageArgs + (splitArgs ? " split" : " whole"))
                                .toStdString());
        return progressResult;
    }
    bool isZolQueuedUpdateMode() override { return queuedUpdateMode; }
    int setString(const QString &key, const QString &member, const QString &value) override
    {
        const auto refused = localFailures.constFind(member);
        if (refused != localFailures.constEnd()) {
            m_journal.push_back(("set " + key + '.' + member + '=' + value + " refused").toStdString());
            return *refused;
        }
        return CPEVRAMetadataInterface::setString(key, member, value);
    }
    int setHIntentList(const QString &key, const QString &member, const HIntentList &value) override
    {
        const auto refused = localFailures.constFind(member);
        if (refused != localFailures.constEnd()) {
            m_journal.push_back(("list " + key + '.' + member + " refused").toStdString());
            return *refused;
        }
        return CPEVRAMetadataInterface::setHIntentList(key, member, value);
    }

    int syncResult = 0;
    int progressResult = 0;
    bool queuedUpdateMode = true;
    // Members whose write answers this code without reaching any store.
    QMap<QString, int> localFailures;

private:
    Journal &m_journal;
};

// The base's operations through an executor of no command of its own.
class ProbeExecutor : public CCommandExecutor
{
public:
    ProbeExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface)
        : CCommandExecutor(isAutoMode, isSilent, metadataInterface)
    {
    }
    int execute() override { return 0; }
};

// A settings store over a temporary root, the recording stand-ins over it,
// and the journal of what reached them.
class ExecutorTest : public settingsstore::SettingsStoreTest
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        m_logOffset = testsupport::readAll(logPath()).size();
    }

    // The entries the executors and the report writer logged since the
    // last call (the stores' own entries left out), as parseLogEntries
    // gives them.
    settingsstore::Entries executorEntries()
    {
        static const QRegularExpression entryEnd(QStringLiteral("\n\n(?=\\[|\\z)"));
        static const QRegularExpression unit(QStringLiteral(
            "^[^\n]* :: [^\n]* :: \\[(commandexecutor|kavalorstatuscommandexecutor|report):[0-9]+\\] :: "));
        const QByteArray all = testsupport::readAll(logPath());
        const QString text = QString::fromUtf8(all.mid(m_logOffset));
        m_logOffset = all.size();
        settingsstore::Entries entries;
        for (const QString &block : text.split(entryEnd, Qt::SkipEmptyParts))
            if (unit.match(block).hasMatch())
                for (const std::string &entry : testsupport::parseLogEntries(block + QStringLiteral("\n\n")))
                    entries.push_back(entry);
        return entries;
    }

private:
    int m_logOffset = 0;

protected:
    bool journalHas(const std::string &entry) const
    {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    // A member of the local record of className as text; "no record" while
    // there is none.
    QString localText(const QString &className, const char *member) const
    {
        const HSharedPtr record = CHIntent::loadFromJsonFile(className);
        return record ? record->getStringValue(QLatin1String(member)) : QStringLiteral("no record");
    }

    Journal journal;
    RecordingDataService dataService{journal};
    RecordingMetadata metadata{journal, &dataService, &store};
};

} // namespace executortest
