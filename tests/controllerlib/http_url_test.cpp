// The URL splitter's cut points, its text and request-path forms, the
// refusals, percent-encoding and the numeric-address tests.
#include "http/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

struct Split
{
    const char *name;
    const char *text;
    const char *scheme, *user, *password, *host;
    uint32_t port;
    const char *path, *query, *fragment;
    const char *printed; // ToString of the record; null: the text itself
};

const Split kSplits[] = {
    {"EveryPart", "https://admin:s3cret@ctrl.example:443/redfish/v1?$top=2#frag", "https", "admin", "s3cret",
     "ctrl.example", 443, "/redfish/v1", "?$top=2", "#frag", nullptr},
    {"HostAndPortWithoutScheme", "host:8080/x", "", "", "", "host", 8080, "/x", "", "", "//host:8080/x"},
    {"PathOnly", "/redfish/v1", "", "", "", "", 0, "/redfish/v1", "", "", nullptr},
    {"SchemeAndHost", "https://10.1.2.3", "https", "", "", "10.1.2.3", 0, "", "", "", nullptr},
    {"UserWithoutPassword", "https://root@bmc/x", "https", "root", "", "bmc", 0, "/x", "", "", nullptr},
    {"QueryWithoutPath", "https://bmc?x=1", "https", "", "", "bmc", 0, "", "?x=1", "", nullptr},
    {"FragmentBeforeAnyQuery", "https://bmc/a#b?c", "https", "", "", "bmc", 0, "/a", "", "#b?c", nullptr},
    {"AtSignInThePathIsNoUser", "https://bmc/u@x", "https", "", "", "bmc", 0, "/u@x", "", "", nullptr},
    {"SchemeWithoutSlashes", "mailto:someone", "mailto", "", "", "someone", 0, "", "", "", "mailto://someone"},
    {"Empty", "", "", "", "", "", 0, "", "", "", nullptr},
    {"HighestPort", "bmc:65535", "", "", "", "bmc", 65535, "", "", "", "//bmc:65535"},
};

class UrlSplit : public testing::TestWithParam<Split>
{
};

TEST_P(UrlSplit, CutsAtTheDocumentedPointsAndPrintsBack)
{
    const Split &c = GetParam();
    zrsrv::URL url;
    ASSERT_TRUE(url.Parse(c.text));
    EXPECT_EQ(Text(url.scheme), c.scheme);
    EXPECT_EQ(Text(url.userName), c.user);
    EXPECT_EQ(Text(url.password), c.password);
    EXPECT_EQ(Text(url.host), c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(Text(url.path), c.path);
    EXPECT_EQ(Text(url.query), c.query);
    EXPECT_EQ(Text(url.fragment), c.fragment);
    const std::string printed = Text(url.ToString());
    EXPECT_EQ(printed, c.printed ? c.printed : c.text);

    // The printed form splits into the same record again.
    zrsrv::URL again;
    ASSERT_TRUE(again.Parse(printed.c_str()));
    EXPECT_EQ(Text(again.ToString()), printed);
    EXPECT_EQ(Text(again.host), c.host);
    EXPECT_EQ(again.port, c.port);
    EXPECT_EQ(Text(again.path), c.path);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlSplit, testing::ValuesIn(kSplits),
                         [](const testing::TestParamInfo<Split> &info) { return std::string(info.param.name); });

struct Refusal
{
    const char *name;
    const char *text;
};

const Refusal kRefusals[] = {
    {"PortZero", "bmc:0/x"},
    {"PortAboveRange", "https://bmc:65536/"},
    {"PortWithLetter", "https://bmc:44a/"},
    {"EmptyPort", "https://bmc:/x"},
    {"VeryLongPort", "https://bmc:4294967297/"},
    {"EmptyScheme", "://bmc/"},
    // No bracket handling: the literal is cut at its first ':'.
    {"BracketedIpv6Literal", "https://[fe80::1]:443/"},
};

class UrlRefusal : public testing::TestWithParam<Refusal>
{
};

TEST_P(UrlRefusal, ParseFails)
{
    zrsrv::URL url;
    EXPECT_FALSE(url.Parse(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Url, UrlRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST(UrlRequestPath, JoinsPathAndQueryAndFallsBackToTheRoot)
{
    zrsrv::URL url;
    ASSERT_TRUE(url.Parse("https://bmc/redfish/v1/Systems?$expand=.#x"));
    EXPECT_EQ(Text(url.GetRequestPath()), "/redfish/v1/Systems?$expand=.");
    url.query = "only=1";
    EXPECT_EQ(Text(url.GetRequestPath()), "/redfish/v1/Systems?only=1");
    url.path.Clear();
    EXPECT_EQ(Text(url.GetRequestPath()), "/") << "no path: the root alone, without the query";

    url = zrsrv::URL();
    url.host = "bmc";
    url.fragment = "top";
    url.query = "a=b";
    EXPECT_EQ(Text(url.ToString()), "//bmc?a=b#top") << "separators are added where a field lacks them";
    url.host.Clear();
    url.fragment.Clear();
    url.scheme = "https";
    EXPECT_EQ(Text(url.ToString()), "") << "a scheme and a query alone print nothing";
}

TEST(UrlEncoding, EscapesExactlyTheUnsafeBytes)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"a b", "a%20b"},
        {"\xC3\xA9", "%C3%A9"},
        {"100%", "100%25"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"plain-Text_1.2~", "plain-Text_1.2~"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zrsrv::URL::NeedsEncoding(c.in), std::string(c.in) != c.out) << c.in;
        EXPECT_EQ(Text(zrsrv::URL::Encode(c.in)), c.out) << c.in;
    }
}

TEST(UrlNumericAddress, TellsLiteralsFromNames)
{
    const struct
    {
        const char *text;
        bool v4, v6;
    } cases[] = {
        {"10.1.2.3", true, false},     {"127.0.0.1", true, false}, {"fe80::1", false, true},
        {"[::1]", false, true},        {"fe80::1%2", false, true}, {"ctrl1", false, false},
        {"localhost", false, false},   {"1234", false, false},     {"", false, false},
        {"bmc.example", false, false}, {"abc:def", false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsNumericIPv4Address(c.text), c.v4) << c.text;
        EXPECT_EQ(IsNumericIPv6Address(c.text), c.v6) << c.text;
        EXPECT_EQ(IsNumericAddress(c.text), c.v4 || c.v6) << c.text;
    }
    EXPECT_FALSE(IsNumericAddress(nullptr));
}

} // namespace
