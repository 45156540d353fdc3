#include "apptoken/apptokenfixedblob.h"

#include "apptoken_testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace apptokentest;
using Zol::VNIC::AppTokenFixedBlob;

const zrsrv::String kCaller(kAgentId);

// The id of slot i in tests that fill many slots: 36 characters, distinct.
std::string SlotIdText(int i)
{
    char text[37];
    std::snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", i);
    return text;
}

Bytes Token(uint8_t fill)
{
    return Bytes(32, fill);
}

AppTokenFixedBlob FreshBlob()
{
    AppTokenFixedBlob blob;
    EXPECT_TRUE(blob.Initialize(kCaller, Range(0x10, 16), Range(0x20, 32)));
    return blob;
}

// The record as the format fixes it, built from its parts here.
Bytes Record(const std::vector<std::pair<std::string, Bytes>> &slots)
{
    Bytes record;
    const std::string header = "ZRV_VNIC_HDR01";
    record.insert(record.end(), header.begin(), header.end());
    record.resize(30, 0);
    const Bytes iv = Range(0x10, 16), key = Range(0x20, 32);
    record.insert(record.end(), iv.begin(), iv.end());
    record.insert(record.end(), key.begin(), key.end());
    for (size_t i = 0; i < 10; ++i) {
        if (i < slots.size() && !slots[i].first.empty()) {
            record.insert(record.end(), slots[i].first.begin(), slots[i].first.end());
            record.insert(record.end(), slots[i].second.begin(), slots[i].second.end());
        } else {
            record.resize(record.size() + 68, 0);
        }
    }
    const std::string trailer = "ZRV_VNIC_TRL";
    record.insert(record.end(), trailer.begin(), trailer.end());
    return record;
}

std::vector<std::string> Ids(const AppTokenFixedBlob &blob)
{
    std::vector<zrsrv::String> ids;
    EXPECT_EQ(blob.GetAppIdsInBlob(kCaller, ids), 0);
    std::vector<std::string> texts;
    for (const zrsrv::String &id : ids)
        texts.push_back(std::string(id.GetText(), id.length()));
    return texts;
}

TEST(AppTokenBlob, NewBlobIsZeroAndInitializeLaysOutTheRecord)
{
    AppTokenFixedBlob blob;
    EXPECT_EQ(blob.GetBytes(), Bytes(770, 0));
    ASSERT_TRUE(blob.Initialize(kCaller, Range(0x10, 16), Range(0x20, 32)));
    EXPECT_EQ(blob.GetBytes(), Record({}));
    EXPECT_EQ(blob.GetIV(), Range(0x10, 16));
    EXPECT_EQ(blob.GetAESKey(), Range(0x20, 32));
}

TEST(AppTokenBlob, InitializeRefusesIvAndKeyOfOtherLengths)
{
    const struct {
        const char *name;
        size_t ivLength, keyLength;
    } cases[] = {{"iv15", 15, 32}, {"iv17", 17, 32}, {"key31", 16, 31}, {"key33", 16, 33}, {"both0", 0, 0}};
    for (const auto &c : cases) {
        AppTokenFixedBlob blob;
        EXPECT_FALSE(blob.Initialize(kCaller, Bytes(c.ivLength, 1), Bytes(c.keyLength, 2))) << c.name;
        EXPECT_EQ(blob.GetBytes(), Bytes(770, 0)) << c.name;
    }
}

TEST(AppTokenBlob, TokensFillSlotsInOrderAndReplaceTheirOwn)
{
    AppTokenFixedBlob blob = FreshBlob();
    const zrsrv::String a(kAgentId), b(kOtherAgentId);
    ASSERT_EQ(blob.SetAppToken(a, Token(0xA1)), 0);
    ASSERT_EQ(blob.SetAppToken(b, Token(0xB1)), 0);
    ASSERT_EQ(blob.SetAppToken(a, Token(0xA2)), 0);
    EXPECT_EQ(blob.GetBytes(), Record({{kAgentId, Token(0xA2)}, {kOtherAgentId, Token(0xB1)}}));

    Bytes token;
    EXPECT_EQ(blob.GetAppToken(b, token), 0);
    EXPECT_EQ(token, Token(0xB1));
    EXPECT_TRUE(blob.IsAppIdPresent(a));
    EXPECT_EQ(Ids(blob), (std::vector<std::string>{kAgentId, kOtherAgentId}));

    blob.ClearAppToken(a);
    EXPECT_FALSE(blob.IsAppIdPresent(a));
    EXPECT_EQ(blob.GetAppToken(a, token), ZRSRV_RC_AppIdNotFoundInBlob);
    EXPECT_EQ(token, Token(0xB1)) << "a miss leaves the output alone";
    EXPECT_EQ(blob.GetBytes(), Record({{"", {}}, {kOtherAgentId, Token(0xB1)}}));
}

TEST(AppTokenBlob, TenOtherIdsLeaveNoSlotButAnIdHeldIsStillReplaced)
{
    AppTokenFixedBlob blob = FreshBlob();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(blob.SetAppToken(zrsrv::String(SlotIdText(i)), Token(static_cast<uint8_t>(i))), 0) << i;
    EXPECT_EQ(blob.SetAppToken(kCaller, Token(0xEE)), ZRSRV_RC_NoFreeBlobSlot);
    EXPECT_FALSE(blob.IsAppIdPresent(kCaller));

    ASSERT_EQ(blob.SetAppToken(zrsrv::String(SlotIdText(9)), Token(0x99)), 0);
    Bytes token;
    ASSERT_EQ(blob.GetAppToken(zrsrv::String(SlotIdText(9)), token), 0);
    EXPECT_EQ(token, Token(0x99));
    EXPECT_EQ(Ids(blob).size(), 10u);
}

TEST(AppTokenBlob, IdsAndTokensOfTheWrongSizeAreRefused)
{
    const std::string id35(kAgentId + 1), id37 = std::string(kAgentId) + "0";
    const struct {
        const char *name;
        std::string id;
        size_t tokenLength;
    } cases[] = {{"id35", id35, 32},        {"id37", id37, 32},
                 {"emptyId", "", 32},       {"allZeroId", std::string(36, '\0'), 32},
                 {"token31", kAgentId, 31}, {"token33", kAgentId, 33}};
    for (const auto &c : cases) {
        AppTokenFixedBlob blob = FreshBlob();
        const zrsrv::String id = zrsrv::String().Assign(c.id.data(), c.id.size());
        EXPECT_EQ(blob.SetAppToken(id, Bytes(c.tokenLength, 0x41)), ZRSRV_RC_InvalidSize) << c.name;
        EXPECT_EQ(blob.GetBytes(), Record({})) << c.name;
        Bytes token;
        EXPECT_EQ(blob.GetAppToken(id, token), ZRSRV_RC_AppIdNotFoundInBlob) << c.name;
        EXPECT_FALSE(blob.IsAppIdPresent(id)) << c.name;
    }
}

// An id is compared over all 36 bytes with its case: one that differs only
// in case, or is a prefix, is another id.
TEST(AppTokenBlob, SlotIdsMatchByteForByte)
{
    AppTokenFixedBlob blob = FreshBlob();
    ASSERT_EQ(blob.SetAppToken(kCaller, Token(0xA1)), 0);
    std::string upper(kAgentId);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(c));
    EXPECT_FALSE(blob.IsAppIdPresent(zrsrv::String(upper)));
    EXPECT_FALSE(blob.IsAppIdPresent(zrsrv::String(std::string(kAgentId, 35))));
    ASSERT_EQ(blob.SetAppToken(zrsrv::String(upper), Token(0xC1)), 0);
    EXPECT_EQ(Ids(blob).size(), 2u);
}

// The first free slot wins before a later one holding the id, so an id
// saved again after an earlier slot was freed sits twice: reads take the
// first, listing shows both, clearing empties both.
TEST(AppTokenBlob, AnIdSavedAgainAfterAnEarlierSlotWasFreedSitsTwice)
{
    AppTokenFixedBlob blob = FreshBlob();
    const zrsrv::String a(kAgentId), b(kOtherAgentId);
    ASSERT_EQ(blob.SetAppToken(a, Token(0xA1)), 0);
    ASSERT_EQ(blob.SetAppToken(b, Token(0xB1)), 0);
    blob.ClearAppToken(a);
    ASSERT_EQ(blob.SetAppToken(b, Token(0xB2)), 0);
    EXPECT_EQ(blob.GetBytes(), Record({{kOtherAgentId, Token(0xB2)}, {kOtherAgentId, Token(0xB1)}}));
    Bytes token;
    ASSERT_EQ(blob.GetAppToken(b, token), 0);
    EXPECT_EQ(token, Token(0xB2));
    EXPECT_EQ(Ids(blob), (std::vector<std::string>{kOtherAgentId, kOtherAgentId}));
    blob.ClearAppToken(b);
    EXPECT_EQ(blob.GetBytes(), Record({}));
}

struct ParseCase {
    const char *name;
    size_t length; // bytes handed to the parse
    size_t at;     // byte changed in a valid record (or SIZE_MAX)
    uint8_t value; // its new value
    bool zeroIv, zeroKey;
    bool accepted;
};

class AppTokenBlobParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AppTokenBlobParse, ChecksTheRecord)
{
    const ParseCase &c = GetParam();
    Bytes bytes = Record({{kAgentId, Token(0xA1)}});
    if (c.zeroIv)
        std::fill(bytes.begin() + 30, bytes.begin() + 46, 0);
    if (c.zeroKey)
        std::fill(bytes.begin() + 46, bytes.begin() + 78, 0);
    if (c.at != SIZE_MAX)
        bytes[c.at] = c.value;
    bytes.resize(c.length, 0x5A);

    AppTokenFixedBlob blob;
    ASSERT_EQ(blob.ParseFixedBlob(kCaller, bytes), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(blob.GetBytes(), Bytes(bytes.begin(), bytes.begin() + 770));
        EXPECT_TRUE(blob.IsAppIdPresent(kCaller));
    } else {
        EXPECT_EQ(blob.GetBytes(), Bytes(770, 0)) << "a refused record leaves the blob as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(Records, AppTokenBlobParse,
                         ::testing::Values(ParseCase{"Valid", 770, SIZE_MAX, 0, false, false, true},
                                           ParseCase{"ReservedBytesAreNotChecked", 770, 20, 0x77, false, false, true},
                                           ParseCase{"LongerFileUpToTheLimit", 1024, SIZE_MAX, 0, false, false, true},
                                           ParseCase{"LongerByOne", 771, SIZE_MAX, 0, false, false, true},
                                           ParseCase{"OverTheLimit", 1025, SIZE_MAX, 0, false, false, false},
                                           ParseCase{"OneByteShort", 769, SIZE_MAX, 0, false, false, false},
                                           ParseCase{"OneByte", 1, SIZE_MAX, 0, false, false, false},
                                           ParseCase{"Empty", 0, SIZE_MAX, 0, false, false, false},
                                           ParseCase{"HeaderChanged", 770, 0, 'z', false, false, false},
                                           ParseCase{"TrailerChanged", 770, 769, 'l', false, false, false},
                                           ParseCase{"SchemaChanged", 770, 13, '2', false, false, false},
                                           ParseCase{"IvAllZero", 770, SIZE_MAX, 0, true, false, false},
                                           ParseCase{"KeyAllZero", 770, SIZE_MAX, 0, false, true, false},
                                           ParseCase{"IvWithOneByteSet", 770, 45, 1, true, false, true}),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

} // namespace
