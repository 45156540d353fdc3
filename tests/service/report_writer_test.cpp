// The report writer's line layout and output targets, the message registry
// lookup, the one-pass fill of message arguments, and the program's own
// registry as shipped.
#include "reportsupport.h"

#include "constants/messagecode.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace reporttest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

struct LayoutCase
{
    std::string name;
    QString key;
    QString value;
    QString line;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(ReportLayout, KeyAndValueEachFillFortyCharacters)
{
    EXPECT_EQ(CReport::keyValueLine(GetParam().key, GetParam().value).toStdString(), GetParam().line.toStdString());
}

const QString kFortyKey = QString(40, QLatin1Char('k'));
const QString kLongKey = QString(45, QLatin1Char('k'));
const QString kLongValue = QString(50, QLatin1Char('v'));

const LayoutCase kLayouts[] = {
    {"KeyOf21GetsNineteenDots", QStringLiteral("System Update Manager"), QStringLiteral("OS Administrator"),
     QStringLiteral("System Update Manager") + QString(19, QLatin1Char('.')) + QStringLiteral(": OS Administrator") +
         QString(24, QLatin1Char(' '))},
    {"KeyOfFortyGetsNoDots", kFortyKey, QStringLiteral("v"), kFortyKey + QStringLiteral(": v") + QString(39, ' ')},
    {"LongKeyIsKeptWhole", kLongKey, QStringLiteral("v"), kLongKey + QStringLiteral(": v") + QString(39, ' ')},
    {"EmptyValueIsFortyBlanks", QStringLiteral("Task Status"), QString(),
     QStringLiteral("Task Status") + QString(29, '.') + QStringLiteral(": ") + QString(40, ' ')},
    {"LongValueIsNotCut", QStringLiteral("Task Status"), kLongValue,
     QStringLiteral("Task Status") + QString(29, '.') + QStringLiteral(": ") + kLongValue},
};

INSTANTIATE_TEST_SUITE_P(Lines, ReportLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

class ReportWriter : public ReportTest
{
};

TEST_F(ReportWriter, FileOutputReplacesTheFileAndWritesLinesAsTheyCome)
{
    writeSystemFile(QStringLiteral("/opt/pevra/tmp/out.txt"), "old content that is longer than the new\n");
    {
        CReport report(&metadata, QStringLiteral("/opt/pevra/tmp/out.txt"), true);
        EXPECT_TRUE(report.isFileOpen());
        report.print(QStringLiteral("first"));
        report.printLine(QStringLiteral("Key"), QStringLiteral("é"), true);
    }
    EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/opt/pevra/tmp/out.txt"))),
              QByteArray("first\n--------------------\n") +
                  CReport::keyValueLine(QStringLiteral("Key"), QStringLiteral("é")).toUtf8() + "\n");
}

TEST_F(ReportWriter, AFileThatDoesNotOpenDropsEveryLine)
{
    takeEntries();
    {
        CReport report(&metadata, QStringLiteral("/opt/pevra/tmp/missing/out.txt"), true);
        EXPECT_FALSE(report.isFileOpen());
        report.print(QStringLiteral("dropped"));
        report.generateReport(false);
    }
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/opt/pevra/tmp/missing/out.txt"))));
    const settingsstore::Entries entries = takeEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), errorEntry(QStringLiteral("Failed to open /opt/pevra/tmp/missing/out.txt for writing")));
}

TEST_F(ReportWriter, ConsoleOutputIsOneLinePerPrint)
{
    CReport report(&metadata, QString(), false);
    testsupport::ConsoleCapture console;
    report.print(QStringLiteral("one"));
    report.printLine(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(console.take(), "one\n" + CReport::keyValueLine(QStringLiteral("k"), QStringLiteral("v")).toStdString() + "\n");
}

TEST_F(ReportWriter, DowngradeAndRewriteExistOnlyWhenTheManagerOffersThem)
{
    for (const bool offered : {false, true}) {
        dataService.downgradeAndRewrite = offered;
        CReport report(&metadata, QString(), false);
        const HSharedPtr status = report.statusRecord();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->hasMember(QStringLiteral("Downgrade")), offered);
        EXPECT_EQ(status->hasMember(QStringLiteral("Rewrite")), offered);
        EXPECT_EQ(status->getString(QStringLiteral("Force Deploy")), QStringLiteral("No"));
        EXPECT_TRUE(status->hasMember(QStringLiteral("Current Zol Time in UTC")));
        EXPECT_FALSE(status->hasMember(QStringLiteral("User Action Needed")));
    }
}

// ---- the registries ----

struct LookupCase
{
    std::string name;
    QByteArray own;     // the program's registry ("" leaves it missing)
    QByteArray manager; // the update manager's registry in the staging directory
    const char *code;
    bool withMessage;
    bool managerRegistry;
    QString result;
    std::string error; // the one ERROR line, with <own> and <manager> for the paths
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegistryLookup : public ReportTest, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(RegistryLookup, FindsTheEntryOrLogsWhyNot)
{
    const LookupCase &c = GetParam();
    plantDefaults(settingsstore::kPevraData,
                  [](CHIntent &r) { r.setString(QStringLiteral("StagingDirectory"), QStringLiteral("/staging")); });
    if (!c.own.isEmpty())
        ownRegistry(c.own);
    if (!c.manager.isEmpty())
        managerRegistry(c.manager);
    CReport report(&metadata, QString(), false);
    takeEntries();
    EXPECT_EQ(report.getResolutionMessage(QString::fromLatin1(c.code), c.withMessage, c.managerRegistry), c.result);
    QString error = QString::fromStdString(c.error);
    error.replace(QStringLiteral("<own>"), root.real(QStringLiteral("/opt/pevra/bin")) +
                                               QStringLiteral("/../data/PEVRARegistryEN_Redfish.json"));
    error.replace(QStringLiteral("<manager>"), QStringLiteral("/staging/TRELMRegistryEN.json"));
    const settingsstore::Entries expected = c.error.empty()
                                                ? settingsstore::Entries{infoEntry("Resolution message is" + c.result)}
                                                : settingsstore::Entries{errorEntry(error)};
    EXPECT_EQ(takeEntries(), expected);
}

const QByteArray kSentences = registry({{"StagingTimeOutOccurred", "Staging timed out.", "Retry."},
                                        {"Quiet", "Nothing to do.", "none"},
                                        {"Exact", "Nothing to do.", "None"}});

const LookupCase kLookups[] = {
    {"SentencesStandBackToBack", kSentences, "", "StagingTimeOutOccurred", true, false, "Staging timed out.Retry.", ""},
    {"ResolutionAlone", kSentences, "", "StagingTimeOutOccurred", false, false, "Retry.", ""},
    {"NoneInAnyCaseLeavesTheMessage", kSentences, "", "Quiet", true, false, "Nothing to do.", ""},
    {"NoneWithoutTheMessageIsNone", kSentences, "", "Exact", false, false, "None", ""},
    {"TheManagersRegistryIsInStaging", registry({{"X", "own", "own"}}),
     registry({{"ComponentDeploymentInProgress", "Deploying %1.", "Wait."}}), "ComponentDeploymentInProgress", true,
     true, "Deploying %1.Wait.", ""},
    {"AMissingCode", kSentences, "", "Unknown", true, false, "", "File <own> does not contain Unknown code"},
    {"NotJson", "not json {", "", "Exact", true, false, "", "Could not convert JSON content from <own> to HIntent"},
    {"NoMessagesSection", "{\"Other\":{}}", "", "Exact", true, false, "",
     "File <own> does not contain 'Messages' section"},
    {"AMissingFile", "", "", "Exact", true, true, "", "Reading Contents from file <manager> failed"},
    {"AnEntryWithoutResolution", "{\"Messages\":{\"M\":{\"Message\":\"Only.\"}}}", "", "M", true, false, "Only.",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Codes, RegistryLookup, ::testing::ValuesIn(kLookups),
                         [](const ::testing::TestParamInfo<LookupCase> &info) { return info.param.name; });

TEST_F(ReportWriter, TheRegistryIsReadAfreshOnEveryCall)
{
    ownRegistry(registry({{"A", "First.", "None"}}));
    CReport report(&metadata, QString(), false);
    EXPECT_EQ(report.getResolutionMessage(QStringLiteral("A"), true, false), QStringLiteral("First."));
    ownRegistry(registry({{"A", "Second.", "None"}}));
    EXPECT_EQ(report.getResolutionMessage(QStringLiteral("A"), true, false), QStringLiteral("Second."));
}

struct FillCase
{
    std::string name;
    QString text;
    QStringList arguments;
    QString filled;
};

void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlaceholderFill : public ::testing::TestWithParam<FillCase>
{
};

TEST_P(PlaceholderFill, FillsEveryPlaceholderInOnePass)
{
    EXPECT_EQ(CReport::fillPlaceholders(GetParam().text, GetParam().arguments), GetParam().filled);
}

const FillCase kFills[] = {
    {"InOrder", "%1 of %2", {"a", "b"}, "a of b"},
    {"AnArgumentHoldingAPlaceholderIsKept", "%1 then %2", {"%2", "x"}, "%2 then x"},
    {"LowestNumberTakesTheFirstArgument", "%3 and %1", {"a", "b"}, "b and a"},
    {"RepeatedPlaceholderFilledEverywhere", "%1/%1/%2", {"a", "b"}, "a/a/b"},
    {"MissingArgumentsLeaveTheRest", "%1 %2 %3", {"a"}, "a %2 %3"},
    {"ExtraArgumentsAreIgnored", "only %1", {"a", "b"}, "only a"},
    {"TwoDigitPlaceholders", "%10 %2", {"two", "ten"}, "ten two"},
    {"APercentWithoutDigitStays", "100% of %1", {"a"}, "100% of a"},
    {"NoArguments", "%1", {}, "%1"},
};

INSTANTIATE_TEST_SUITE_P(Texts, PlaceholderFill, ::testing::ValuesIn(kFills),
                         [](const ::testing::TestParamInfo<FillCase> &info) { return info.param.name; });

// Every event the report can look up in the program's registry (a request
// message of the program names any of them) has its Message and Resolution.
TEST(ShippedRegistry, HoldsEveryEventOfTheProgram)
{
    QFile file(QStringLiteral(PEVRA_SOURCE_DIR "/data/PEVRARegistryEN_Redfish.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object().value("Messages").toObject();
    ASSERT_FALSE(messages.isEmpty());
    int checked = 0;
    for (int code = 0; code < 200; ++code) {
        const QString name = getAuditEventName(code);
        if (name.isEmpty())
            continue;
        ++checked;
        const QJsonObject entry = messages.value(name).toObject();
        EXPECT_FALSE(entry.value("Message").toString().isEmpty()) << name.toStdString();
        EXPECT_FALSE(entry.value("Resolution").toString().isEmpty()) << name.toStdString();
    }
    EXPECT_GT(checked, 70);
}

} // namespace
