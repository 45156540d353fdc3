/*
 * Logs through a real CLogger and checks which entries reach the audit log, when they are shipped
 * and with what text. An entry goes into a buffer chosen by its channel and level, and each
 * shipment hands one buffer with its code to RecordingAuditLog, which keeps a copy. Shipping
 * starts either from flushAuditLog or from a later log call once the buffer is over 1024 bytes.
 * The audit log is created by the first flush, so tests about automatic shipping flush once before
 * they log.
 */
#include "logger_testsupport.h"

#include "hintent/recordfileupdate.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace testsupport;

namespace {

const QString kLog = QStringLiteral("/opt/pevra/tmp/audit-test.log");
// The version text is 28 characters, padded to 122, and two line breaks make the banner 124 bytes.
// The size arithmetic of the threshold test rests on this length.
const QByteArray kBanner = QByteArray("PEVRA Version: 6.9.0.0...x64") + QByteArray(122 - 28, ' ') + "\n\n";

class AuditBuffers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        ASSERT_TRUE(logger.initialize());
        ASSERT_TRUE(logger.addLogFile(kLog, QStringLiteral("Audit Test")));
    }
    // File name, line and level tag reappear in entry(), so a change to "audit.cpp" or 7 here must
    // be made there too.
    void log(int level, const QString &message, int channel)
    {
        CLogger::log(&logger, kLog, level, "audit.cpp", 7, message, channel);
    }
    // One entry's file text, as the buffers hold it.
    static QByteArray entry(const char *tag, const QString &message)
    {
        // The message is not wrapped or trimmed here, so the result matches the logger's text only
        // for messages whose lines have at most 100 characters and no outer spaces.
        return QByteArray(tag) + " :: Jan-05-2024 01:02:03:004 pm :: [audit.cpp:7] :: " + message.toUtf8() + "\n\n";
    }
    // Gives one code per shipment in shipping order, so a buffer shipped twice appears twice.
    std::vector<int> shippedCodes() const
    {
        std::vector<int> codes;
        for (const ShippedBuffer &b : audit.recording.shipped)
            codes.push_back(b.code);
        return codes;
    }

    // Declaration order matters: root sets PEVRA_ROOT before anything else is built, and logger,
    // declared last, is destroyed first, while the recording, the fixed time and the syslog
    // recorder it may use still exist.
    TempRoot root;
    SyslogRecorder syslog;
    FixedLocalTime time{QDateTime(QDate(2024, 1, 5), QTime(13, 2, 3, 4))};
    RecordingAuditLogFactory audit;
    CLogger logger{QStringLiteral("Global"), true};
};

TEST_F(AuditBuffers, ChannelsLandInTheirBuffers)
{
    struct Case
    {
        const char *name;
        int level;
        int channel;
        bool suspended;
        std::vector<int> shipped; // codes shipped by the flush that follows
    };
    // Channel 0 is decided by level: Warn and Error go to buffer 7 and Info goes nowhere. With a
    // channel given, the channel decides, so an Info entry on 1 ships as 1, while even an Error on
    // 3 is not buffered.
    const Case cases[] = {
        {"info without channel stays out", CLogger::Info, 0, false, {}},
        {"warning without channel is the run's", CLogger::Warn, 0, false, {7}},
        {"error without channel is the run's", CLogger::Error, 0, false, {7}},
        {"error while suspended goes nowhere", CLogger::Error, 0, true, {}},
        {"component install", CLogger::Info, 1, false, {1}},
        {"on-demand joins the run's buffer", CLogger::Info, 6, false, {7}},
        {"run", CLogger::Info, 7, false, {7}},
        {"installer", CLogger::Info, 8, false, {8}},
        {"channel 3 buffers nothing", CLogger::Error, 3, false, {}},
        {"channel 9 buffers nothing", CLogger::Info, 9, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.suspended)
            CLogger::suspendAuditForwarding(&logger);
        log(c.level, QStringLiteral("entry"), c.channel);
        // Runs for each case, suspended or not, so that no case inherits a suspension from the one
        // before.
        CLogger::resumeAuditForwarding(&logger);
        // Cleared just before the flush, so the codes compared are those of this flush alone.
        // Buffers without entries ship nothing, which is why some cases expect an empty list.
        audit.recording.shipped.clear();
        CLogger::flushAuditLog(&logger);
        EXPECT_EQ(shippedCodes(), c.shipped);
    }
    EXPECT_EQ(audit.recording.created, 1) << "one audit log for the handle's life";
}

TEST_F(AuditBuffers, BannerFirstAndShippedOnlyPastTheThreshold)
{
    CLogger::flushAuditLog(&logger); // creates and registers the audit log
    ASSERT_TRUE(audit.recording.shipped.empty());

    // The banner and one entry fill the buffer to exactly 1024 bytes: the
    // first piece of the message and then one empty line per extra byte.
    const int bare = kBanner.size() + entry("[INFO]", QString()).size();
    // An entry without a message takes 60 bytes, so bare is 124 + 60 = 184. The fill adds 100
    // letters and 1024 - 184 - 100 = 740 line breaks, which brings the buffer to 1024.
    const QString fill = QString(100, QLatin1Char('f')) + QString(1024 - bare - 100, QLatin1Char('\n'));
    const QByteArray first = kBanner + entry("[INFO]", fill);
    ASSERT_EQ(first.size(), 1024);

    log(CLogger::Info, fill, 7);
    EXPECT_TRUE(audit.recording.shipped.empty()) << "1024 bytes is not over the threshold";

    // This entry adds 61 bytes, and at 1085 the buffer is over the limit. It ships whole,
    // including the entry that pushed it over.
    log(CLogger::Info, QStringLiteral("z"), 7);
    ASSERT_EQ(audit.recording.shipped.size(), 1u);
    EXPECT_EQ(audit.recording.shipped[0].code, 7);
    EXPECT_EQ(audit.recording.shipped[0].text, first + entry("[INFO]", QStringLiteral("z")));

    // The buffer starts over with its banner.
    log(CLogger::Info, QStringLiteral("next"), 7);
    CLogger::flushAuditLog(&logger);
    ASSERT_EQ(audit.recording.shipped.size(), 2u);
    EXPECT_EQ(audit.recording.shipped[1].text, kBanner + entry("[INFO]", QStringLiteral("next")));
}

// A thread inside the records' update lock (or any hold) fills the buffers
// but never waits on the controller to ship them; its next line after the
// hold ships what is due.
TEST_F(AuditBuffers, NothingShipsWhileThisThreadHoldsShipping)
{
    // Without an audit log nothing could ship at all, and the empty checks below would pass even
    // if the hold did nothing.
    CLogger::flushAuditLog(&logger);
    // 1100 characters put the buffer over 1024 bytes with a single entry, so both entries logged
    // under the hold would ship if it were not respected.
    const QString big(1100, QLatin1Char('b'));
    for (const bool recordUpdate : {false, true}) {
        SCOPED_TRACE(recordUpdate ? "inside a record update" : "held directly");
        audit.recording.shipped.clear();
        {
            // Declared in the inner block so that the update ends at its closing brace, before
            // "after" is logged. The direct hold has to be released by hand in the same block.
            std::unique_ptr<CRecordFileUpdate> update;
            if (recordUpdate)
                update.reset(new CRecordFileUpdate());
            else
                CLogger::holdAuditShipping();
            log(CLogger::Error, big, 0);
            log(CLogger::Error, QStringLiteral("more"), 0);
            EXPECT_TRUE(audit.recording.shipped.empty());
            if (!recordUpdate)
                CLogger::releaseAuditShipping();
        }
        log(CLogger::Info, QStringLiteral("after"), 7);
        ASSERT_EQ(audit.recording.shipped.size(), 1u);
        EXPECT_TRUE(audit.recording.shipped[0].text.contains("more"));
        EXPECT_TRUE(audit.recording.shipped[0].text.contains("after"));
    }
}

TEST_F(AuditBuffers, NothingShipsBeforeTheAuditLogExistsOrWhileUnregistered)
{
    const QString big(1100, QLatin1Char('b'));
    // The entry is over the threshold, yet logging alone does not create the audit log; the text
    // stays in the buffer.
    log(CLogger::Info, big, 7);
    EXPECT_EQ(audit.recording.created, 0) << "created lazily";

    // Now the audit log can be created but reports itself unregistered, so neither the flush nor
    // the next oversized entry ships anything.
    audit.recording.registered = false;
    CLogger::flushAuditLog(&logger);
    log(CLogger::Info, big, 7);
    EXPECT_TRUE(audit.recording.shipped.empty());

    // Channel 6 collects but never triggers; the next channel-7 entry does.
    audit.recording.registered = true;
    log(CLogger::Info, QStringLiteral("six"), 6);
    EXPECT_TRUE(audit.recording.shipped.empty());
    log(CLogger::Info, QStringLiteral("seven"), 7);
    ASSERT_EQ(audit.recording.shipped.size(), 1u);
    // Both entries end the same shipment in the order logged, which shows that channels 6 and 7
    // share one buffer.
    EXPECT_TRUE(audit.recording.shipped[0].text.endsWith(entry("[INFO]", QStringLiteral("six")) + entry("[INFO]", QStringLiteral("seven"))));
}

TEST_F(AuditBuffers, FlushShipsEveryBufferEvenWhileSuspended)
{
    log(CLogger::Info, QStringLiteral("installer"), 8);
    log(CLogger::Warn, QStringLiteral("run"), 0);
    log(CLogger::Info, QStringLiteral("component"), 1);
    CLogger::suspendAuditForwarding(&logger);
    CLogger::flushAuditLog(&logger);
    // The entries were logged for 8, 7 and 1, but the flush ships by ascending code. Index 1 below
    // is therefore the run's buffer. Suspension affects what is collected, not what a flush sends.
    EXPECT_EQ(shippedCodes(), (std::vector<int>{1, 7, 8}));
    EXPECT_EQ(audit.recording.shipped[1].text, kBanner + entry("[WARN]", QStringLiteral("run")));
}

// The recorder stores a shipment before it returns accept, so the refused attempt is shipped[0]
// and the retry shipped[1]. The refused text must go back in front of what was logged meanwhile,
// under the one banner it already has.
TEST_F(AuditBuffers, RefusedShipKeepsTheBufferWithoutASecondBanner)
{
    log(CLogger::Info, QStringLiteral("kept"), 1);
    audit.recording.accept = false;
    // The audit log logs its own failure while it ships, as the real one does.
    audit.recording.duringShip = [this](int) { log(CLogger::Info, QStringLiteral("during"), 1); };
    CLogger::flushAuditLog(&logger);
    audit.recording.duringShip = nullptr;

    audit.recording.accept = true;
    CLogger::flushAuditLog(&logger);
    ASSERT_EQ(audit.recording.shipped.size(), 2u);
    EXPECT_EQ(audit.recording.shipped[1].text,
              kBanner + entry("[INFO]", QStringLiteral("kept")) + entry("[INFO]", QStringLiteral("during")));
}

TEST_F(AuditBuffers, EntryLoggedWhileItsBufferShipsIsNotLost)
{
    log(CLogger::Info, QStringLiteral("first"), 7);
    // The callback logs from inside shipAuditBuffer on the same thread, so shipping must not block
    // logging or drop what arrives. The new entry belongs to the next shipment, which starts with
    // its own banner.
    audit.recording.duringShip = [this](int) { log(CLogger::Error, QStringLiteral("logged while shipping"), 0); };
    CLogger::flushAuditLog(&logger);
    audit.recording.duringShip = nullptr;
    ASSERT_EQ(audit.recording.shipped.size(), 1u);
    EXPECT_EQ(audit.recording.shipped[0].text, kBanner + entry("[INFO]", QStringLiteral("first")));

    CLogger::flushAuditLog(&logger);
    ASSERT_EQ(audit.recording.shipped.size(), 2u);
    EXPECT_EQ(audit.recording.shipped[1].text, kBanner + entry("[ERROR]", QStringLiteral("logged while shipping")));
}

TEST_F(AuditBuffers, LogToAuditLogHandsOverItsArguments)
{
    // This call reaches the audit log's log() directly, without a buffer or a flush. 3 arrives as
    // the target mask and 1 as the code type.
    CLogger::logToAuditLog(&logger, QStringLiteral("installed"), 0, QStringLiteral("BIOS"), true, 3, 1);
    ASSERT_EQ(audit.recording.calls.size(), 1u);
    const AuditLogCall &call = audit.recording.calls[0];
    EXPECT_EQ(call.message, QStringLiteral("installed"));
    EXPECT_EQ(call.componentName, QStringLiteral("BIOS"));
    EXPECT_TRUE(call.isInstall);
    EXPECT_EQ(call.targetMask, 3u);
    EXPECT_EQ(call.codeType, 1);
}

TEST_F(AuditBuffers, TwoThreadsLogWholeEntries)
{
    constexpr int perThread = 300;
    auto writer = [this](const QString &who) {
        // Every tenth entry is a warning, so each thread writes 30 that reach the audit buffer.
        // The prefix and 150 letters exceed 100 characters, so each entry wraps once: "watcher 0 "
        // leaves 90 letters on the first line and 60 on the next.
        for (int i = 0; i < perThread; ++i)
            log(i % 10 ? CLogger::Info : CLogger::Warn, QStringLiteral("%1 %2 ").arg(who).arg(i) + QString(150, QLatin1Char('w')), 0);
    };
    std::thread watcher(writer, QStringLiteral("watcher"));
    writer(QStringLiteral("main"));
    watcher.join();
    CLogger::flushAuditLog(&logger);

    const QByteArray text = readAll(root.real(kLog));
    // Banner lines start with a star, so the first line break followed by "[" marks the start of
    // the first entry.
    const QList<QByteArray> blocks = text.mid(text.indexOf("\n[") + 1).split('\n');
    // Every entry is its wrapped line, a continuation and an empty line,
    // never interleaved with another.
    int entries = 0;
    // 600 entries of three lines and the empty piece after the last line break give 1801 blocks.
    // The bound i + 2 leaves that last piece out.
    for (int i = 0; i + 2 < blocks.size(); i += 3) {
        EXPECT_TRUE(blocks[i].startsWith("[INFO] :: ") || blocks[i].startsWith("[WARN] :: ")) << i;
        EXPECT_TRUE(!blocks[i + 1].isEmpty() && blocks[i + 1].count('w') == blocks[i + 1].size()) << i;
        EXPECT_EQ(blocks[i + 2], QByteArray()) << i;
        ++entries;
    }
    EXPECT_EQ(entries, 2 * perThread);
    // Shipments are joined before counting, so the expected 60 warnings do not depend on how many
    // shipments carried them.
    QByteArray shipped;
    for (const ShippedBuffer &b : audit.recording.shipped)
        shipped += b.text;
    EXPECT_EQ(shipped.count("[WARN] :: "), 2 * perThread / 10);
}

} // namespace
