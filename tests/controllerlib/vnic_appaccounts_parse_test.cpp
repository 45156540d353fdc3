// The controller's app-account answers as the app-account operations read
// them, over a Redfish client that answers from memory: the listing, the
// recreate answer's token and the account a deletion picks.
#include "vnic/appaccounts.h"

#include "redfish_testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace redfishtest;

const char kAgentId[] = "cb23e38c-431e-4d06-b0b5-e718bb3206f8";
const std::string kJson = "Content-Type: application/json\r\n";

typedef std::map<std::string, std::pair<std::string, std::string>> Listing;

Listing Plain(const Zol::VNIC::AppAccountMap &accounts)
{
    Listing listing;
    for (const auto &entry : accounts)
        listing[Text(entry.first)] = {Text(entry.second.first), Text(entry.second.second)};
    return listing;
}

const Zol::VNIC::TPMLogContext &Log()
{
    static const Zol::VNIC::TPMLogContext log(zrsrv::String("test"), "test", zrsrv::String(kAgentId));
    return log;
}

struct ListingRow
{
    const char *name;
    std::string answer;
    int rc;
    Listing listing;
};

void PrintTo(const ListingRow &row, std::ostream *os) { *os << row.name; }

const ListingRow kListingRows[] = {
    {"MembersInIdOrder",
     Response(200, kJson,
              R"({"Members":[{"Id":"2","HostAppId":"b-00b5","HostAppName":"zolrest"},)"
              R"({"Id":"10","HostAppId":"a-06f8","HostAppName":"pevra"}]})"),
     0,
     {{"10", {"a-06f8", "pevra"}}, {"2", {"b-00b5", "zolrest"}}}},
    {"IncompleteMembersSkipped",
     Response(200, kJson,
              R"({"Members":[{"Id":"1","HostAppId":"a-06f8"},{"Id":2,"HostAppId":"b","HostAppName":"n"},)"
              R"({"Id":"3","HostAppId":"c","HostAppName":null},"text",{"Id":"4","HostAppId":"d","HostAppName":"m"}]})"),
     0,
     {{"4", {"d", "m"}}}},
    {"RepeatedIdKeepsTheLast",
     Response(200, kJson,
              R"({"Members":[{"Id":"1","HostAppId":"a","HostAppName":"first"},)"
              R"({"Id":"1","HostAppId":"b","HostAppName":"second"}]})"),
     0,
     {{"1", {"b", "second"}}}},
    // An id that would lead a DELETE elsewhere never enters the listing.
    {"IdsThatAreNoPathSegmentSkipped",
     Response(200, kJson,
              R"({"Members":[{"Id":"../../SessionService/Sessions/1","HostAppId":"a","HostAppName":"n"},)"
              R"({"Id":"1?x=","HostAppId":"a","HostAppName":"n"},{"Id":"..","HostAppId":"a","HostAppName":"n"},)"
              R"({"Id":"","HostAppId":"a","HostAppName":"n"},{"Id":"a b","HostAppId":"a","HostAppName":"n"},)"
              R"({"Id":"5","HostAppId":"a","HostAppName":"n"}]})"),
     0,
     {{"5", {"a", "n"}}}},
    {"NoMembers", Response(200, kJson, R"({"Count":0})"), ZRSRV_RC_InvalidData, {}},
    {"MembersNotAnArray", Response(200, kJson, R"({"Members":{}})"), ZRSRV_RC_InvalidData, {}},
    {"NotJson", Response(200, "Content-Type: text/plain\r\n", R"({"Members":[]})"), ZRSRV_RC_InvalidDataFormat, {}},
    {"BrokenJson", Response(200, kJson, R"({"Members":[)"), ZRSRV_RC_InvalidDataFormat, {}},
    {"JsonNull", Response(200, kJson, "null"), ZRSRV_RC_InvalidDataFormat, {}},
    {"ErrorStatus", Response(500, kJson, "{}"), ZRSRV_RC_HttpErrorStatus, {}},
    // 207 is a success to the client but no answer of the listing.
    {"StatusOutsideTheAnswers", Response(207, kJson, R"({"Members":[]})"), ZRSRV_RC_HttpErrorStatus, {}},
};

class AppAccountListing : public testing::TestWithParam<ListingRow>
{
};

TEST_P(AppAccountListing, TakesTheCompleteMembers)
{
    const ListingRow &row = GetParam();
    auto wire = std::make_shared<MemoryWire>(row.answer);
    redfish::Client client;
    AnswerFromMemory(client, wire);
    Zol::VNIC::AppAccountMap accounts;
    accounts[zrsrv::String("stale")] = StringPair(zrsrv::String("x"), zrsrv::String("y"));
    EXPECT_EQ(Zol::VNIC::FetchAndParseAppAccounts(zrsrv::String(kAgentId), client, Log(), accounts), row.rc);
    EXPECT_EQ(Plain(accounts), row.listing);
    const std::vector<SentRequest> sent = Sent(wire);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].line, "GET /redfish/v1/AccountService/Oem/Zrv/AppAccounts/?$expand=. HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(Answers, AppAccountListing, testing::ValuesIn(kListingRows),
                         [](const testing::TestParamInfo<ListingRow> &info) { return std::string(info.param.name); });

TEST(AppAccountDeletion, PicksTheFirstMatchByFourCharactersAndName)
{
    Zol::VNIC::AppAccountMap accounts;
    const auto add = [&accounts](const char *id, const char *appId, const char *name) {
        accounts[zrsrv::String(id)] = StringPair(zrsrv::String(appId), zrsrv::String(name));
    };
    add("1", "0a1b2c3d-0000-4000-8000-0000000000b5", "zolrest");
    add("2", "0a1b2c3d-0000-4000-8000-0000000006f8", "other");
    add("3", "ffffffff-0000-4000-8000-0000000006f8", "pevra");
    add("4", "cb23e38c-431e-4d06-b0b5-e718bb3206f8", "pevra");
    const struct {
        const char *name;
        const char *appName;
        const char *deleted; // account id, or null for no request
    } cases[] = {
        {"name compared", "pevra", "3"},
        {"no name: four characters alone", "", "2"},
        {"no account of that name", "nobody", nullptr},
    };
    for (const auto &c : cases) {
        auto wire = std::make_shared<MemoryWire>(Response(204, kJson));
        redfish::Client client;
        AnswerFromMemory(client, wire);
        EXPECT_EQ(Zol::VNIC::FindAndDeleteAppAccountInZOL(zrsrv::String(kAgentId), zrsrv::String(c.appName),
                                                          accounts, client, Log()),
                  0)
            << c.name;
        const std::vector<SentRequest> sent = Sent(wire);
        ASSERT_EQ(sent.size(), c.deleted ? 1u : 0u) << c.name;
        if (c.deleted) {
            EXPECT_EQ(sent[0].line, std::string("DELETE /redfish/v1/AccountService/Oem/Zrv/AppAccounts/") + c.deleted +
                                        "/ HTTP/1.1")
                << c.name;
        }
    }
}

struct RecreateRow
{
    const char *name;
    const char *body;
    int rc;
    const char *token;
};

void PrintTo(const RecreateRow &row, std::ostream *os) { *os << row.name; }

const RecreateRow kRecreateRows[] = {
    {"OneTokenAmongOtherArguments",
     R"({"error":{"@Message.ExtendedInfo":[{"MessageArgs":["7","0123456789abcdef0123456789abcdef","short"]}]}})", 0,
     "0123456789abcdef0123456789abcdef"},
    {"TheLastTokenWins",
     R"({"error":{"@Message.ExtendedInfo":[{"MessageArgs":["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"]},)"
     R"({"MessageArgs":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},{"MessageArgs":[32,"cccccccccccccccccccccccccccccccc"]}]}})",
     0, "cccccccccccccccccccccccccccccccc"},
    {"NoTokenArgument", R"({"error":{"@Message.ExtendedInfo":[{"MessageArgs":["0123456789abcdef0123456789abcde"]}]}})",
     ZRSRV_RC_NotFound, ""},
    {"NoErrorObject", R"({"@Message.ExtendedInfo":[]})", ZRSRV_RC_InvalidData, ""},
    {"ErrorNotAnObject", R"({"error":"x"})", ZRSRV_RC_InvalidData, ""},
    {"NoExtendedInfo", R"({"error":{"message":"x"}})", ZRSRV_RC_InvalidData, ""},
};

class RecreateAnswer : public testing::TestWithParam<RecreateRow>
{
};

TEST_P(RecreateAnswer, GivesTheLastTokenArgument)
{
    const RecreateRow &row = GetParam();
    zrsrv::HttpResponse answer;
    answer.status = 200;
    answer.headers.add("Content-Type", "application/json");
    answer.body = row.body;
    Zol::VNIC::JsonDocument document;
    ASSERT_TRUE(Zol::VNIC::GetJSON(answer, document));
    zrsrv::String token;
    EXPECT_EQ(Zol::VNIC::GetReactivatedAppToken(document, Log(), token), row.rc);
    EXPECT_EQ(Text(token), row.token);
}

INSTANTIATE_TEST_SUITE_P(Answers, RecreateAnswer, testing::ValuesIn(kRecreateRows),
                         [](const testing::TestParamInfo<RecreateRow> &info) { return std::string(info.param.name); });

} // namespace
