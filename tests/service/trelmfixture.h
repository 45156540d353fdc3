#pragma once
// What the tests of the update-manager adapter and the progress watcher
// share: a temporary root with the main log, a staged manager copy in
// "/stage" run by the stand-in, the stand-in's journal, the entries handed to
// audit channel 7, and the controller's side as the adapter reaches it (a
// stand-in for the security state behind a metadata interface that records
// the granular status written through it).
#include "logentries.h"
#include "trelmcopy.h"

#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "smbios/smbios.h"
#include "smbiostablebuilder.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelmtest {

const QString STAGING = QStringLiteral("/stage");

// The run limit of a manager that hangs on purpose. The stand-in is a Python
// program: on a busy machine it takes seconds to start and write its journal,
// which it must have done before the limit ends it; only a hang outlasts this.
const int HANG_LIMIT_MS = 20000;

// A controller client that never reaches a controller: held credentials
// are only kept.
class QuietRedfishLib : public CRedfishLib
{
public:
    QuietRedfishLib(const QString &userName, const QString &password)
        : CRedfishLib(userName, password, true, QString(), QString(), QString(), Start::MaterialOnly)
    {
    }
};

// The security state the controller tells, counted.
class SecurityStateAdapter : public CNORVAAdapter
{
public:
    SecurityStateAdapter() : CNORVAAdapter(QString(), false, true) {}
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &userName, const QString &password, bool, const QString &,
                                               const QString &, const QString &) override
    {
        return std::unique_ptr<CRedfishLib>(new QuietRedfishLib(userName, password));
    }
    int getSecurityState(QString &state) override
    {
        ++asked;
        if (readable)
            state = this->state;
        return readable ? 0 : 1;
    }

    QString state = QStringLiteral("Production");
    bool readable = true;
    int asked = 0;
};

struct GranularStatus
{
    QString messageId;
    QString messageArgs;
    bool splitArgs;
    bool operator==(const GranularStatus &o) const
    {
        return messageId == o.messageId && messageArgs == o.messageArgs && splitArgs == o.splitArgs;
    }
};

inline void PrintTo(const GranularStatus &s, std::ostream *os)
{
    *os << "(\"" << s.messageId.toStdString() << "\", \"" << s.messageArgs.toStdString() << "\", "
        << (s.splitArgs ? "true" : "false") << ")";
}

// Records the granular status written through it, from any thread; with
// onWrite set, runs it inside each write (on the writer's thread). Settings
// reads answer from the maps ("ZRPEVRA/StagingDirectory"), a missing entry
// as empty or false.
class RecordingMetadata : public CPEVRAMetadataInterface
{
public:
    explicit RecordingMetadata(CNORVAInterface *dataService) : CPEVRAMetadataInterface(dataService, nullptr, false) {}

    QString getString(const QString &key, const QString &member) override
    {
        return texts.value(key + QLatin1Char('/') + member);
    }
    bool getBool(const QString &key, const QString &member) override
    {
        return flags.value(key + QLatin1Char('/') + member, false);
    }
    HSharedPtr getHIntent(const QString &key, const QString &member) override
    {
        return records.value(key + QLatin1Char('/') + member);
    }
    QHash<QString, QString> texts;
    QHash<QString, bool> flags;
    QHash<QString, HSharedPtr> records;

    int setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs) override
    {
        if (onWrite)
            onWrite();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back({messageId, messageArgs, splitArgs});
        return 0;
    }
    std::vector<GranularStatus> writes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }

    std::function<void()> onWrite;

private:
    std::mutex m_mutex;
    std::vector<GranularStatus> m_writes;
};

class TrelmTest : public testsupport::MainLogTest
{
protected:
    QString real(const QString &systemPath) const { return root.real(systemPath); }

    void layOut(const trelmcopy::Copy &copy) { ASSERT_TRUE(trelmcopy::layOut(real(STAGING), copy)); }
    void scenario(const char *json) { ASSERT_TRUE(trelmcopy::writeScenario(root.path(), json)); }
    void writeFile(const QString &systemPath, const QByteArray &content)
    {
        ASSERT_TRUE(trelmcopy::writeFile(real(systemPath), content));
    }
    void writeFileAt(const QString &systemPath, const QByteArray &content, const QDateTime &modified)
    {
        writeFile(systemPath, content);
        QFile file(real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // An SMBIOS table under the root whose controller record reports an
    // enabled TPM; false when the table could not be written or the
    // controller client still answers "absent".
    bool tpmPresent()
    {
        SmbiosTableBuilder table;
        table.Add(224, 0x00E0, {0x01, 0x00, 0x00}).AddEndOfTable();
        if (!table.WriteDeviceFile(root.path().toStdString()))
            return false;
        ForgetProcessSMBIOS();
        return !CRedfishLib::isTPMAbsent();
    }

    // The text handed to audit channel 7 since the last call.
    QByteArray runAuditText()
    {
        CLogger::flushAuditLog(CGlobal::globalLogger());
        QByteArray text;
        for (const testsupport::ShippedBuffer &buffer : audit.recording.shipped) {
            if (buffer.code == CLogger::RunAudit)
                text += buffer.text;
        }
        audit.recording.shipped.clear();
        return text;
    }

    // The controller adapter opens its lock file in the log directory as it
    // is built; without one every locked question (the TPM) fails.
    bool logDirectoryReady = [this] {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        return CGlobal::setLogDirectory();
    }();
    testsupport::RecordingAuditLogFactory audit;
    SecurityStateAdapter adapter;
    CNORVAInterface dataService{&adapter, false, false};
    RecordingMetadata metadata{&dataService};
};

} // namespace trelmtest
