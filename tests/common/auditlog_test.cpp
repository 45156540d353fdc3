// The audit log against the simulated controller's health log: its
// registration, the code and field descriptors sent before every record,
// install results as an event record and log records, the part flags of a
// text cut into records, the logger's audit buffers shipped for real, and
// what happens when a description or the registration fails.
#include "channel/kivo.h"
#include "healthlog/quillet.h"
#include "logger/auditlog.h"
#include "logger/log.h"
#include "logger_testsupport.h"
#include "security/kivosecurity.h"

#include "healthlogsim.h"
#include "standinpath.h"
#include "zolsimfixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <syslog.h>
#include <vector>

using namespace testsupport;

namespace {

const std::string kGuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
typedef std::vector<std::string> Names;

// A generation-4 controller (its host channel in the clear), the channel
// module up and the process-wide logger writing into the simulator's root.
class AuditLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start({"0", settings()})) << sim.LastError();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sim.Root()) + QStringLiteral("/opt/pevra/tmp")));
        if (channelModule()) {
            KivoInitialize(nullptr);
            m_module = true;
        }
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        ASSERT_NE(CGlobal::globalLogger(), nullptr);
    }
    void TearDown() override
    {
        // The audit log unregisters while the controller is still there.
        CGlobal::deleteGlobalLogger();
        if (m_module)
            KivoTerminate();
    }
    virtual std::vector<std::string> settings() const { return {"generation=4"}; }
    virtual bool channelModule() const { return true; }

    CLogger *logger() const { return CGlobal::globalLogger(); }
    QByteArray logText() const
    {
        return readAll(QString::fromStdString(sim.Root()) + CGlobal::mainLogFilePath());
    }
    Names functionsSince(size_t first)
    {
        const Names all = healthlogtest::Functions(sim);
        return first < all.size() ? Names(all.begin() + static_cast<long>(first), all.end()) : Names();
    }
    std::vector<healthlogtest::Record> recordsSince(size_t first)
    {
        const std::vector<healthlogtest::Record> all = healthlogtest::Records(sim);
        return first < all.size() ? std::vector<healthlogtest::Record>(all.begin() + static_cast<long>(first), all.end())
                                  : std::vector<healthlogtest::Record>();
    }

    zolsimtest::ZolSim sim;
    SyslogRecorder syslog;
    bool m_module = false;
};

const Names kRegistration = {"AllocateQuilletClass", "RegisterQuilletFeeder"};
const Names kEventRecord = {"DescribeQuilletCode", "DescribeQuilletField", "DescribeQuilletField",
                            "SetQuilletFeederCode", "LogQuilletData"};
const Names kLogRecord = {"DescribeQuilletCode", "DescribeQuilletField", "DescribeQuilletField",
                          "DescribeQuilletField", "SetQuilletFeederCode", "LogQuilletData"};

Names Join(std::initializer_list<Names> parts)
{
    Names all;
    for (const Names &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<unsigned char> Descriptor(std::vector<unsigned char> head, const std::string &text)
{
    head.resize(8, 0);
    head.insert(head.end(), text.begin(), text.end());
    head.resize(96, 0);
    return head;
}

TEST_F(AuditLogTest, InstallResultIsAnEventRecordThenLogRecordsEachDescribedFirst)
{
    CLogger::logToAuditLog(logger(), QStringLiteral("BIOS 2.1 flashed"), 1, QStringLiteral("BIOS"), true);

    EXPECT_EQ(healthlogtest::Functions(sim), Join({kRegistration, kEventRecord, kLogRecord}));
    const std::vector<healthlogtest::Record> records = healthlogtest::Records(sim);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].code, 3);
    EXPECT_EQ(records[0].fields, (std::map<std::string, std::string>{
                                     {"Installation GUID", kGuid},
                                     {"Event Data", "BIOS Installation Success, Reboot Required"}}));
    EXPECT_EQ(records[1].code, 1);
    EXPECT_EQ(records[1].fields, (std::map<std::string, std::string>{{"Installation Flags", "0003"},
                                                                      {"Installation GUID", kGuid},
                                                                      {"Installation Data", "BIOS 2.1 flashed"}}));
    EXPECT_EQ(records[1].bytes.size(), 2 + kGuid.size() + 1 + 16 + 1);

    // The descriptors as the controller keeps them, byte for byte.
    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(sim);
    ASSERT_GE(requests.size(), 4u);
    const std::vector<unsigned char> code3(requests[2].bytes.begin() + 28, requests[2].bytes.begin() + 28 + 96);
    EXPECT_EQ(code3, Descriptor({0x84, 1, 3, 0, 2, 0, 1, 0}, "PEVRA Warning Event"));
    const std::vector<unsigned char> guidField(requests[3].bytes.begin() + 28, requests[3].bytes.begin() + 28 + 96);
    EXPECT_EQ(guidField, Descriptor({0x8C, 1, 3, 0, 0x12, 0, 1, 0}, "Installation GUID"));
    const std::vector<unsigned char> flagsField(requests[8].bytes.begin() + 28, requests[8].bytes.begin() + 28 + 96);
    EXPECT_EQ(flagsField, Descriptor({0x8C, 1, 1, 0, 0x25, 2, 1, 0}, "Installation Flags"));
    std::vector<int> codes;
    for (const healthlogtest::Code &c : healthlogtest::Codes(sim, "PEVRA"))
        codes.push_back(c.code * 100 + c.severity);
    EXPECT_EQ(codes, std::vector<int>({105, 302}));

    bool syslogged = false;
    for (const SyslogRecord &r : syslog.take())
        syslogged = syslogged || (r.priority == LOG_INFO && r.text == "BIOS Installation Success, Reboot Required");
    EXPECT_TRUE(syslogged);
}

struct ResultRow
{
    const char *name;
    int result;
    bool isInstall;
    std::vector<int> codes;    // of the records written
    std::string eventText;     // of the first record
    bool taken;
};

TEST_F(AuditLogTest, ResultsChooseTheEventCode)
{
    const ResultRow rows[] = {
        {"install success", 0, true, {2, 1}, "NIC Installation Success", true},
        {"install failure", -5, true, {4, 1}, "NIC Installation Failed", true},
        {"install up to date", 2, true, {2, 1}, "NIC Installation not needed, Upto Date", true},
        {"install result without an event code", 7, true, {}, "", false},
        {"message of success", 0, false, {2}, "staged", true},
        {"message of a warning", 1, false, {3}, "staged", true},
        {"message of a failure", -1, false, {4}, "staged", true},
        {"application entry without an event code", 101, false, {}, "", false},
    };
    CAuditLog audit(logger());
    ASSERT_TRUE(audit.isRegistered());
    for (const ResultRow &row : rows) {
        const size_t before = healthlogtest::Records(sim).size();
        const int warnings = logText().count("[WARN]");
        EXPECT_EQ(audit.log(QStringLiteral("staged"), row.result, QStringLiteral("NIC"), row.isInstall, 3, 1), row.taken)
            << row.name;
        const std::vector<healthlogtest::Record> records = recordsSince(before);
        std::vector<int> codes;
        for (const healthlogtest::Record &r : records)
            codes.push_back(r.code);
        EXPECT_EQ(codes, row.codes) << row.name;
        if (!records.empty()) {
            EXPECT_EQ(records[0].Field("Event Data"), row.eventText) << row.name;
        }
        EXPECT_EQ(logText().count("[WARN]") - warnings, row.taken ? 0 : 1) << row.name;
    }
    EXPECT_TRUE(logText().contains("Log to Quillet failed"));
}

TEST_F(AuditLogTest, TargetMaskChoosesSyslogAndHealthLog)
{
    CAuditLog audit(logger());
    syslog.take();
    EXPECT_FALSE(audit.log(QStringLiteral("only syslog"), 0, QString(), false, 1, 1));
    EXPECT_TRUE(healthlogtest::Records(sim).empty());
    const std::vector<SyslogRecord> records = syslog.take();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].text, "only syslog");
    EXPECT_TRUE(audit.log(QStringLiteral("only the health log"), 0, QString(), false, 2, 1));
    for (const SyslogRecord &r : syslog.take())
        EXPECT_NE(r.text, "only the health log");
}

// ---- texts cut into records ---------------------------------------------------

struct PartRow
{
    const char *name;
    QByteArray text;
    std::vector<std::string> flags; // "Installation Flags" of each record, in order
    std::vector<int> partSizes;     // text bytes of each record
};

QByteArray Repeated(const char *utf8, int times) { return QByteArray(utf8).repeated(times); }

TEST_F(AuditLogTest, PartFlagsAcrossChunkBoundaries)
{
    const PartRow rows[] = {
        {"935 characters fill one record", QByteArray(935, 'a'), {"0003"}, {935}},
        {"936 make two", QByteArray(936, 'a'), {"0001", "0003"}, {935, 1}},
        {"three parts", QByteArray(935 * 2 + 1, 'a'), {"0001", "0002", "0003"}, {935, 935, 1}},
        {"an empty text is one record", QByteArray(), {"0003"}, {0}},
        {"a two-byte character is not cut", Repeated("\xc3\xa9", 468), {"0001", "0003"}, {934, 2}},
        {"a four-byte character is not cut", Repeated("\xf0\x9f\x98\x80", 234), {"0001", "0003"}, {932, 4}},
    };
    CAuditLog audit(logger());
    ASSERT_TRUE(audit.isRegistered());
    for (const PartRow &row : rows) {
        const size_t before = healthlogtest::Records(sim).size();
        EXPECT_TRUE(audit.shipAuditBuffer(row.text, 8)) << row.name;
        const std::vector<healthlogtest::Record> records = recordsSince(before);
        std::vector<std::string> flags;
        std::vector<int> sizes;
        std::string joined;
        for (const healthlogtest::Record &r : records) {
            EXPECT_EQ(r.code, 8) << row.name;
            EXPECT_LE(r.bytes.size(), 976u) << row.name;
            flags.push_back(r.fields.at("Installation Flags"));
            // The controller decodes each part on its own: a cut character
            // would show as a replacement character here.
            sizes.push_back(static_cast<int>(r.bytes.size() - 2 - kGuid.size() - 2));
            joined += r.fields.at("Installation Data");
        }
        EXPECT_EQ(flags, row.flags) << row.name;
        EXPECT_EQ(sizes, row.partSizes) << row.name;
        EXPECT_EQ(joined, row.text.toStdString()) << row.name;
    }
    // A full record of ASCII text: two flag bytes, the GUID, the text, two NULs.
    const std::vector<healthlogtest::Record> all = healthlogtest::Records(sim);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].bytes.size(), 975u);
}

TEST(AuditLogParts, SplitKeepsCharactersWhole)
{
    // Parts joined give the text back; none is longer than its size, none
    // starts inside a character.
    const QByteArray text = QString::fromUtf8("aé€😀").repeated(50).toUtf8();
    for (int size = 1; size < 12; ++size) {
        const QList<QByteArray> parts = CAuditLog::splitIntoParts(text, size);
        QByteArray joined;
        for (const QByteArray &part : parts) {
            EXPECT_LE(part.size(), qMax(size, 4)) << size;
            ASSERT_FALSE(part.isEmpty());
            if (size >= 4) {
                EXPECT_NE(static_cast<quint8>(part[0]) & 0xC0, 0x80) << size;
            }
            joined += part;
        }
        EXPECT_EQ(joined, text) << size;
    }
}

// ---- the logger's buffers ----------------------------------------------------

struct ShipRow
{
    const char *name;
    int channel;
    bool serviceMode;
    int code;
};

TEST_F(AuditLogTest, LoggerBuffersShipUnderTheirCodes)
{
    const ShipRow rows[] = {
        {"run log of a command", CLogger::RunAudit, false, 6},
        {"run log of the service", CLogger::RunAudit, true, 7},
        {"installer log", CLogger::InstallerAudit, false, 8},
        {"component installation", CLogger::ComponentInstallAudit, false, 1},
    };
    for (const ShipRow &row : rows) {
        CGlobal::setServiceMode(row.serviceMode);
        const size_t before = healthlogtest::Records(sim).size();
        PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("entry of %1").arg(QString::fromUtf8(row.name)), row.channel);
        CLogger::flushAuditLog(logger());
        const std::vector<healthlogtest::Record> records = recordsSince(before);
        ASSERT_EQ(records.size(), 1u) << row.name;
        EXPECT_EQ(records[0].code, row.code) << row.name;
        const std::string data = records[0].fields.at("Installation Data");
        EXPECT_EQ(data.rfind("PEVRA Version: 6.9.0.0...x64", 0), 0u) << row.name << ": the banner first";
        EXPECT_NE(data.find("entry of " + std::string(row.name)), std::string::npos) << row.name;
    }
}

TEST_F(AuditLogTest, FullBufferShipsWithoutAFlush)
{
    CLogger::flushAuditLog(logger()); // the audit log exists and is registered
    const size_t before = healthlogtest::Records(sim).size();
    int entries = 0;
    while (recordsSince(before).empty() && entries < 40) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("disk %1 failed to answer in time").arg(entries));
        ++entries;
    }
    const std::vector<healthlogtest::Record> records = recordsSince(before);
    ASSERT_EQ(records.size(), 2u) << "a buffer past 1024 bytes fills two records";
    EXPECT_EQ(records[0].fields.at("Installation Flags"), "0001");
    EXPECT_EQ(records[1].fields.at("Installation Flags"), "0003");
    EXPECT_GT(entries, 3);
    EXPECT_NE((records[0].fields.at("Installation Data") + records[1].fields.at("Installation Data"))
                  .find("disk " + std::to_string(entries - 1) + " failed"),
              std::string::npos);
}

// ---- failures ------------------------------------------------------------------

TEST_F(AuditLogTest, FailedDescriptionAfterASuccessWritesAndReregisters)
{
    CAuditLog audit(logger());
    ASSERT_TRUE(audit.log(QStringLiteral("first"), 0, QString(), false, 3, 1));
    ASSERT_TRUE(sim.Fault(R"({"kind":"healthlog_result","function":"DescribeQuilletField","result":7})"));
    size_t before = healthlogtest::Functions(sim).size();
    EXPECT_TRUE(audit.log(QStringLiteral("second"), 0, QString(), false, 3, 1));
    EXPECT_EQ(functionsSince(before), Names({"DescribeQuilletCode", "DescribeQuilletField", "LogQuilletData"}));
    EXPECT_FALSE(audit.isRegistered()) << "the failed description drops the registration";
    EXPECT_FALSE(logText().contains("Describe code failed.")) << "the code was described before";
    EXPECT_TRUE(logText().contains("UploadFieldDescriptor: DescribeQuilletField failed 7"));

    before = healthlogtest::Functions(sim).size();
    EXPECT_TRUE(audit.log(QStringLiteral("third"), 0, QString(), false, 3, 1));
    EXPECT_EQ(functionsSince(before), Join({kRegistration, kEventRecord}));
    EXPECT_TRUE(audit.isRegistered());
    std::vector<std::string> texts;
    for (const healthlogtest::Record &r : healthlogtest::Records(sim))
        texts.push_back(r.Field("Event Data"));
    EXPECT_EQ(texts, std::vector<std::string>({"first", "second", "third"}));
}

TEST_F(AuditLogTest, FirstDescriptionFailingWritesNothing)
{
    CAuditLog audit(logger());
    ASSERT_TRUE(sim.Fault(R"({"kind":"healthlog_result","function":"DescribeQuilletCode","result":9,"count":2})"));
    EXPECT_FALSE(audit.log(QStringLiteral("lost"), 0, QString(), false, 3, 1));
    EXPECT_TRUE(healthlogtest::Records(sim).empty());
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("DescribeQuilletCode failed 9"));
    EXPECT_TRUE(log.contains("[WARN]") && log.contains("Describe code failed."));
    EXPECT_TRUE(log.contains("Registering PEVRA Code Type for success, failed"));
    EXPECT_TRUE(log.contains("Failed to Logged the Message to Quillet with error code 1"));
    EXPECT_TRUE(log.contains("Log to Quillet failed"));
}

TEST_F(AuditLogTest, LostFeederIsRegisteredAgainDuringTheDescription)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"healthlog_result","function":"DescribeQuilletField","result":5})"));
    CAuditLog audit(logger());
    EXPECT_TRUE(audit.log(QStringLiteral("kept"), 0, QString(), false, 3, 1));
    EXPECT_EQ(healthlogtest::Functions(sim),
              Names({"AllocateQuilletClass", "RegisterQuilletFeeder", "DescribeQuilletCode", "DescribeQuilletField",
                     "AllocateQuilletClass", "RegisterQuilletFeeder", "DescribeQuilletField", "DescribeQuilletField",
                     "SetQuilletFeederCode", "LogQuilletData"}));
    EXPECT_TRUE(logText().contains("UploadFieldDescriptor: Invalid handle; calling InitFeeders"));
    const std::vector<healthlogtest::Record> records = healthlogtest::Records(sim);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].feeder, 2) << "under the feeder registered again";
    EXPECT_EQ(audit.feederHandle(), 2u);
}

TEST_F(AuditLogTest, CleanupUnregistersAndReleasesTheChannel)
{
    CLogger::flushAuditLog(logger());
    CGlobal::deleteGlobalLogger();
    const Names functions = healthlogtest::Functions(sim);
    ASSERT_FALSE(functions.empty());
    EXPECT_EQ(functions.back(), "UnregisterQuilletFeeder");
    EXPECT_TRUE(sim.WaitForJournal([](const std::vector<zolsimtest::JournalEntry> &j) {
        for (const zolsimtest::JournalEntry &e : j)
            if (e.event == "close")
                return true;
        return false;
    })) << "the health log's channel is closed with the last termination";
}

class AuditLogWithoutChannel : public AuditLogTest
{
protected:
    bool channelModule() const override { return false; }
};

TEST_F(AuditLogWithoutChannel, ShipsOnlyOnceRegisteredAndKeepsTheBuffers)
{
    PEVRA_LOG(CLogger::Error, QStringLiteral("kept until the health log answers"));
    CLogger::flushAuditLog(logger()); // the audit log is made, and cannot register
    EXPECT_TRUE(logText().contains("InitQuilletLibrary failed"));
    EXPECT_TRUE(logText().contains("[ERROR]") && logText().contains("Initialize quillet lib failed"));
    EXPECT_TRUE(healthlogtest::Requests(sim).empty());

    KivoInitialize(nullptr);
    m_module = true;
    // The next entry re-registers; the buffer kept so far ships at the flush.
    CLogger::logToAuditLog(logger(), QStringLiteral("controller back"), 0, QString(), false);
    CLogger::flushAuditLog(logger());
    std::string shipped;
    for (const healthlogtest::Record &r : healthlogtest::Records(sim))
        shipped += r.Field("Installation Data") + r.Field("Event Data");
    EXPECT_NE(shipped.find("kept until the health log answers"), std::string::npos);
    EXPECT_NE(shipped.find("controller back"), std::string::npos);
}

TEST_F(AuditLogWithoutChannel, ShipWhileUnregisteredReinitialisesAndReportsFalse)
{
    CAuditLog audit(logger());
    EXPECT_FALSE(audit.isRegistered());
    KivoInitialize(nullptr);
    m_module = true;
    EXPECT_FALSE(audit.shipAuditBuffer("text", 7));
    EXPECT_TRUE(audit.isRegistered());
    EXPECT_TRUE(healthlogtest::Records(sim).empty());
    EXPECT_TRUE(audit.shipAuditBuffer("text", 7));
    EXPECT_EQ(healthlogtest::Records(sim).size(), 1u);
}

// ---- over HTTPS ------------------------------------------------------------------

class AuditLogOverHttps : public AuditLogTest
{
protected:
    std::vector<std::string> settings() const override { return {}; }
    bool channelModule() const override { return false; }
};

TEST_F(AuditLogOverHttps, RecordsTravelOnceATokenIsHandedOver)
{
    const hosttools::StandInsOnPath tools;
    const healthlogtest::VnicAtSimulator vnic(sim);
    const std::string token = healthlogtest::OpenSession(sim);
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(SetQuilletAuthToken(token.c_str()));
    CLogger::logToAuditLog(logger(), QStringLiteral("over the virtual NIC"), 0, QString(), false);
    const std::vector<healthlogtest::Request> requests = healthlogtest::Requests(sim);
    ASSERT_EQ(requests.size(), kRegistration.size() + kEventRecord.size());
    for (const healthlogtest::Request &r : requests)
        EXPECT_EQ(r.transport, "https");
    const std::vector<healthlogtest::Record> records = healthlogtest::Records(sim);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields.at("Event Data"), "over the virtual NIC");
}

} // namespace
