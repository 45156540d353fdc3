#include "hintent/hintent.h"
#include "logger_testsupport.h"
#include "recorddescribe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

const QString kVital = QStringLiteral("/opt/pevra/vital");

// A root with the vital directory and the main log, so the write's log line
// can be read back.
class RecordFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        root.makeDirectory(kVital);
        CGlobal::initializeLogging(QStringLiteral("pevra"));
    }
    QString real(const QString &className) const { return root.real(kVital + '/' + className + ".json"); }
    QByteArray mainLog() const { return readAll(root.real(CGlobal::mainLogFilePath())); }
    QStringList vitalFiles() const
    {
        return QDir(root.real(kVital)).entryList(QDir::Files | QDir::Hidden);
    }
    void plant(const QString &className, const QByteArray &bytes) const
    {
        QFile file(real(className));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }

    TempRoot root;
    SyslogRecorder syslog;
};

mode_t modeOf(const QString &realPath)
{
    struct stat info;
    return ::stat(QFile::encodeName(realPath).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

HSharedPtr settingsRecord(const QString &name)
{
    HSharedPtr record(new CHIntent("CPEVRAData"));
    record->enableActiveRecord();
    record->setString("Name", name);
    return record;
}

TEST_F(RecordFile, WriteThenLoadRoundTrips)
{
    plant("CPEVRAData", "{\"old\":1}");
    bool ok = false;
    CHIntent::writeToJsonFile(settingsRecord(QString::fromUtf8("caf\xc3\xa9\n")), "CPEVRAData", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(readAll(real("CPEVRAData")), QByteArray("{\"Name\":\"caf\xc3\xa9\\n\"}"));
    EXPECT_EQ(modeOf(real("CPEVRAData")), 0600u) << "the replaced file was 0604";
    EXPECT_EQ(vitalFiles(), QStringList{"CPEVRAData.json"}) << "no temporary file left";
    EXPECT_EQ(mainLog().count("Writing to Metadata in File: /opt/pevra/vital/CPEVRAData.json\n"), 1)
        << mainLog().constData();
    EXPECT_TRUE(mainLog().contains("[INFO] :: ")) << mainLog().constData();
    EXPECT_TRUE(mainLog().contains(" :: [hintent:")) << mainLog().constData();

    ok = false;
    const HSharedPtr back = CHIntent::loadFromJsonFile("CPEVRAData", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(describeRecord(back).toStdString(), "anonymous{Name:String=\"caf\xc3\xa9\n\"}");
}

TEST_F(RecordFile, FailedWriteKeepsTheOldFile)
{
    plant("CPEVRAData", "{\"old\":1}");

    // The file-size limit cuts the new content short after the temporary
    // file was opened; it leaves room for the log's entries.
    bool ok = true;
    {
        const FileSizeLimit limit(mainLog().size() + 4096);
        CHIntent::writeToJsonFile(settingsRecord(QString(20000, 'n')), "CPEVRAData", &ok);
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(real("CPEVRAData")), QByteArray("{\"old\":1}"));
    EXPECT_EQ(vitalFiles(), QStringList{"CPEVRAData.json"});

    // Without the directory nothing can be written; the line is logged first.
    ok = true;
    ASSERT_TRUE(QDir(root.real(kVital)).removeRecursively());
    CHIntent::writeToJsonFile(settingsRecord("x"), "CPEVRAData", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(mainLog().count("Writing to Metadata in File: /opt/pevra/vital/CPEVRAData.json"), 2);
}

TEST_F(RecordFile, ClassNamesThatLeaveTheDirectoryAreRefused)
{
    root.makeDirectory("/opt/pevra/vital/sub");
    QFile outside(root.real("/opt/pevra/CPEVRAData.json"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("{\"planted\":1}");
    outside.close();

    const QString names[] = {"", ".", "..", "../CPEVRAData", "sub/x", QString("a") + QChar(0) + "b"};
    for (const QString &name : names) {
        bool ok = true;
        CHIntent::writeToJsonFile(settingsRecord("x"), name, &ok);
        EXPECT_FALSE(ok) << name.toStdString();
        ok = true;
        EXPECT_FALSE(CHIntent::loadFromJsonFile(name, &ok)) << name.toStdString();
        EXPECT_FALSE(ok) << name.toStdString();
        EXPECT_FALSE(CHIntent::removeJsonFile(name)) << name.toStdString();
        EXPECT_EQ(CHIntent::jsonFilePath(name), QString()) << name.toStdString();
    }
    EXPECT_TRUE(outside.exists());
    EXPECT_TRUE(vitalFiles().isEmpty()) << vitalFiles().join(',').toStdString();
    EXPECT_FALSE(mainLog().contains("Writing to Metadata"));
    EXPECT_EQ(CHIntent::jsonFilePath("CPEVRAData"), "/opt/pevra/vital/CPEVRAData.json");
}

TEST_F(RecordFile, LoadGivesARecordOnlyForAnObject)
{
    struct Case
    {
        const char *name;
        const char *content; // null: no file
        const char *record;
        bool ok;
    };
    const Case cases[] = {
        {"no file", nullptr, "null", false},
        {"empty file", "", "null", false},
        {"empty object", "{}", "anonymous{}", true},
        {"byte-order mark and comment", "\xef\xbb\xbf{\"a\":1} // saved\n", "anonymous{a:LongLong=1}", true},
        {"null", "null", "null", false},
        {"array", "[1]", "null", false},
        {"cut in a member", "{\"a\":1,\"b", "null", false},
        {"array inside an array", "{\"a\":[[1]]}", "null", false},
    };
    for (const Case &c : cases) {
        QFile::remove(real("CCase"));
        if (c.content)
            plant("CCase", c.content);
        bool ok = !c.ok;
        EXPECT_EQ(describeRecord(CHIntent::loadFromJsonFile("CCase", &ok)).toStdString(), c.record) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

TEST_F(RecordFile, RemoveAnswersWhetherTheFileIsGone)
{
    EXPECT_TRUE(CHIntent::removeJsonFile("CMissing"));
    plant("CPEVRAData", "{}");
    EXPECT_TRUE(CHIntent::removeJsonFile("CPEVRAData"));
    EXPECT_FALSE(QFile::exists(real("CPEVRAData")));
}

// What a killed run leaves behind while it replaces a record: the hidden
// temporary file of the writer. Only that exact name goes at start-up;
// every other name in the directory, and a write still in progress, stay.
TEST_F(RecordFile, StartUpRemovesOnlyTheLeftoversOfInterruptedWrites)
{
    struct Case
    {
        const char *name;
        bool removed;
    };
    const Case cases[] = {
        {".CPEVRAData.json.Ab12Cd", true},
        {".CPEVRASettingsData.json.000000", true},
        {".C.json.zzzzzz", true},
        {"CPEVRAData.json", false},
        {"CPEVRAData.json.Ab12Cd", false},   // not hidden
        {".CPEVRAData.json.Ab12C", false},   // five characters
        {".CPEVRAData.json.Ab12Cd7", false}, // seven
        {".CPEVRAData.json.Ab-2Cd", false},  // not of the writer's alphabet
        {".CPEVRAData.txt.Ab12Cd", false},   // not a record
        {".json.Ab12Cd", false},             // no record name
        {".pevra_aes.Ab12Cd", false},
        {"AppToken.dat", false},
    };
    for (const Case &c : cases) {
        QFile file(root.real(kVital + '/' + c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        file.write("{\"cut");
    }
    // A directory and a link of the pattern's form are no leftovers of a write.
    ASSERT_TRUE(QDir(root.real(kVital)).mkdir(".CDirectory.json.Ab12Cd"));
    const QString outside = root.real(QStringLiteral("/opt/pevra/tmp/outside.json"));
    plant("COutside", "{}");
    ASSERT_TRUE(QFile::copy(real("COutside"), outside));
    ASSERT_TRUE(QFile::link(outside, root.real(kVital + "/.CLink.json.Ab12Cd")));
    // A write in progress in another run holds its temporary file locked.
    const QString busy = root.real(kVital + "/.CBusy.json.Qw12Er");
    const int writer = ::open(QFile::encodeName(busy).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_EQ(CHIntent::removeInterruptedJsonWrites(), 3);
    ::close(writer);

    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(root.real(kVital + '/' + c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo::exists(busy));
    EXPECT_TRUE(QFileInfo(root.real(kVital + "/.CDirectory.json.Ab12Cd")).isDir());
    EXPECT_TRUE(QFileInfo(root.real(kVital + "/.CLink.json.Ab12Cd")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(mainLog().contains("Removed /opt/pevra/vital/.CPEVRAData.json.Ab12Cd, left by an interrupted write"));
    // Once the writer is gone its file is a leftover like the others.
    EXPECT_EQ(CHIntent::removeInterruptedJsonWrites(), 1);
    EXPECT_FALSE(QFileInfo::exists(busy));
}

// The writer's temporary file is locked while it is written, so that the
// clean-up of another run passes over it; a finished write leaves none.
TEST_F(RecordFile, AFinishedWriteLeavesNoTemporaryFile)
{
    bool ok = false;
    CHIntent::writeToJsonFile(settingsRecord("x"), "CPEVRAData", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(vitalFiles(), QStringList{"CPEVRAData.json"});
    EXPECT_EQ(CHIntent::removeInterruptedJsonWrites(), 0);
}

} // namespace

// The idle service asks for the same records every few seconds: a file is
// parsed again only once its content changed, whichever way it changed.
TEST_F(RecordFile, UnchangedFileIsParsedOnce)
{
    CHIntent::writeToJsonFile(settingsRecord(QStringLiteral("first")), QStringLiteral("CPEVRAData"));
    const quint64 before = CHIntent::jsonFileParses();
    for (int i = 0; i < 3; ++i) {
        const HSharedPtr loaded = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->getString("Name"), QStringLiteral("first"));
    }
    EXPECT_EQ(CHIntent::jsonFileParses() - before, 1u);

    struct Change
    {
        const char *how;
        std::function<void()> make;
        QString name;
    };
    const std::vector<Change> changes = {
        {"replaced whole",
         [&] { CHIntent::writeToJsonFile(settingsRecord(QStringLiteral("other")), QStringLiteral("CPEVRAData")); },
         QStringLiteral("other")},
        // The same size, in place, right after a read.
        {"rewritten in place", [&] { plant(QStringLiteral("CPEVRAData"), R"({"Name":"third"})"); },
         QStringLiteral("third")},
        {"rewritten in place again", [&] { plant(QStringLiteral("CPEVRAData"), R"({"Name":"forth"})"); },
         QStringLiteral("forth")},
    };
    for (const Change &change : changes) {
        change.make();
        const HSharedPtr loaded = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"));
        ASSERT_TRUE(loaded) << change.how;
        EXPECT_EQ(loaded->getString("Name"), change.name) << change.how;
    }
    ASSERT_TRUE(QFile::remove(real(QStringLiteral("CPEVRAData"))));
    EXPECT_FALSE(CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"))) << "a removed file is not remembered";
}

// The shared read-only record answers what a load answers, is made once per
// version of the file, follows every change, and no edit of a loaded copy
// reaches it.
TEST_F(RecordFile, ViewFollowsTheFileAndNoCopyReachesIt)
{
    const QString name = QStringLiteral("CPEVRAData");
    EXPECT_FALSE(CHIntent::viewJsonFile(name)) << "no file, no record";
    CHIntent::writeToJsonFile(settingsRecord(QStringLiteral("first")), name);
    const quint64 before = CHIntent::jsonFileParses();
    const QSharedPointer<const CHIntent> view = CHIntent::viewJsonFile(name);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getString("Name"), QStringLiteral("first"));
    EXPECT_EQ(CHIntent::viewJsonFile(name), view) << "one record for one version of the file";
    const HSharedPtr loaded = CHIntent::loadFromJsonFile(name);
    ASSERT_TRUE(loaded);
    loaded->setString(QStringLiteral("Name"), QStringLiteral("edited"));
    EXPECT_EQ(CHIntent::viewJsonFile(name)->getString("Name"), QStringLiteral("first"));
    EXPECT_EQ(CHIntent::jsonFileParses() - before, 1u);

    struct Change
    {
        const char *how;
        QByteArray bytes;
        bool record;
    };
    const std::vector<Change> changes = {
        {"rewritten in place", R"({"Name":"third"})", true},
        {"no record in it: a nested array", R"({"Name":[[1]]})", false},
        {"not JSON", "{", false},
        {"back to a record", R"({"Name":"forth"})", true},
    };
    for (const Change &change : changes) {
        plant(name, change.bytes);
        const QSharedPointer<const CHIntent> now = CHIntent::viewJsonFile(name);
        EXPECT_EQ(bool(now), bool(CHIntent::loadFromJsonFile(name))) << change.how;
        ASSERT_EQ(bool(now), change.record) << change.how;
        if (now)
            EXPECT_EQ(now->getString("Name"), QString::fromUtf8(change.bytes.mid(9, 5))) << change.how;
    }
    ASSERT_TRUE(QFile::remove(real(name)));
    EXPECT_FALSE(CHIntent::viewJsonFile(name)) << "a removed file is not remembered";
}
