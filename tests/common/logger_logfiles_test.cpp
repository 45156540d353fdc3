/*
 * Checks how the main log file is chosen and how the global logger is set up on it. Files are
 * numbered per identity: the highest number is used until it is over the size limit, then the next
 * number is taken and lower ones are deleted. The rotation tests lay out files of given sizes and
 * compare the chosen path and the files left. The set-up tests go on to open, delete and reopen
 * the global logger, which appends to a file that still has room.
 */
#include "logger_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;

namespace {

const QString kDir = QStringLiteral("/opt/pevra/tmp");

struct LogFile
{
    const char *name;
    qint64 size;
};

// chosen is only a path and need not exist: getLogFilePath creates no file, so a new number does
// not appear in left.
struct RotationCase
{
    const char *name;
    const char *identity;
    std::vector<LogFile> files;
    const char *chosen;
    std::vector<const char *> left; // files in the directory afterwards
};

// GoogleTest finds this by argument type and prints the case name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const RotationCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogRotation : public ::testing::TestWithParam<RotationCase>
{
};

TEST_P(LogRotation, ChoosesTheFileAndRemovesOlderNumbers)
{
    const RotationCase &c = GetParam();
    TempRoot root;
    root.makeDirectory(kDir);
    for (const LogFile &f : c.files) {
        QFile file(root.real(kDir + QLatin1Char('/') + QLatin1String(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(f.size)); // sparse: sizes cost nothing
    }

    EXPECT_EQ(CGlobal::getLogFilePath(kDir, QString::fromUtf8(c.identity)),
              kDir + QLatin1Char('/') + QLatin1String(c.chosen));

    QStringList left = QDir(root.real(kDir)).entryList(QDir::Files, QDir::Name);
    QStringList expected;
    for (const char *name : c.left)
        expected << QString::fromUtf8(name);
    // The tables list files in any order, for example pevraservice_3.log before pevra_1.log, so
    // both lists are sorted before they are compared.
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
}

// The limit is 9,999,999 bytes. With 9 and a full 10 the choice is 11: 9 is deleted, while the
// full 10 stays. Below the limit nothing is deleted, however large an older file is. Only names of
// the form identity, underscore, number belong to a series, so pevra neither counts nor deletes
// pevraservice_3.log or pevra_old.log.
const RotationCase kRotationCases[] = {
    {"EmptyDirectoryCommand", "pevra", {}, "pevra_1.log", {}},
    {"EmptyDirectoryService", "pevraservice", {}, "pevraservice_1.log", {}},
    {"OnlyNewestIsMeasured", "pevra", {{"pevra_1.log", 20000000}, {"pevra_2.log", 100}},
     "pevra_2.log", {"pevra_1.log", "pevra_2.log"}},
    {"ExactlyAtTheLimitIsStillUsed", "pevra", {{"pevra_3.log", 9999999}}, "pevra_3.log", {"pevra_3.log"}},
    {"OneByteOverStartsTheNext", "pevra", {{"pevra_3.log", 10000000}}, "pevra_4.log", {"pevra_3.log"}},
    {"NumbersCompareAsNumbers", "pevra", {{"pevra_9.log", 5}, {"pevra_10.log", 10000000}},
     "pevra_11.log", {"pevra_10.log"}},
    {"AllOlderNumbersGo", "pevraservice",
     {{"pevraservice_1.log", 1}, {"pevraservice_2.log", 1}, {"pevraservice_7.log", 10000001}},
     "pevraservice_8.log", {"pevraservice_7.log"}},
    {"OtherSeriesIsLeftAlone", "pevra", {{"pevraservice_3.log", 10000000}, {"pevra_1.log", 10000000}},
     "pevra_2.log", {"pevraservice_3.log", "pevra_1.log"}},
    {"ServiceNeverTouchesCommandFiles", "pevraservice", {{"pevra_5.log", 10000000}},
     "pevraservice_1.log", {"pevra_5.log"}},
    {"UnnumberedFileIsNeverDeleted", "pevra", {{"pevra_old.log", 10}, {"pevra_4.log", 10000000}},
     "pevra_5.log", {"pevra_old.log", "pevra_4.log"}},
    {"OnlyUnnumberedFiles", "pevra", {{"pevra_old.log", 10000000}}, "pevra_1.log", {"pevra_old.log"}},
};

// The case name becomes the end of the test name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Series, LogRotation, ::testing::ValuesIn(kRotationCases),
                         [](const ::testing::TestParamInfo<RotationCase> &info) { return std::string(info.param.name); });

TEST(LogSetUp, MissingDirectoryGivesTheDefaultNameAndNoFile)
{
    TempRoot root;
    SyslogRecorder syslog;
    EXPECT_EQ(CGlobal::getLogFilePath(kDir, QStringLiteral("pevra")), QStringLiteral("/opt/pevra/tmp/pevra_1.log"));

    // Set-up succeeds without the directory: a logger exists and has a path, but the directory is
    // not created. The logger is left to TempRoot, whose destructor deletes it.
    CGlobal::initializeLogging(QStringLiteral("pevra"));
    ASSERT_NE(CGlobal::globalLogger(), nullptr);
    EXPECT_EQ(CGlobal::mainLogFilePath(), QStringLiteral("/opt/pevra/tmp/pevra_1.log"));
    EXPECT_FALSE(QFileInfo::exists(root.real(kDir)));
    // The syslog copy goes on without the file.
    syslog.take();
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info, "x.cpp", 1,
                 QStringLiteral("to syslog only"), 0);
    EXPECT_TRUE(syslog.take().empty()) << "entries for a file that did not open are dropped";
}

TEST(LogSetUp, GlobalLoggerWritesIntoTheChosenFileAndIsRecreatedPerCycle)
{
    TempRoot root;
    SyslogRecorder syslog;
    root.makeDirectory(kDir);
    {
        // At 10,000,000 bytes file 2 is one over the limit, so the service starts with file 3. The
        // block closes the file before logging is set up.
        QFile full(root.real(kDir + QStringLiteral("/pevraservice_2.log")));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        ASSERT_TRUE(full.resize(10000000));
    }

    CGlobal::initializeLogging(QStringLiteral("pevraservice"));
    CLogger *first = CGlobal::globalLogger();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), QStringLiteral("Global"));
    EXPECT_EQ(CGlobal::mainLogFilePath(), QStringLiteral("/opt/pevra/tmp/pevraservice_3.log"));
    CGlobal::initializeGlobalLogger(QStringLiteral("pevra"));
    EXPECT_EQ(CGlobal::globalLogger(), first) << "an existing logger is kept";

    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info,
                 "/src/service/src/main.cpp", 12, QStringLiteral("Arguments=/svc"), 0);
    const QByteArray text = readAll(root.real(CGlobal::mainLogFilePath()));
    EXPECT_TRUE(text.contains("*          PEVRA Log ")) << text.constData();
    EXPECT_TRUE(text.contains(":: [main.cpp:12] :: Arguments=/svc\n\n"));

    // A new cycle: the logger is deleted and set up again.
    CGlobal::deleteGlobalLogger();
    EXPECT_EQ(CGlobal::globalLogger(), nullptr);
    // File 3 is still small, so the new logger takes it again and appends. That is why the last
    // check finds two banners.
    CGlobal::initializeGlobalLogger(QStringLiteral("pevraservice"));
    EXPECT_EQ(CGlobal::mainLogFilePath(), QStringLiteral("/opt/pevra/tmp/pevraservice_3.log"));
    CGlobal::closeLogging();
    EXPECT_EQ(CGlobal::globalLogger(), nullptr);
    // The path can still be read after closeLogging, though the logger is gone.
    EXPECT_EQ(readAll(root.real(CGlobal::mainLogFilePath())).count("*          PEVRA Log "), 2);
}

} // namespace
