// The install engine's downgrade check: the installed version asked of the
// esxcli stand-in, the payload's version read from its file name, and the
// field-by-field comparison of the two.
#include "hosttools.h"
#include "logentries.h"

#include "engine/install.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

class InstalledComponent : public MainLogTest
{
protected:
    void esxcliState(const QByteArray &state)
    {
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("esxcli"), QStringLiteral("state.json"), state));
    }
    bool exists(const QString &systemPath) const { return QFileInfo::exists(root.real(systemPath)); }
    // The log directory's entries but the main log.
    QStringList workFiles() const
    {
        QStringList names = QDir(root.real(QStringLiteral("/opt/pevra/tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        names.removeAll(QFileInfo(CGlobal::mainLogFilePath()).fileName());
        return names;
    }

    hosttools::StandInsOnPath standIns;
    CInstall install;
};

const QByteArray kFooInstalled = R"({"components": [{"Name": "Foo", "DisplayVersion": "7.0.3-1"}]})";

struct DowngradeCase
{
    const char *name;
    const char *payload;
    bool downgrade;
    const char *payloadVersion;
};

void PrintTo(const DowngradeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Downgrade : public InstalledComponent, public ::testing::WithParamInterface<DowngradeCase>
{
};

TEST_P(Downgrade, ComparesTheInstalledVersionWithThePayloads)
{
    const DowngradeCase &c = GetParam();
    esxcliState(kFooInstalled);
    const QString payload = QString::fromUtf8(c.payload);
    QString name = QStringLiteral("stale");
    EXPECT_EQ(install.isDowngrade(payload, name), c.downgrade);
    EXPECT_EQ(name, QStringLiteral("Foo"));

    const std::vector<hosttools::ToolCall> calls = hosttools::toolCalls(root.path());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, QStringList({"--formatter=keyvalue", "software", "component", "get", "-n", "Foo"}));
    EXPECT_EQ(workFiles(), QStringList()) << "the details file is removed";

    const Entries entries = takeEntries();
    const auto has = [&entries](const std::string &entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    EXPECT_TRUE(has(infoEntry(QStringLiteral("Component name is Foo and displayversion is 7.0.3-1"))));
    EXPECT_TRUE(has(infoEntry(QStringLiteral("Component installed version is 7.0.3"))));
    EXPECT_TRUE(has(infoEntry(QStringLiteral("Component %1 to be installed has version %2").arg(payload, QString::fromUtf8(c.payloadVersion)))));
}

const DowngradeCase kDowngradeCases[] = {
    {"LowerPayload", "Foo_7.0.2-1.zip", true, "7.0.2"},
    {"SamePayload", "Foo_7.0.3-1.zip", false, "7.0.3"},
    {"SameVersionOtherBuild", "Foo_7.0.3-9.zip", false, "7.0.3"},
    {"HigherPayload", "Foo_7.1-1.zip", false, "7.1"},
    {"NameWithoutAnyVersion", "Foo", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Downgrade, ::testing::ValuesIn(kDowngradeCases),
                         [](const ::testing::TestParamInfo<DowngradeCase> &info) { return std::string(info.param.name); });

TEST_F(InstalledComponent, AComponentThatIsNotInstalledIsNoDowngrade)
{
    esxcliState(R"({"components": [{"Name": "Bar", "DisplayVersion": "9.9-1"}]})");
    QString name = QStringLiteral("stale");
    EXPECT_FALSE(install.isDowngrade(QStringLiteral("Foo_7.0.2-1.zip"), name));
    EXPECT_EQ(name, QString());
    EXPECT_EQ(workFiles(), QStringList()) << "Foo_7.0.2-1_componentDetails.log is removed";
    const Entries entries = takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(),
              infoEntry(QStringLiteral("Component Foo_7.0.2-1.zip is not installed on the server. Skipping uninstallation.")));
}

TEST_F(InstalledComponent, AnswerWithoutANameLineMeansNotInstalled)
{
    esxcliState(R"({"reports": {"software component get": "Component.Details.DisplayVersion.string=7.0.3-1\n"}})");
    QString name;
    EXPECT_FALSE(install.isDowngrade(QStringLiteral("Foo_7.0.2-1.zip"), name));
    EXPECT_EQ(name, QString());
    const Entries entries = takeEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), errorEntry(QStringLiteral("Component name or version could not be parsed"))), 1);
}

TEST_F(InstalledComponent, ADetailsFileThatCannotBeWrittenOrRemovedIsLogged)
{
    esxcliState(kFooInstalled);
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp/Foo_7.0.2-1_componentDetails.log/in the way"));
    QString name;
    EXPECT_EQ(install.getInstalledComponentVersion(QStringLiteral("Foo_7.0.2-1.zip"), name), QString());
    const Entries entries = takeEntries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], infoEntry(QStringLiteral("Read from file [Foo_7.0.2-1_componentDetails.log] failed")));
    EXPECT_EQ(entries.back(), infoEntry(QStringLiteral("Failed to remove  Foo_7.0.2-1_componentDetails.log file")));
}

// The shell runs in the working directory, so it is the root for the test:
// a payload name, being a file name, holds no "/".
class InRootDirectory
{
public:
    explicit InRootDirectory(const QString &path) : m_saved(QDir::currentPath()) { QDir::setCurrent(path); }
    ~InRootDirectory() { QDir::setCurrent(m_saved); }

private:
    const QString m_saved;
};

TEST_F(InstalledComponent, ShellTextInThePayloadNameStaysAName)
{
    esxcliState(kFooInstalled);
    const InRootDirectory inRoot(root.path());
    const QString hostile = QStringLiteral("$(touch planted);x'y`touch planted` \"z_1.0-1.zip");
    QString name;
    EXPECT_FALSE(install.isDowngrade(hostile, name));
    const std::vector<hosttools::ToolCall> calls = hosttools::toolCalls(root.path());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.value(5), hostile.left(hostile.indexOf(QLatin1Char('_'))));
    EXPECT_FALSE(exists(QStringLiteral("/planted")));
    EXPECT_EQ(workFiles(), QStringList()) << "the details file of that name was written and removed";
}

TEST_F(InstalledComponent, PayloadFieldsAreReadUpToTheFirstInvalidOne)
{
    esxcliState(kFooInstalled);
    QString name;
    EXPECT_TRUE(install.isDowngrade(QStringLiteral("Foo_1.2.3.zip"), name)) << "7.0.3 is above 1.2.3";
    const int fields[] = {1, 2, 3, -1, 0};
    for (int field = 0; field < CInstall::VERSION_FIELD_COUNT; ++field)
        EXPECT_EQ(install.versionFieldNumber(CInstall::PayloadVersionSlot, field), fields[field]) << field;
    const Entries entries = takeEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), errorEntry(QStringLiteral("SubSubMinor field value in version is set to -1"))), 1);
}

// --- versions compared -----------------------------------------------------------------

struct CompareCase
{
    const char *name;
    const char *installed;
    const char *payload;
    int order; // installed against payload
};

void PrintTo(const CompareCase &c, std::ostream *os)
{
    *os << c.name;
}

class VersionOrder : public MainLogTest, public ::testing::WithParamInterface<CompareCase>
{
protected:
    int compare(const char *installed, const char *payload)
    {
        CInstall install;
        EXPECT_TRUE(install.parseVersion(QString::fromUtf8(installed), CInstall::InstalledVersionSlot));
        EXPECT_TRUE(install.parseVersion(QString::fromUtf8(payload), CInstall::PayloadVersionSlot));
        return install.compareVersions();
    }
};

TEST_P(VersionOrder, ComparesFieldByFieldEitherWayRound)
{
    const CompareCase &c = GetParam();
    EXPECT_EQ(compare(c.installed, c.payload), c.order);
    EXPECT_EQ(compare(c.payload, c.installed), -c.order);
}

const CompareCase kCompareCases[] = {
    {"LettersAboveThePlainNumber", "1.10a", "1.10", 1},
    {"PlainNumberBelowLetters", "1.10", "1.10b", -1},
    {"LettersComparedAsText", "1.10a", "1.10b", -1},
    {"NumbersNotText", "1.9", "1.10", -1},
    {"MissingFieldsAreZero", "2.0", "2.0.0.0.1", -1},
    {"OnlyDigitsAndTheLettersAfterThemCount", "1.10a5", "1.10a6", 0},
    {"DigitsBeforeLetters", "1.9z", "1.10a", -1},
    {"OnlyFiveFieldsCount", "1.2.3.4.5.6", "1.2.3.4.5.7", 0},
    {"Equal", "7.0.3", "7.0.3", 0},
    {"EmptyIsAllZero", "", "0.0", 0},
    {"InvalidFieldIsBelowZero", "x1", "0", -1},
    {"FieldsAfterAnInvalidOneAreZero", "1.x.9", "1.0.0", -1},
    {"TextAfterABlankIsIgnored", "1.2 beta 3", "1.2", 0},
    {"EmptyFieldEndsTheVersion", "1..3", "1", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, VersionOrder, ::testing::ValuesIn(kCompareCases),
                         [](const ::testing::TestParamInfo<CompareCase> &info) { return std::string(info.param.name); });

TEST_F(MainLogTest, AVersionStartingWithABlankIsNoVersion)
{
    CInstall install;
    EXPECT_FALSE(install.parseVersion(QStringLiteral(" 1.2"), CInstall::InstalledVersionSlot));
    EXPECT_TRUE(install.parseVersion(QStringLiteral("x1"), CInstall::InstalledVersionSlot));
    EXPECT_EQ(install.versionFieldNumber(CInstall::InstalledVersionSlot, 0), -1);
    EXPECT_EQ(takeEntries(), Entries{errorEntry(QStringLiteral("Major field value in version is set to -1"))});

    EXPECT_TRUE(install.parseVersion(QStringLiteral("1.10a"), CInstall::PayloadVersionSlot));
    EXPECT_EQ(install.versionFieldText(CInstall::PayloadVersionSlot, 1), QStringLiteral("10a"));
    EXPECT_TRUE(install.isVersionFieldAlphanumeric(CInstall::PayloadVersionSlot, 1));
}

TEST(VersionField, SplitsIntoLeadingDigitsAndTheLettersAfterThem)
{
    const CInstall install;
    const struct
    {
        const char *text;
        const char *digits;
        const char *letters;
    } table[] = {{"10a5", "10", "a"}, {"12", "12", ""}, {"abc", "", "abc"}, {"", "", ""}, {"7-rc.1", "7", "-rc."}};
    for (const auto &row : table) {
        const QStringList parts = install.splitVersionField(QString::fromUtf8(row.text));
        ASSERT_EQ(parts.size(), 2) << row.text;
        EXPECT_EQ(parts[0].toStdString(), row.digits) << row.text;
        EXPECT_EQ(parts[1].toStdString(), row.letters) << row.text;
    }
}

} // namespace
