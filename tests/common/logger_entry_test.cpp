/*
 * Checks the text a CLogger produces: how a message is wrapped, how each entry looks in the log
 * file and in syslog, and which calls write nothing. A fixed local time makes the stamps
 * predictable, and a recorder takes the syslog records. The fixture measures the banner after
 * adding its file, so its tests compare only what entries append. Tests outside the fixture cover
 * the banner itself, the splitting of syslog text, time formatting and the column accessors.
 */
#include "logger_testsupport.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <syslog.h>

using namespace testsupport;

namespace {

const QDateTime kAfternoon(QDate(2024, 1, 5), QTime(13, 2, 3, 4));
const QString kLog = QStringLiteral("/opt/pevra/tmp/test.log");

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// A logger with one file under a temporary root, stamped with a fixed time.
class LoggerFixture : public ::testing::Test
{
protected:
    // addLogFile writes the banner to the file and to syslog. Its size is measured and its records
    // are taken here, so that both start empty from a test's point of view.
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        ASSERT_TRUE(logger.initialize());
        ASSERT_TRUE(logger.addLogFile(kLog, QStringLiteral("Test Log")));
        bannerSize = readAll(root.real(kLog)).size();
        syslog.take();
    }
    // What the entries wrote after the banner.
    QByteArray entries() const { return readAll(root.real(kLog)).mid(bannerSize); }

    TempRoot root;
    SyslogRecorder syslog;
    FixedLocalTime time{kAfternoon};
    CLogger logger{QStringLiteral("Global"), true};
    int bannerSize = 0;
};

TEST_F(LoggerFixture, EntriesAreWrappedWithSourceLocationAndSyslogCopy)
{
    struct Case
    {
        const char *name;
        int level;
        QString message;
        std::string file;
        std::vector<std::string> syslog;
    };
    const QString a100(100, QLatin1Char('a'));
    const QString b100(100, QLatin1Char('b'));
    const QString c50(50, QLatin1Char('c'));
    const std::string head = " :: Jan-05-2024 01:02:03:004 pm :: [hintent.cpp:42] :: ";
    // The file copy carries the time stamp and a closing empty line; the syslog copy has neither
    // and becomes one record per wrapped line. Tag and location stand on the first line only, so
    // 250 characters give lines of 100, 100 and 50 with one head. An empty message still produces
    // a line.
    const std::vector<Case> cases = {
        {"short", CLogger::Info, QStringLiteral("Writing to Metadata in File: x"),
         "[INFO]" + head + "Writing to Metadata in File: x\n\n",
         {"[INFO] :: [hintent.cpp:42] :: Writing to Metadata in File: x\n"}},
        {"cut at exactly 100", CLogger::Warn, a100 + b100 + c50,
         "[WARN]" + head + a100.toStdString() + "\n" + b100.toStdString() + "\n" + c50.toStdString() + "\n\n",
         {"[WARN] :: [hintent.cpp:42] :: " + a100.toStdString() + "\n", b100.toStdString() + "\n",
          c50.toStdString() + "\n"}},
        {"empty line kept", CLogger::Error, QStringLiteral("a\n\nb"),
         "[ERROR]" + head + "a\n\nb\n\n",
         {"[ERROR] :: [hintent.cpp:42] :: a\n", "\n", "b\n"}},
        {"chunks trimmed", CLogger::Info, QStringLiteral("  padded  \n") + QString(99, QLatin1Char('x')) + QStringLiteral(" y"),
         "[INFO]" + head + "padded\n" + std::string(99, 'x') + "\ny\n\n",
         {"[INFO] :: [hintent.cpp:42] :: padded\n", std::string(99, 'x') + "\n", "y\n"}},
        {"empty message", CLogger::Info, QString(),
         "[INFO]" + head + "\n\n",
         {"[INFO] :: [hintent.cpp:42] :: \n"}},
        {"unknown level", 7, QStringLiteral("odd"),
         "UNKNOWN" + head + "odd\n\n",
         {"UNKNOWN :: [hintent.cpp:42] :: odd\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file grows from case to case, so each one compares only the bytes added after this
        // point.
        const int before = entries().size();
        // The long path is cut to its last part: the entry shows hintent.cpp:42.
        CLogger::log(&logger, kLog, c.level, "/build/common/src/hintent/hintent.cpp", 42, c.message, 0);
        EXPECT_EQ(entries().mid(before).toStdString(), c.file);
        std::vector<std::string> records;
        for (const SyslogRecord &r : syslog.take()) {
            // The level shows only in the text; the syslog priority is LOG_INFO even for an error
            // entry.
            EXPECT_EQ(r.priority, LOG_INFO);
            records.push_back(r.text.toStdString());
        }
        EXPECT_EQ(records, c.syslog);
    }
}

TEST_F(LoggerFixture, WrapCutsAtWholeCharacters)
{
    // U+1F600 is one character in two UTF-16 units.
    const QString face = QString::fromUcs4(U"\U0001F600");
    struct Case
    {
        const char *name;
        QString message;
        QStringList lines;
    };
    // The limit is 100 characters, not 100 UTF-16 units. In the first case 99 letters and the face
    // make 100 characters in 101 units, so a cut at unit 100 would split the pair. A surrogate
    // without its partner still counts as one, which leaves room for 99 letters.
    const std::vector<Case> cases = {
        {"pair on the cut stays whole", QString(99, QLatin1Char('a')) + face + QStringLiteral("b"),
         {QString(99, QLatin1Char('a')) + face, QStringLiteral("b")}},
        {"pairs count as one character each", face.repeated(250),
         {face.repeated(100), face.repeated(100), face.repeated(50)}},
        {"a lone surrogate counts as one", QString(QChar(0xD83D)) + QString(100, QLatin1Char('c')),
         {QString(QChar(0xD83D)) + QString(99, QLatin1Char('c')), QStringLiteral("c")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CLogger::wrapMessage(c.message), c.lines) << c.name;

    // Logged as well, since half a pair has no UTF-8 form: a wrong cut would show in the file as
    // replacement characters.
    CLogger::log(&logger, kLog, CLogger::Info, "a.cpp", 1, cases[0].message, 0);
    EXPECT_TRUE(entries().contains((QString(99, QLatin1Char('a')) + face + QStringLiteral("\nb\n")).toUtf8()));
}

TEST(LoggerWrap, LongEntryIsCutInOnePass)
{
    // Four million characters: 40,000 lines, each taken where the last ended.
    const QString message = QString(4000000, QLatin1Char('x')) + QStringLiteral("\nend");
    const QStringList lines = CLogger::wrapMessage(message);
    // 4,000,000 / 100 gives 40,000 full lines, and "end" is one more. The line break directly
    // after a full line adds no empty line, so index 39999 still holds letters.
    ASSERT_EQ(lines.size(), 40001);
    EXPECT_EQ(lines.first(), QString(100, QLatin1Char('x')));
    EXPECT_EQ(lines.at(39999), QString(100, QLatin1Char('x')));
    EXPECT_EQ(lines.last(), QStringLiteral("end"));
}

// Four reasons to drop an entry: debug is off, the file was never added, the logger is null, or it
// was not initialized. A dropped entry skips syslog too, and naming an unknown file does not
// create it.
TEST_F(LoggerFixture, DroppedEntriesWriteNothingAnywhere)
{
    CLogger::log(&logger, kLog, CLogger::Debug, "a.cpp", 1, QStringLiteral("debug"), 0);
    CLogger::log(&logger, QStringLiteral("/opt/pevra/tmp/never-added.log"), CLogger::Error, "a.cpp", 1,
                 QStringLiteral("lost"), 0);
    CLogger::log(nullptr, kLog, CLogger::Info, "a.cpp", 1, QStringLiteral("no logger"), 0);
    CLogger uninitialised(QStringLiteral("Other"), true);
    CLogger::log(&uninitialised, kLog, CLogger::Info, "a.cpp", 1, QStringLiteral("no implementation"), 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(syslog.take().empty());
    EXPECT_FALSE(QFile::exists(root.real(QStringLiteral("/opt/pevra/tmp/never-added.log"))));

    // The same call now writes, so it was the debug switch that held the first one back.
    logger.setDebug(true);
    CLogger::log(&logger, kLog, CLogger::Debug, "a.cpp", 1, QStringLiteral("debug"), 0);
    EXPECT_TRUE(entries().startsWith("[DEBUG] :: "));
}

TEST_F(LoggerFixture, OverlongSyslogTextBecomesOneErrorRecord)
{
    // The syslog text is "[INFO] :: [a.cpp:1] :: " (23 characters) and the
    // wrapped lines, each with its line break; the file copy is written
    // whatever its length.
    const auto lines = [](int count, const QString &last) {
        QStringList parts;
        for (int i = 0; i < count; ++i)
            parts << QStringLiteral("x");
        parts << last;
        return parts.join(QLatin1Char('\n'));
    };
    // 23 + 1474 + 3 = 1500 is still accepted and gives 737 + 1 = 738 records. One byte more, 23 +
    // 1478 = 1501, is refused.
    const QString exactly1500 = lines(737, QStringLiteral("xx")); // 23 + 737 * 2 + 3
    const QString exactly1501 = lines(738, QStringLiteral("x"));  // 23 + 739 * 2

    CLogger::log(&logger, kLog, CLogger::Info, "a.cpp", 1, exactly1500, 0);
    std::vector<SyslogRecord> records = syslog.take();
    ASSERT_EQ(records.size(), 738u);
    EXPECT_EQ(records.front().text, QByteArray("[INFO] :: [a.cpp:1] :: x\n"));
    EXPECT_EQ(records.back().text, QByteArray("xx\n"));

    CLogger::log(&logger, kLog, CLogger::Info, "a.cpp", 1, exactly1501, 0);
    records = syslog.take();
    // An overlong text is not cut: the single LOG_ERR record takes the place of the whole entry.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].priority, LOG_ERR);
    EXPECT_EQ(records[0].text,
              QByteArray("MultipleLineSyslog received a message too large, max is 1500 characters\n"));
    EXPECT_EQ(entries().count("[INFO] :: "), 2);
    EXPECT_TRUE(entries().endsWith("x\nx\n\n"));
}

TEST(LoggerSyslog, MultipleLinesSplitIntoRecords)
{
    SyslogRecorder syslog;
    struct Case { QByteArray text; std::vector<QByteArray> records; };
    // A record ends after its line break and keeps it. A last part without a break is passed on as
    // it is, a bare break is a record of its own, and empty text gives none.
    const Case cases[] = {
        {"", {}},
        {"one\n", {"one\n"}},
        {"one\ntwo", {"one\n", "two"}},
        {"a\n\nb\n", {"a\n", "\n", "b\n"}},
    };
    for (const Case &c : cases) {
        CSyslogWriter::writeMultipleLines(LOG_INFO, c.text);
        std::vector<QByteArray> texts;
        for (const SyslogRecord &r : syslog.take())
            texts.push_back(r.text);
        EXPECT_EQ(texts, c.records) << c.text.constData();
    }
}

TEST(LoggerFile, BannerIsWrittenOnceAndASecondAddIsRefused)
{
    TempRoot root;
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
    SyslogRecorder syslog;
    FixedLocalTime time(kAfternoon);
    CLogger logger(QStringLiteral("Global"), true);

    // A file can be added only after initialize(), and an empty path is refused even then.
    EXPECT_FALSE(logger.addLogFile(kLog, QStringLiteral("PEVRA Log"))) << "before initialize";
    ASSERT_TRUE(logger.initialize());
    EXPECT_FALSE(logger.addLogFile(QString(), QStringLiteral("PEVRA Log")));
    ASSERT_TRUE(logger.addLogFile(kLog, QStringLiteral("PEVRA Log")));

    // Each banner line is 123 characters wide. The title line, for example, has a star, 10 spaces,
    // 9 letters, 102 spaces and a star; a longer text gets less padding.
    const std::string stars(123, '*');
    const std::string banner = stars + "\n"
        + "*          PEVRA Log" + spaces(102) + "*\n"
        + "*          Jan-05-2024 01:02:03:004 pm" + spaces(84) + "*\n"
        + "*          PEVRA Version: 6.9.0.0...x64" + spaces(83) + "*\n"
        + stars + "\n";
    EXPECT_EQ(readAll(root.real(kLog)).toStdString(), banner);
    const std::vector<SyslogRecord> records = syslog.take();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].text.toStdString(), "*          PEVRA Log" + spaces(102) + "*\n");

    // Refusing the path a second time must leave no trace: no second banner in the file and
    // nothing in syslog.
    EXPECT_FALSE(logger.addLogFile(kLog, QStringLiteral("PEVRA Log")));
    EXPECT_EQ(readAll(root.real(kLog)).toStdString(), banner);
    EXPECT_TRUE(syslog.take().empty());

    // Appending: a second logger on the same file keeps what is there.
    CLogger second(QStringLiteral("Second"), false);
    second.initialize();
    ASSERT_TRUE(second.addLogFile(kLog, QStringLiteral("PEVRA Log")));
    CLogger::log(&second, kLog, CLogger::Info, "ignored.cpp", 9, QStringLiteral("no location"), 0);
    EXPECT_EQ(readAll(root.real(kLog)).toStdString(),
              banner + banner + "[INFO] :: Jan-05-2024 01:02:03:004 pm :: no location\n\n");

    // addLogFile does not create directories, so a path in a missing one fails.
    EXPECT_FALSE(logger.addLogFile(QStringLiteral("/opt/pevra/missing-dir/x.log"), QStringLiteral("X")));
}

TEST(LoggerTime, EnglishMonthsAndLowerCaseMarkersWhateverTheLocale)
{
    // German month names differ, as in Mai and Dez, so a formatter that followed the default
    // locale would fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case { QDateTime time; const char *expected; };
    // The 12-hour clock has no hour 0: midnight is 12 am, 12:00 is 12 pm and 23:05 becomes 11:05
    // pm. Milliseconds are filled to three digits, so 80 gives 080.
    const Case cases[] = {
        {QDateTime(QDate(2023, 12, 31), QTime(0, 0, 0, 0)), "Dec-31-2023 12:00:00:000 am"},
        {QDateTime(QDate(2024, 3, 9), QTime(11, 59, 59, 999)), "Mar-09-2024 11:59:59:999 am"},
        {QDateTime(QDate(2024, 5, 1), QTime(12, 0, 1, 7)), "May-01-2024 12:00:01:007 pm"},
        {QDateTime(QDate(2024, 10, 20), QTime(23, 5, 6, 80)), "Oct-20-2024 11:05:06:080 pm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CLogger::formatTime(c.time).toStdString(), c.expected);
    // The default locale is process-wide, so German must not stay set for the tests that run after
    // this one.
    QLocale::setDefault(QLocale::c());
}

// The accessors work without initialize(). Indexes 0 and 1 have widths; setting index 2 has no
// effect and reading it gives 0.
TEST(LoggerHandle, AccessorsKeepTheirIndexRules)
{
    CLogger logger(QStringLiteral("Global"), true);
    EXPECT_EQ(logger.columnWidth(0), 33);
    EXPECT_EQ(logger.columnWidth(1), 90);
    logger.setColumnWidth(2, 500);
    EXPECT_EQ(logger.columnWidth(2), 0);
    EXPECT_EQ(logger.style(), CLogger::PlainStyle);
    EXPECT_FALSE(logger.debug());
}

} // namespace
