// The rules of a queued component that need no controller: its
// configuration text read and its file written (never through a link that
// lies at the controller's path), the release rule of the program's own
// component, the file-name check and the list of install switches.
#include "logentries.h"
#include "zolqueuedupdateapply_support.h"

#include <QFileInfo>

#include <ostream>
#include <unistd.h>

namespace {

using namespace queuedapplytest;

// The executor gets a null adapter, so a rule in this fixture that reached for the controller
// would have nothing to talk to. QueuedRelease builds on the same fixture to ask its version
// question of a real executor.
class QueuedComponentRules : public testsupport::MainLogTest {
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        executor.reset(new ApplyExecutor(&metadata, nullptr));
    }
    HSharedPtr entry(const QString &fileName, const QString &content)
    {
        HSharedPtr record(new CHIntent());
        record->setStringValue(QStringLiteral("Type"), QStringLiteral("file"));
        record->setStringValue(QStringLiteral("FileName"), fileName);
        record->setStringValue(QStringLiteral("Content"), content);
        return record;
    }
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    // Declared ahead of the executor, which keeps its address: members are destroyed in reverse
    // order, so the executor goes first.
    QueueMetadata metadata{nullptr};
    std::unique_ptr<ApplyExecutor> executor;
};

TEST_F(QueuedComponentRules, AConfigurationEntryBecomesItsFileWithMissingFoldersMade)
{
    // The entry names the path as the host knows it, while the test looks for the file below its
    // own root. The two must be kept apart: records take the plain path, checks on disk take
    // root.real().
    const QString target = root.real(QStringLiteral("/etc/component/a/b.conf"));
    ASSERT_TRUE(executor->writeComponentConfigurationFiles(
        entry(QStringLiteral("/etc/component/a/b.conf"), QStringLiteral("k=v \u00e9"))));
    // The accented letter pins the encoding. UTF-8 writes it as two bytes, so the file holds 6
    // bytes; a Latin-1 write would give 5.
    EXPECT_EQ(contentOf(target), QStringLiteral("k=v \u00e9").toUtf8());
    // An earlier file is replaced, not appended to.
    ASSERT_TRUE(executor->writeComponentConfigurationFiles(
        entry(QStringLiteral("/etc/component/a/b.conf"), QStringLiteral("k=w"))));
    // The new text is 3 bytes against the 6 of the earlier one, so a write over the old bytes
    // without cutting the file would leave a tail here.
    EXPECT_EQ(contentOf(target), QByteArray("k=w"));
    // A null record is answered with false, not dereferenced.
    EXPECT_FALSE(executor->writeComponentConfigurationFiles(HSharedPtr()));
}

TEST_F(QueuedComponentRules, ALinkAtThePathIsReplacedAndItsTargetLeftAlone)
{
    root.makeDirectory(QStringLiteral("/etc/component"));
    const QString victim = root.real(QStringLiteral("/etc/shadow-like"));
    {
        // The block ends the QFile's life, which flushes "secret" to disk before the links are
        // laid and the executor writes.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    const QString link = root.real(QStringLiteral("/etc/component/b.conf"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);
    // A dangling link too: following it would create its target.
    const QString dangling = root.real(QStringLiteral("/etc/component/c.conf"));
    const QString nowhere = root.real(QStringLiteral("/etc/created-through-link"));
    ASSERT_EQ(::symlink(QFile::encodeName(nowhere).constData(), QFile::encodeName(dangling).constData()), 0);

    EXPECT_TRUE(executor->writeComponentConfigurationFiles(
        entry(QStringLiteral("/etc/component/b.conf"), QStringLiteral("k=v"))));
    EXPECT_TRUE(executor->writeComponentConfigurationFiles(
        entry(QStringLiteral("/etc/component/c.conf"), QStringLiteral("k=v"))));
    EXPECT_EQ(contentOf(victim), QByteArray("secret"));
    // isSymLink() looks at the path itself, not at what it points to, so this shows that the link
    // has given way to a regular file.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(link), QByteArray("k=v"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_EQ(contentOf(dangling), QByteArray("k=v"));
}

TEST_F(QueuedComponentRules, APathThatCannotBeWrittenIsRefusedWithItsReason)
{
    // Three ways to fail: a directory stands where the file should go, a plain file stands where a
    // parent folder is needed, and the file name is empty.
    root.makeDirectory(QStringLiteral("/etc/component/dir.conf"));
    {
        QFile file(root.real(QStringLiteral("/etc/plainfile")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Entries logged so far are dropped, since the comparison below takes the whole log.
    takeEntries();
    EXPECT_FALSE(executor->writeComponentConfigurationFiles(
        entry(QStringLiteral("/etc/component/dir.conf"), QStringLiteral("x"))));
    EXPECT_FALSE(executor->writeComponentConfigurationFiles(
        entry(QStringLiteral("/etc/plainfile/b.conf"), QStringLiteral("x"))));
    EXPECT_FALSE(executor->writeComponentConfigurationFiles(entry(QString(), QStringLiteral("x"))));
    // The full list is compared in order: one entry for each refusal, naming the path as the
    // record gave it and not the one below the test's root. The empty name leaves nothing between
    // "edit" and the full stop.
    EXPECT_EQ(takeEntries(),
              (std::vector<std::string>{
                  testsupport::errorEntry(QStringLiteral("Unable to open component configuration file for "
                                                         "edit /etc/component/dir.conf.")),
                  testsupport::errorEntry(QStringLiteral("Unable to create directory for generating component "
                                                         "configuration files /etc/plainfile/b.conf")),
                  testsupport::errorEntry(QStringLiteral("Unable to open component configuration file for edit ."))}));
}

struct ConfigurationTextCase {
    const char *name;
    QByteArray text; // as the controller sends it
    const char *fileName; // of the record read; "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure; without
// it the raw bytes of the struct would be shown.
void PrintTo(const ConfigurationTextCase &c, std::ostream *os)
{
    *os << c.name;
}

// EndsAtNul is read because the text counts up to the zero byte only; what follows would spoil the
// JSON. UrlAlphabet has "?>>" at offset 36, a multiple of 3, so the three bytes form their own
// group: "Pz4+" in the standard alphabet, "Pz4-" in the URL one, and the "-" makes the text
// unreadable here. NotAnObject decodes to valid JSON and is still refused.
const ConfigurationTextCase kConfigurationTexts[] = {
    {"Plain", QByteArray(R"({"Type":"File","FileName":"/x/a.conf","Content":"k=v"})").toBase64(), "/x/a.conf"},
    {"EndsAtNul", (QByteArray(R"({"Type":"File","FileName":"/x/a.conf","Content":"k"})") + '\0' + "garbage").toBase64(),
     "/x/a.conf"},
    {"NotBase64", "{\"Type\":\"File\"}", ""},
    {"UrlAlphabet", QByteArray(R"({"Type":"File","FileName":"/x/a.conf?>>"})").toBase64(QByteArray::Base64UrlEncoding),
     ""},
    {"NotAnObject", QByteArray("[1,2]").toBase64(), ""},
    {"NotJson", QByteArray("k=v").toBase64(), ""},
    {"BadPadding", "eyJ9=", ""},
};

class QueuedConfigurationText : public ::testing::TestWithParam<ConfigurationTextCase> { };

TEST_P(QueuedConfigurationText, IsReadOnlyWhenItIsTheBase64OfAnObject)
{
    const ConfigurationTextCase &c = GetParam();
    const HSharedPtr record = CZOLQueuedUpdateExecutor::parseComponentConfiguration(QString::fromLatin1(c.text));
    if (!*c.fileName) {
        EXPECT_FALSE(record);
        return;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getStringValue(QStringLiteral("FileName")).toStdString(), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedConfigurationText, ::testing::ValuesIn(kConfigurationTexts),
                         [](const ::testing::TestParamInfo<ConfigurationTextCase> &info) {
                             // The name becomes the test's suffix, so it must be unique in its
                             // table and made of ASCII letters, digits and underscores.
                             return std::string(info.param.name);
                         });

struct ReleaseCase {
    const char *name;
    const char *available;
    const char *installed;
    bool newer;
};

void PrintTo(const ReleaseCase &c, std::ostream *os)
{
    *os << c.name;
}

// Fields are compared from the left and the first difference decides: 2025.12.00 loses to
// 2026.09.00 in spite of its higher second field. Absent or non-numeric fields count as 0, so
// 2026.x.5 is read as 2026.0.5 and beats 2026.00.04. DecimalNotOctal reads 010 as 10, above 9;
// read as octal it would be 8 and lose.
const ReleaseCase kReleases[] = {
    {"Same", "2026.09.00", "2026.09.00", false},
    {"OnlyBuildNumberDiffers", "2026.09.00.7", "2026.09.00", false},
    {"MinorNewer", "2026.10.00", "2026.09.00", true},
    {"PatchNewer", "2026.09.01", "2026.09.00", true},
    {"MajorOlderMinorNewer", "2025.12.00", "2026.09.00", false},
    {"MissingFieldsReadAsZero", "2026.9", "2026.09.00", false},
    {"MissingFieldOlder", "2026", "2026.09.00", false},
    {"NonNumericFieldIsZero", "2026.x.5", "2026.00.04", true},
    {"Empty", "", "2026.09.00", false},
    {"DecimalNotOctal", "2026.010.00", "2026.09.00", true},
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class QueuedRelease : public QueuedComponentRules, public ::testing::WithParamInterface<ReleaseCase> { };

TEST_P(QueuedRelease, IsNewerByItsFirstThreeFields)
{
    const ReleaseCase &c = GetParam();
    EXPECT_EQ(executor->isNewerRelease(QString::fromLatin1(c.available), QString::fromLatin1(c.installed)), c.newer);
    // Equal means that neither is newer than the other. The reverse question is asked only when
    // the first answer was no.
    const bool equal
        = !c.newer && !executor->isNewerRelease(QString::fromLatin1(c.installed), QString::fromLatin1(c.available));
    const std::vector<std::string> logged = takeEntries();
    const std::string sameLine = "[INFO] Upgrade is not allowed if Component versions are same and only "
                                 "build no is different";
    // For equal releases both calls log the line, hence 2. An older release also gets two calls
    // but logs nothing, so the line must depend on equality and not on a mere "not newer".
    EXPECT_EQ(std::count(logged.begin(), logged.end(), sameLine), equal ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueuedRelease, ::testing::ValuesIn(kReleases),
                         [](const ::testing::TestParamInfo<ReleaseCase> &info) {
                             return std::string(info.param.name);
                         });

// Dots are refused only as the whole name "." or "..", so "c..zip" passes. A backslash is refused
// like a slash although it is an ordinary character in a POSIX file name.
TEST(QueuedComponentNames, OnlyAPlainNameInsideTheStagingDirectoryIsTaken)
{
    for (const char *taken : {"c.zip", "c..zip", ".c.zip", "c.ZIP", "a b.zip"})
        EXPECT_TRUE(CZOLQueuedUpdateExecutor::isQueuedComponentFileName(QString::fromLatin1(taken))) << taken;
    for (const char *refused : {"", ".", "..", "../c.zip", "a/c.zip", "/c.zip", "a\\c.zip", "c.zip/"})
        EXPECT_FALSE(CZOLQueuedUpdateExecutor::isQueuedComponentFileName(QString::fromLatin1(refused))) << refused;
    // A QString carries the zero character along, but a C path would end at it and name the file
    // "c" instead.
    EXPECT_FALSE(CZOLQueuedUpdateExecutor::isQueuedComponentFileName(QStringLiteral("c") + QChar(0) + "x.zip"));
}

// Neighbouring blanks are not merged: two of them enclose an empty switch, and a lone blank
// separates two empty ones. An empty text gives an empty list, where a bare QString::split would
// return one empty element.
TEST(QueuedComponentSwitches, SplitAtEverySingleBlank)
{
    EXPECT_TRUE(CZOLQueuedUpdateExecutor::executionParameterList(QString()).isEmpty());
    EXPECT_EQ(CZOLQueuedUpdateExecutor::executionParameterList(QStringLiteral("-s  -f")),
              (QStringList{QStringLiteral("-s"), QString(), QStringLiteral("-f")}));
    EXPECT_EQ(CZOLQueuedUpdateExecutor::executionParameterList(QStringLiteral(" ")),
              (QStringList{QString(), QString()}));
}

} // namespace
