// Typed reads of one member of a cached namespace: the scalar reads throw
// for a name, a member or a type the caller did not expect, and answer their
// type's default when the namespace cannot be read; the record and list
// reads never throw and hand out copies.
#include "namespacedocuments.h"
#include "norvainterface_fixture.h"

#include <functional>
#include <ostream>
#include <stdexcept>

namespace {

using namespace interfacetest;

// The root document with a member of every scalar type and a record, a
// record list and a text list.
constexpr char kRichRoot[] =
    R"({"PollingIntervalInMinutes":5,"StagingDirectory":"/tmp/stagingdirectory","Mode":"AutoDeploy",)"
    R"("OperationRequestor":"OS Administrator","Ratio":2.5,"IsSelfUpdate":true,)"
    R"("Capabilities":["stage","deploy"],"Schedule":{"DateTime":"2024-05-01T12:00:00Z"},)"
    R"("Results":[{"MessageID":"first"},{"MessageID":"second"}]})";

// Four reads of four types cost a single GET: the first loads the root document, and the later
// ones are answered from the cached copy.
TEST_F(InterfaceTest, ScalarReadsAnswerTheCachedValuesFromOneRead)
{
    ASSERT_TRUE(store(kRoot, kRichRoot));
    std::optional<QString> etag;
    EXPECT_EQ(norva->getInt("ZRPEVRA", "PollingIntervalInMinutes", etag), 5);
    EXPECT_EQ(norva->getString("ZRPEVRA", "Mode", etag), "AutoDeploy");
    EXPECT_EQ(norva->getDouble("ZRPEVRA", "Ratio", etag), 2.5);
    EXPECT_TRUE(norva->getBool("ZRPEVRA", "IsSelfUpdate", etag));
    EXPECT_EQ(takeRequests(), std::vector<std::string>{line("GET", kRoot)});
}

// Selects which of the four scalar getters the test body calls, because the getters differ in name
// and return type and cannot share one call.
enum class Read { Int, String, Double, Bool };

// One read that must throw. The message is the whole text of the exception, so a change of wording
// in the reader has to be made here too.
struct ThrowCase
{
    const char *name;
    const char *key;
    const char *member;
    Read read;
    const char *message;
};

// A member that is absent and a member of another type give the same mismatch text. Only an empty
// name gets the "is missing" text, whose two spaces are left where the empty name was inserted.
const ThrowCase kThrows[] = {
    {"AbsentMemberIsATypeMismatch", "Settings", "StageRetryCount", Read::Int,
     "Type mismatch when reading field StageRetryCount from Zol"},
    {"EmptyNameIsMissing", "Settings", "", Read::Int, "Field  is missing while reading from Zol"},
    {"TextReadAsInt", "Settings", "RequestStatus", Read::Int, "Type mismatch when reading field RequestStatus from Zol"},
    {"IntReadAsText", "ZRPEVRA", "PollingIntervalInMinutes", Read::String,
     "Type mismatch when reading field PollingIntervalInMinutes from Zol"},
    {"BoolReadAsDouble", "Settings", "RebootAllowed", Read::Double,
     "Type mismatch when reading field RebootAllowed from Zol"},
    {"RecordReadAsBool", "Settings", "RebootOptions", Read::Bool,
     "Type mismatch when reading field RebootOptions from Zol"},
    {"AKeyWithoutANamespaceReadsAsEmpty", "DeployResults", "Anything", Read::String,
     "Type mismatch when reading field Anything from Zol"},
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name and
// not as a dump of the struct's bytes.
void PrintTo(const ThrowCase &c, std::ostream *os) { *os << c.name; }

class ScalarReadErrors : public InterfaceTest, public ::testing::WithParamInterface<ThrowCase>
{
};

TEST_P(ScalarReadErrors, AreThrownWithTheirText)
{
    const ThrowCase &c = GetParam();
    // Both documents are stored for every case, since the key of the row decides which one is
    // read.
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    ASSERT_TRUE(store(kSettings, namespacedocuments::kSettingsDocument));
    std::optional<QString> etag;
    const QString key = QString::fromLatin1(c.key);
    const QString member = QString::fromLatin1(c.member);
    // The catch is written out because the text of the exception is compared as well as its type.
    // An exception that is not a std::runtime_error passes this handler and fails the test.
    try {
        switch (c.read) {
        case Read::Int:
            norva->getInt(key, member, etag);
            break;
        case Read::String:
            norva->getString(key, member, etag);
            break;
        case Read::Double:
            norva->getDouble(key, member, etag);
            break;
        case Read::Bool:
            norva->getBool(key, member, etag);
            break;
        }
        // Reached only when the getter returned a value. Without it a read that stopped throwing
        // would pass unnoticed.
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), c.message);
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Interface, ScalarReadErrors, ::testing::ValuesIn(kThrows),
                         [](const ::testing::TestParamInfo<ThrowCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, ReadsWithTheDataServiceDownAnswerDefaultsWithoutThrowing)
{
    // Stopped before the first read, so no namespace is cached and each answer below comes from a
    // failed load.
    sim.Stop();
    std::optional<QString> etag;
    // StageRetryCount shows the difference between the two failures: with Settings loaded and the
    // member absent, getInt throws, but with Settings unreachable it answers 0. An exception
    // inside the block would also skip the reads after it.
    EXPECT_NO_THROW({
        EXPECT_EQ(norva->getInt("Settings", "StageRetryCount", etag), 0);
        EXPECT_EQ(norva->getString("ZRPEVRA", "Mode", etag), "");
        EXPECT_EQ(norva->getDouble("SystemInventory", "Ratio", etag), 0.0);
        EXPECT_FALSE(norva->getBool("ZrServerSettings", "ForceInstall", etag));
        EXPECT_FALSE(norva->getHIntent("Settings", "RebootOptions", etag));
        EXPECT_TRUE(norva->getHIntentList("tasksettings", "TaskSettings", etag).isEmpty());
        EXPECT_TRUE(norva->getStringList("ZRPEVRA", "Capabilities", etag).isEmpty());
        EXPECT_FALSE(norva->hasMember("ZRPEVRA", "Mode", etag));
    });
    // Every failed load of a program namespace asked for the pre-checks:
    // three of the root, two of Settings, one each of the inventory and the
    // task settings; the manager's document never does.
    EXPECT_EQ(adapter->prechecks, 7);
}

TEST_F(InterfaceTest, RecordAndListReadsNeverThrowAndHandOutCopies)
{
    ASSERT_TRUE(store(kRoot, kRichRoot));
    std::optional<QString> etag;
    // An absent member, an empty name, a text member read as a list and a key without a namespace
    // all give a null record or an empty list, where the scalar reads would throw.
    EXPECT_FALSE(norva->getHIntent("ZRPEVRA", "Absent", etag));
    EXPECT_FALSE(norva->getHIntent("ZRPEVRA", "", etag));
    EXPECT_TRUE(norva->getHIntentList("ZRPEVRA", "Absent", etag).isEmpty());
    EXPECT_TRUE(norva->getStringList("ZRPEVRA", "Mode", etag).isEmpty());
    EXPECT_FALSE(norva->getHIntent("DeployResults", "Schedule", etag));

    const HSharedPtr schedule = norva->getHIntent("ZRPEVRA", "Schedule", etag);
    ASSERT_TRUE(schedule);
    // A record without a parent is detached from the cached root, so the change made next cannot
    // reach the cache through it.
    EXPECT_EQ(schedule->getParent(), nullptr);
    schedule->setString("DateTime", "changed");
    const HIntentList results = norva->getHIntentList("ZRPEVRA", "Results", etag);
    // Fatal, because at(0) and at(1) below need both elements to exist.
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(1)->getStringValue("MessageID"), "second");
    EXPECT_EQ(results.at(0)->getParent(), nullptr);
    // Changes an element and not the list, which shows that the records are copied too and not
    // just the list that holds them.
    results.at(0)->setString("MessageID", "changed");
    EXPECT_EQ(norva->getStringList("ZRPEVRA", "Capabilities", etag), QStringList({"stage", "deploy"}));

    // The cache kept what the data service sent.
    const HSharedPtr again = norva->getHIntent("ZRPEVRA", "Schedule", etag);
    // Read again through the interface: had the first read handed out the cached record, DateTime
    // would now be "changed".
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getStringValue("DateTime"), "2024-05-01T12:00:00Z");
    EXPECT_EQ(norva->getHIntentList("ZRPEVRA", "Results", etag).at(0)->getStringValue("MessageID"), "first");
    EXPECT_TRUE(norva->hasMember("ZRPEVRA", "Results", etag));
    EXPECT_FALSE(norva->hasMember("ZRPEVRA", "Absent", etag));
    EXPECT_FALSE(norva->hasMember("DeployResults", "Results", etag));
    // One GET covers the whole test, so neither the absent members nor the reads of DeployResults
    // asked the data service for anything.
    EXPECT_EQ(takeRequests(), std::vector<std::string>{line("GET", kRoot)});
}

} // namespace
