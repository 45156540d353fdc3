#include "runtime/guid.h"
#include "runtime/hexdump.h"
#include "runtime/jsallocator.h"
#include "runtime/stringrecords.h"
#include "runtime_alloccounter.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(zrsrv::ByteBuffer &list)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < list.ItemCount<zrsrv::String>(); ++i) {
        const zrsrv::String &line = list.Items<zrsrv::String>()[i];
        lines.emplace_back(line.GetText(), line.length());
    }
    FreeStringList(list);
    return lines;
}

const unsigned char kTwentyBytes[] = {'H', 'e', 'l', 'l', 'o', ',', ' ', 'c', 'o', 'n',
                                      't', 'r', 'o', 'l', 'l', 'e', 'r', '!', 0x00, 0xFF};

TEST(HexDump, TwentyBytesMakeTwoExactLines)
{
    zrsrv::ByteBuffer list = HexDumpLines(kTwentyBytes, 20, 0, nullptr);
    const std::vector<std::string> lines = Lines(list);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0000:  48 65 6C 6C 6F 2C 20 63-6F 6E 74 72 6F 6C 6C 65  Hello, controlle");
    EXPECT_EQ(lines[1], "0010:  72 21 00 FF" + std::string(36, ' ') + "  r!.." + std::string(12, ' '));
}

TEST(HexDump, OffsetsFollowTheFormatAndTheStart)
{
    zrsrv::ByteBuffer list = HexDumpLines(kTwentyBytes, 17, 0x1FF0, "%08llx| ");
    const std::vector<std::string> lines = Lines(list);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 10), "00001ff0| ");
    EXPECT_EQ(lines[1].substr(0, 13), "00002000|  72");

    AllocCounter counter;
    zrsrv::ByteBuffer none = HexDumpLines(kTwentyBytes, 0, 0, nullptr);
    zrsrv::ByteBuffer negative = HexDumpLines(kTwentyBytes, -5, 0, nullptr);
    EXPECT_EQ(none.GetLength() + negative.GetLength(), 0u);
    EXPECT_EQ(counter.allocations, 0);
}

TEST(GuidText, BracesCaseAndTruncation)
{
    const Guid guid = {0x0A1B2C3Du, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    char text[64];
    EXPECT_STREQ(FormatGuid(guid, text, sizeof(text), false), "0a1b2c3d-9abc-def0-0123-456789abcdef");
    EXPECT_STREQ(FormatGuid(guid, text, sizeof(text), true), "{0a1b2c3d-9abc-def0-0123-456789abcdef}");
    EXPECT_EQ(std::string(GuidToString(guid, true).GetText()), text);
    EXPECT_EQ(GuidToString(guid, false).length(), 36u);
    EXPECT_EQ(GuidToString(guid, true).length(), 38u);
    EXPECT_STREQ(FormatGuid(guid, text, 10, false), "0a1b2c3d-");

    const zrsrv::WString wide = GuidToWString(guid, true);
    EXPECT_EQ(std::wstring(wide.GetText(), wide.GetLength()), L"{0a1b2c3d-9abc-def0-0123-456789abcdef}");
    wchar_t shortWide[5];
    FormatGuidW(guid, shortWide, 5, true);
    EXPECT_EQ(std::wstring(shortWide), L"{0a1");
}

TEST(JSAllocatorTest, DocumentsLiveOnTheLibraryWrappers)
{
    typedef rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JSAllocator>, JSAllocator>
        Document;
    AllocCounter counter;
    {
        Document document;
        document.Parse("{\"Oem\":{\"Zrv\":{\"Moniker\":{\"PRODGEN\":\"Vyr10\"}}},\"list\":[1,2,3]}");
        ASSERT_FALSE(document.HasParseError());
        EXPECT_STREQ(document["Oem"]["Zrv"]["Moniker"]["PRODGEN"].GetString(), "Vyr10");
        EXPECT_GT(counter.allocations, 0);
    }
    EXPECT_TRUE(counter.live.empty());

    JSAllocator allocator;
    EXPECT_EQ(allocator.Malloc(0), nullptr);
    void *block = allocator.Malloc(8);
    block = allocator.Realloc(block, 8, 64);
    ASSERT_NE(block, nullptr);
    const int frees = counter.frees;
    EXPECT_EQ(allocator.Realloc(block, 64, 0), nullptr);
    EXPECT_EQ(counter.frees, frees + 1);
    EXPECT_TRUE(counter.live.empty());
}

} // namespace
