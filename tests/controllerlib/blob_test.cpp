// The BLOB store client and the Redfish exchange through it, against the
// simulated controller.
#include "blob/blob.h"
#include "../../controllerlib/commands/wirebytes.h"
#include "commandfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using zolsimtest::CommandTest;
using zolsimtest::Event;
using zolsimtest::JournalEntry;

const int CMD_BLOB = 0x011C;

std::string Pattern(size_t n, unsigned offset = 7)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + offset) % 256);
    return s;
}

std::string Text(const zrsrv::ByteBuffer &buffer)
{
    return buffer.GetLength() ? std::string(reinterpret_cast<const char *>(buffer.GetData()), buffer.GetLength())
                              : std::string();
}

std::vector<std::string> Names(const std::vector<zrsrv::String> &names)
{
    std::vector<std::string> out;
    for (const zrsrv::String &n : names)
        out.push_back(n.GetText());
    return out;
}

// An HTTP request of exactly `size` bytes for the canned echo route.
std::string EchoRequest(size_t size)
{
    const std::string head = "POST /echo HTTP/1.1\r\nHost: zol\r\nContent-Length: ";
    for (size_t digits = 1; digits < 8; ++digits) {
        const size_t body = size - head.size() - digits - 4;
        if (std::to_string(body).size() == digits)
            return head + std::to_string(body) + "\r\n\r\n" + std::string(body, 'e');
    }
    return std::string();
}

class BlobTest : public CommandTest
{
protected:
    YOLF::ReturnCode Put(const char *ns, const char *key, const std::string &data, const char *newETag = nullptr)
    {
        YOLF::ReturnCode rc = Zol::BLOB::Create(channel, ns, key, nullptr, nullptr);
        if (rc == 0)
            rc = Zol::BLOB::Write(channel, ns, key, data.data(), data.size(), nullptr, newETag);
        return rc;
    }
};

TEST_F(BlobTest, WholeWriteAndReadInChunks)
{
    const std::string data = Pattern(7641);
    ASSERT_EQ(Put("agent", "logs", data), 0u);
    zrsrv::ByteBuffer out;
    YOLF::BlobInfo info;
    ASSERT_EQ(Zol::BLOB::Read(channel, "agent", "logs", out, &info, nullptr), 0u);
    EXPECT_TRUE(Text(out) == data);
    EXPECT_STREQ(info.contentType, "application/json");
    EXPECT_EQ(BlobOps(), (std::vector<std::string>{"create", "write:3820", "write:3820", "write:1", "info",
                                                   "read:3820", "read:3820", "read:1"}));

    // An empty BLOB reads as an empty buffer with one exchange.
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_EQ(Zol::BLOB::Create(channel, "agent", "empty", nullptr, nullptr), 0u);
    out.Assign("x", 1);
    ASSERT_EQ(Zol::BLOB::Read(channel, "agent", "empty", out, nullptr, nullptr), 0u);
    EXPECT_EQ(out.GetLength(), 0u);
    EXPECT_EQ(BlobOps(), (std::vector<std::string>{"create", "info"}));

    // A length of 0 writes nothing.
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(Zol::BLOB::Write(channel, "agent", "empty", "", 0, nullptr, nullptr), 0u);
    EXPECT_TRUE(BlobOps().empty());
}

TEST_F(BlobTest, ReadsRefuseWhatTheRequestDidNotAskFor)
{
    ASSERT_EQ(Put("agent", "data", Pattern(5000)), 0u);
    ASSERT_TRUE(Op("put_blob", R"({"namespace":"agent","key":"huge","size":33554433,"fill":"zero"})"));

    struct Case {
        const char *name;
        const char *key;
        const char *fault;
        bool withInfo;
        YOLF::ReturnCode expected;
        std::vector<std::string> ops;
    } cases[] = {
        {"announced length above the limit", "huge", nullptr, false, 65535, {"info"}},
        {"count above the request", "data", R"({"kind":"blob_read_overcount","extra":1})", false, 65535,
         {"info", "read:3820"}},
        {"info reply shorter than its block", "data", R"({"kind":"short_reply","length":300,"command":284})", true,
         65535, {"info"}},
        {"missing BLOB", "none", nullptr, false, 4, {"info"}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sim.ClearJournal());
        if (c.fault) {
            ASSERT_TRUE(Op("fault", c.fault));
        }
        zrsrv::ByteBuffer out;
        YOLF::BlobInfo info;
        EXPECT_EQ(Zol::BLOB::Read(channel, "agent", c.key, out, c.withInfo ? &info : nullptr, nullptr), c.expected)
            << c.name;
        EXPECT_EQ(BlobOps(), c.ops) << c.name;
    }
}

TEST_F(BlobTest, ETagsAndTheStoreAnswers)
{
    ASSERT_EQ(Put("agent", "tagged", "first", "v1"), 0u);
    YOLF::BlobInfo info;
    uint64_t length = 0;
    ASSERT_EQ(Zol::BLOB::GetInfo(channel, "agent", "tagged", &info, &length), 0u);
    EXPECT_STREQ(info.etag, "v1");
    EXPECT_EQ(length, 5u);

    struct Case {
        const char *name;
        YOLF::ReturnCode (*run)(KIVO::Channel *);
        YOLF::ReturnCode expected;
    } cases[] = {
        {"write with a stale ETag",
         [](KIVO::Channel *c) { return Zol::BLOB::Write(c, "agent", "tagged", "x", 1, "v0", nullptr); }, 12},
        {"write with the current ETag",
         [](KIVO::Channel *c) { return Zol::BLOB::Write(c, "agent", "tagged", "x", 1, "v1", "v2"); }, 0},
        {"create over an existing BLOB",
         [](KIVO::Channel *c) { return Zol::BLOB::Create(c, "agent", "tagged", nullptr, "*"); }, 5},
        {"finalize with a stale ETag",
         [](KIVO::Channel *c) { return Zol::BLOB::Finalize(c, "agent", "tagged", "v1"); }, 12},
        {"finalize", [](KIVO::Channel *c) { return Zol::BLOB::Finalize(c, "agent", "tagged", "v2"); }, 0},
        {"delete with a stale ETag",
         [](KIVO::Channel *c) { return Zol::BLOB::Delete(c, "agent", "tagged", "v1"); }, 12},
        {"delete", [](KIVO::Channel *c) { return Zol::BLOB::Delete(c, "agent", "tagged", "v2"); }, 0},
        {"delete of a missing BLOB",
         [](KIVO::Channel *c) { return Zol::BLOB::Delete(c, "agent", "tagged", nullptr); }, 4},
        {"info of both outputs null",
         [](KIVO::Channel *c) { return Zol::BLOB::GetInfo(c, "agent", "tagged", nullptr, nullptr); }, 65535},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.run(channel), c.expected) << c.name;

    // Without a new ETag the field is 63 bytes 0xFF and a NUL.
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_EQ(Put("agent", "plain", "abc"), 0u);
    const std::vector<JournalEntry> sent = Packets(CMD_BLOB);
    ASSERT_EQ(sent.size(), 2u);
    const std::vector<unsigned char> write = zolsimtest::ZolSim::Bytes(sent[1].hex);
    ASSERT_EQ(write.size(), 4016u);
    EXPECT_EQ(write[8], 2);
    EXPECT_EQ(std::vector<unsigned char>(write.begin() + 132, write.begin() + 195), std::vector<unsigned char>(63, 0xFF));
    EXPECT_EQ(write[195], 0);
    EXPECT_EQ(std::string(write.begin() + 196, write.begin() + 199), "abc");
}

TEST_F(BlobTest, NamesAndArguments)
{
    // Namespaces are cut to 15 characters, keys to 31.
    ASSERT_EQ(Zol::BLOB::Create(channel, "namespace-16-chr", std::string(40, 'k').c_str(), nullptr, nullptr), 0u);
    const std::vector<Event> created = Events("blob");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].at("namespace"), "namespace-16-ch");
    EXPECT_EQ(created[0].at("key"), std::string(31, 'k'));

    ASSERT_TRUE(sim.ClearJournal());
    zrsrv::ByteBuffer out;
    std::vector<zrsrv::String> names;
    struct Case {
        const char *name;
        YOLF::ReturnCode rc;
    } cases[] = {
        {"empty key", Zol::BLOB::Create(channel, "agent", "", nullptr, nullptr)},
        {"null namespace", Zol::BLOB::Delete(channel, nullptr, "k", nullptr)},
        {"null channel", Zol::BLOB::GetInfo(nullptr, "agent", "k", nullptr, nullptr)},
        {"null data", Zol::BLOB::Write(channel, "agent", "k", nullptr, 1, nullptr, nullptr)},
        {"write beyond 32-bit offsets", Zol::BLOB::Write(channel, "agent", "k", "x", 0x100000001ull, nullptr, nullptr)},
        {"list without namespace", Zol::BLOB::List(channel, "", names)},
        {"empty Redfish request", Zol::BLOB::Redfish(channel, "GET", 0, out)},
        {"null Redfish request", Zol::BLOB::Redfish(channel, nullptr, 3, out)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, 2u) << c.name;
    EXPECT_TRUE(Packets(CMD_BLOB).empty());
    EXPECT_TRUE(Packets(0x0108).empty());
}

class BlobListTest : public BlobTest
{
protected:
    void SetUp() override
    {
        BlobTest::SetUp();
        for (const char *key : {"a", "b", "c", "d"})
            ASSERT_TRUE(Op("put_blob", std::string("{\"namespace\":\"lists\",\"key\":\"") + key + "\"}"));
        ASSERT_TRUE(Op("put_blob", R"({"namespace":"other","key":"z"})"));
        ASSERT_TRUE(Op("blob_list_page", R"({"names":3})"));
        ASSERT_TRUE(sim.ClearJournal());
    }

    std::vector<std::string> ListIndexes()
    {
        std::vector<std::string> indexes;
        for (const Event &e : Events("blob"))
            if (e.at("op") == "list")
                indexes.push_back(e.at("index") + ":" + e.at("status"));
        return indexes;
    }
};

TEST_F(BlobListTest, PagesFollowTheIndex)
{
    std::vector<zrsrv::String> names;
    ASSERT_EQ(Zol::BLOB::List(channel, "lists", names), 0u);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ListIndexes(), (std::vector<std::string>{"0:1", "3:0"}));

    // The list namespace is cut to 11 characters.
    ASSERT_TRUE(Op("put_blob", R"({"namespace":"twelve-chars","key":"q"})"));
    ASSERT_TRUE(Op("put_blob", R"({"namespace":"twelve-char","key":"r"})"));
    ASSERT_EQ(Zol::BLOB::List(channel, "twelve-chars", names), 0u);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"r"}));
}

TEST_F(BlobListTest, BusyPageIsAskedAgainOnce)
{
    std::vector<zrsrv::String> names;
    ASSERT_TRUE(Op("fault", R"({"kind":"status_word","word":101,"command":264})"));
    ASSERT_EQ(Zol::BLOB::List(channel, "lists", names), 0u);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ListIndexes(), (std::vector<std::string>{"0:101", "0:1", "3:0"}));

    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_TRUE(Op("fault", R"({"kind":"status_word","word":101,"command":264,"count":2})"));
    EXPECT_EQ(Zol::BLOB::List(channel, "lists", names), 6u);
    EXPECT_EQ(ListIndexes(), (std::vector<std::string>{"0:101", "0:101"}));
}

TEST_F(BlobListTest, BrokenPagesEndTheList)
{
    struct Case {
        const char *name;
        const char *fault;
    } cases[] = {
        {"names without their NUL", R"({"kind":"list_no_terminator"})"},
        {"more to come but no names", R"({"kind":"list_zero_count"})"},
        {"reply shorter than the names", R"({"kind":"short_reply","length":40,"command":264})"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sim.ClearJournal());
        ASSERT_TRUE(Op("fault", c.fault));
        std::vector<zrsrv::String> names;
        EXPECT_EQ(Zol::BLOB::List(channel, "lists", names), 65535u) << c.name;
        EXPECT_EQ(ListIndexes().size(), 1u) << c.name;
    }
}

class RedfishTest : public BlobTest
{
protected:
    void SetUp() override
    {
        BlobTest::SetUp();
        ASSERT_TRUE(Op("redfish_route", R"({"method":"POST","path":"/echo","echo":true})"));
        ASSERT_TRUE(Op("redfish_route", R"({"method":"GET","path":"/big","body_size":9000})"));
        ASSERT_TRUE(sim.ClearJournal());
    }

    YOLF::ReturnCode Send(const std::string &request, zrsrv::ByteBuffer &out)
    {
        return Zol::BLOB::Redfish(channel, request.data(), request.size(), out);
    }
};

TEST_F(RedfishTest, InlineUpToTheLimitThenThroughRequestBlobs)
{
    zrsrv::ByteBuffer out;
    const std::string atLimit = EchoRequest(3820);
    ASSERT_EQ(atLimit.size(), 3820u);
    ASSERT_EQ(Send(atLimit, out), 0u);
    EXPECT_NE(Text(out).find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_EQ(Text(out).substr(Text(out).size() - 10), std::string(10, 'e'));
    const std::vector<Event> inlineOps = Events("blob");
    ASSERT_EQ(inlineOps.size(), 1u);
    EXPECT_EQ(inlineOps[0].at("op"), "redfish");
    EXPECT_EQ(inlineOps[0].at("inline"), "3820");

    ASSERT_TRUE(sim.ClearJournal());
    const std::string oneMore = EchoRequest(3821);
    ASSERT_EQ(Send(oneMore, out), 0u);
    EXPECT_NE(Text(out).find("Content-Length: " + std::to_string(3821 - (oneMore.find("\r\n\r\n") + 4))),
              std::string::npos);
    // The events below are read by position: a different list ends the test.
    ASSERT_EQ(BlobOps(), (std::vector<std::string>{"create", "write:3820", "write:1", "redfish", "delete"}));
    const std::vector<Event> ops = Events("blob");
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0].at("namespace"), "volatile");
    EXPECT_EQ(ops[0].at("key").size(), 31u);
    EXPECT_EQ(ops[3].at("request_blob"), ops[0].at("key"));
    EXPECT_EQ(ops[4].at("key"), ops[0].at("key"));
    EXPECT_TRUE(BlobKeys("volatile").empty());
}

TEST_F(RedfishTest, LargeResponseComesThroughAResponseBlob)
{
    zrsrv::ByteBuffer out;
    ASSERT_EQ(Send("GET /big HTTP/1.1\r\nHost: zol\r\n\r\n", out), 0u);
    EXPECT_NE(Text(out).find("Content-Length: 9000"), std::string::npos);
    EXPECT_GT(out.GetLength(), 9000u);
    EXPECT_EQ(BlobOps(), (std::vector<std::string>{"redfish", "info", "read:3820", "read:3820", "read:" +
                                                   std::to_string(out.GetLength() - 7640), "delete"}));
    EXPECT_TRUE(BlobKeys("volatile").empty());

    // An inline answer of length 0 is an empty reply.
    ASSERT_TRUE(Op("fault", R"({"kind":"redfish_inline_overlength","length":0})"));
    EXPECT_EQ(Send("GET /redfish/v1 HTTP/1.1\r\n\r\n", out), 0u);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST_F(RedfishTest, NoVolatileBlobIsLeftBehindOnFailure)
{
    const std::string big = EchoRequest(5000);
    const std::string small = "GET /big HTTP/1.1\r\n\r\n";
    struct Case {
        const char *name;
        const std::string *request;
        const char *fault;
        YOLF::ReturnCode expected;
        bool channelFails;
    } cases[] = {
        {"request BLOB not created", &big, R"({"kind":"blob_status.1","word":230})", 30, false},
        {"request BLOB not written", &big, R"({"kind":"blob_status.2","word":231})", 31, false},
        {"processing refused", &big, R"({"kind":"blob_status.7","word":232})", 32, false},
        {"inline reply longer than its packet", &small, R"({"kind":"short_reply","length":100,"command":284})",
         65535, false},
        {"inline length past the limit", &small, R"({"kind":"redfish_inline_overlength","length":4077})", 65535,
         false},
        {"response BLOB not read", &small, R"({"kind":"blob_status.4","word":233})", 33, false},
        {"response BLOB read with too much", &small, R"({"kind":"blob_read_overcount"})", 65535, false},
        {"request lost twice", &small, R"({"kind":"no_reply","command":284,"count":2})", 65535, true},
        // The controller wrote the response BLOB each time; only the replies
        // were lost.
        {"reply lost twice after processing", &small, R"({"kind":"lost_reply","command":284,"count":2})", 65535,
         true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sim.ClearJournal());
        ASSERT_TRUE(Op("fault", c.fault));
        zrsrv::ByteBuffer out;
        if (c.request == &small && std::string(c.name).find("inline") != std::string::npos) {
            ASSERT_TRUE(Op("redfish_route", R"({"method":"GET","path":"/big","body_size":100})"));
        }
        const YOLF::ReturnCode rc = Send(*c.request, out);
        ASSERT_TRUE(Op("redfish_route", R"({"method":"GET","path":"/big","body_size":9000})"));
        EXPECT_EQ(rc, c.expected) << c.name;
        EXPECT_EQ(out.GetLength(), 0u) << c.name;
        EXPECT_TRUE(BlobKeys("volatile").empty()) << c.name;
        // The caller sees the status of the exchange that failed, not that
        // of the clean-up.
        if (c.channelFails) {
            EXPECT_NE(channel->status, 0) << c.name;
        }
    }
}

} // namespace
