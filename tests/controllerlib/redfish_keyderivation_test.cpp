// The key-based key derivation of the Redfish client: known answers
// computed apart from this code base (Python's hmac and hashlib, checked
// against the cryptography package's KBKDFHMAC in counter mode), and the
// arguments refused before anything is derived.
#include "redfish/client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

const char kAgentId[] = "cb23e38c-431e-4d06-b0b5-e718bb3206f8";

std::string Hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes Range(uint8_t first, size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

struct AppTokenRow
{
    const char *name;
    const char *token;
    const char *label;
    const char *context;
    const char *computed;
};

void PrintTo(const AppTokenRow &row, std::ostream *os) { *os << row.name; }

const AppTokenRow kAppTokenRows[] = {
    {"LowerCaseToken", "000102030405060708090a0b0c0d0e0f", "pevra", kAgentId, "2cde3c2fd100a336bb9a6dc5d32e36f3"},
    // The second computed token: the first one derived once more.
    {"ComputedTokenDerivedAgain", "2cde3c2fd100a336bb9a6dc5d32e36f3", "pevra", kAgentId,
     "5bafb7c3cd3cc99abf80cb5d1524a328"},
    // Upper-case digits are the same bytes; the answer is lower-case.
    {"UpperCaseToken", "00112233445566778899AABBCCDDEEFF", "pevra", kAgentId, "f982f5a61217409685bdd2383b505c8d"},
    {"SameBytesInLowerCase", "00112233445566778899aabbccddeeff", "pevra", kAgentId,
     "f982f5a61217409685bdd2383b505c8d"},
};

class AppTokenDerivation : public testing::TestWithParam<AppTokenRow>
{
};

TEST_P(AppTokenDerivation, GivesTheKnownAnswer)
{
    const AppTokenRow &row = GetParam();
    redfish::Client client;
    zrsrv::String out("left over");
    ASSERT_EQ(client.KeyBasedKeyDeriveAppToken(row.token, std::strlen(row.token), row.label, std::strlen(row.label),
                                               row.context, std::strlen(row.context), out),
              ZRSRV_RC_Success);
    EXPECT_STREQ(out.GetText(), row.computed);
    EXPECT_EQ(client.lastError, 0);
}

INSTANTIATE_TEST_SUITE_P(KnownAnswers, AppTokenDerivation, testing::ValuesIn(kAppTokenRows),
                         [](const testing::TestParamInfo<AppTokenRow> &info) { return std::string(info.param.name); });

TEST(AppTokenDerivationArguments, RefusedWithoutDeriving)
{
    const std::string token = "000102030405060708090a0b0c0d0e0f";
    const struct {
        const char *name;
        const char *token;
        size_t length;
        const char *label;
        const char *context;
    } cases[] = {
        {"no token", nullptr, 32, "pevra", kAgentId},
        {"no label", token.c_str(), 32, nullptr, kAgentId},
        {"no context", token.c_str(), 32, "pevra", nullptr},
        {"31 characters", token.c_str(), 31, "pevra", kAgentId},
        {"33 characters", "000102030405060708090a0b0c0d0e0f0", 33, "pevra", kAgentId},
        {"empty token of a store that holds none", "", 0, "pevra", kAgentId},
        {"not hexadecimal", "000102030405060708090a0b0c0d0e0g", 32, "pevra", kAgentId},
    };
    for (const auto &c : cases) {
        redfish::Client client;
        zrsrv::String out("left over");
        EXPECT_EQ(client.KeyBasedKeyDeriveAppToken(c.token, c.length, c.label, c.label ? std::strlen(c.label) : 0,
                                                   c.context, c.context ? std::strlen(c.context) : 0, out),
                  ZRSRV_RC_InvalidParameter)
            << c.name;
        EXPECT_EQ(client.lastError, ZRSRV_RC_InvalidParameter) << c.name;
        EXPECT_STREQ(out.GetText(), "left over") << c.name;
    }
}

struct GenericRow
{
    const char *name;
    Bytes key, label, context, iv;
    size_t length;
    const char *digest, *mode, *mac;
    ZRSRV_RC rc;
    const char *expected; // hex, for rc 0
};

void PrintTo(const GenericRow &row, std::ostream *os) { *os << row.name; }

const GenericRow kGenericRows[] = {
    // Two blocks of HMAC-SHA-256 in counter mode, the second one cut.
    {"CounterModeTwoBlocks", Range(0, 32), Text("label"), Text("context"), {}, 40, "SHA256", "counter", "HMAC", 0,
     "c5115a8e2c9cf655fabbfecbe725e440a9838838f5b46130c654f368f780edd650d532c0fdeb6a35"},
    // Feedback mode chains each block into the next, from the IV on.
    {"FeedbackModeTwoBlocks", Range(0, 16), Text("L"), Text("C"), Range(100, 48), 60, "SHA384", "feedback", "HMAC",
     0, "13a5bd84a2345eeedcf7778d0a15d7f57eaa71f3b80351a06e97b9c11fa2afe5810f9473a86cabc4132c2aa6c166df024a1cd8d2a4"
        "483a02e901cae0"},
    {"UnknownMode", Range(0, 16), {}, {}, {}, 16, "SHA384", "pipeline", "HMAC", ZRSRV_RC_GeneralFailure, nullptr},
    {"UnknownMac", Range(0, 16), {}, {}, {}, 16, "SHA384", "counter", "GMAC", ZRSRV_RC_GeneralFailure, nullptr},
    {"UnknownDigest", Range(0, 16), {}, {}, {}, 16, "SHA-none", "counter", "HMAC", ZRSRV_RC_GeneralFailure, nullptr},
    // A CMAC needs a cipher, which this derivation never names.
    {"CmacWithoutCipher", Range(0, 16), {}, {}, {}, 16, "SHA384", "counter", "CMAC", ZRSRV_RC_GeneralFailure,
     nullptr},
    {"NoKey", {}, {}, {}, {}, 16, "SHA384", "counter", "HMAC", ZRSRV_RC_InvalidParameter, nullptr},
    {"NoOutput", Range(0, 16), {}, {}, {}, 0, "SHA384", "counter", "HMAC", ZRSRV_RC_InvalidParameter, nullptr},
    {"NoDigest", Range(0, 16), {}, {}, {}, 16, nullptr, "counter", "HMAC", ZRSRV_RC_InvalidParameter, nullptr},
    {"NoMode", Range(0, 16), {}, {}, {}, 16, "SHA384", nullptr, "HMAC", ZRSRV_RC_InvalidParameter, nullptr},
    {"NoMac", Range(0, 16), {}, {}, {}, 16, "SHA384", "counter", nullptr, ZRSRV_RC_InvalidParameter, nullptr},
};

class GenericDerivation : public testing::TestWithParam<GenericRow>
{
};

TEST_P(GenericDerivation, DerivesOrRefuses)
{
    const GenericRow &row = GetParam();
    redfish::Client client;
    Bytes out(row.length ? row.length : 1, 0xEE);
    const auto data = [](const Bytes &b) { return b.empty() ? nullptr : b.data(); };
    const ZRSRV_RC rc = client.KeyBasedKeyDeriveGeneric(
        data(row.key), row.key.size(), data(row.label), row.label.size(), data(row.context), row.context.size(),
        data(row.iv), row.iv.size(), row.length ? out.data() : nullptr, row.length, row.digest, row.mode,
        row.mac);
    EXPECT_EQ(rc, row.rc);
    if (row.rc == ZRSRV_RC_Success) {
        EXPECT_EQ(Hex(out), row.expected);
        // Success leaves the last error as it was.
        EXPECT_EQ(client.lastError, -1);
    } else {
        EXPECT_EQ(client.lastError, row.rc);
    }
}

INSTANTIATE_TEST_SUITE_P(Derivations, GenericDerivation, testing::ValuesIn(kGenericRows),
                         [](const testing::TestParamInfo<GenericRow> &info) { return std::string(info.param.name); });

} // namespace
