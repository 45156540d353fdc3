/*
 * Checks GetReturnCodeText in two ways: against every row of the ZRSRV_RETURN_CODES list, and
 * against texts written out by hand, which also catch a change in the list itself.
 */
#include "runtime/returncode.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

TEST(ReturnCodes, EveryCodeHasItsOwnText)
{
    struct Row {
        ZRSRV_RC code;
        const char *text;
    };
// Keeps the named constant and drops the number beside it, so the loop tests the value of the
// constant.
#define ZRSRV_TEST_ROW(name, code, text) {name, text},
    const Row rows[] = {ZRSRV_RETURN_CODES(ZRSRV_TEST_ROW)};
#undef ZRSRV_TEST_ROW
    // Fatal, because the loop below reads exactly 70 rows.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 70u);
    std::set<std::string> texts;
    // The table runs 0, 1, -1, -2, ... -68 without gaps.
    for (size_t i = 0; i < 70; ++i) {
        // Index 1 gives 1, index 2 gives 1 - 2 = -1, and index 69 gives -68.
        const ZRSRV_RC expected = i < 2 ? ZRSRV_RC(i) : ZRSRV_RC(1 - int(i));
        EXPECT_EQ(rows[i].code, expected);
        EXPECT_STREQ(GetReturnCodeText(rows[i].code), rows[i].text);
        texts.insert(rows[i].text);
    }
    EXPECT_EQ(texts.size(), 70u);
}

TEST(ReturnCodes, FixedTextsAndUnknown)
{
    // -69 and 2 lie just outside the table.
    struct {
        ZRSRV_RC code;
        const char *text;
    } cases[] = {
        {0, "No error."},
        {-1, "General failure."},
        {ZRSRV_RC_BufferTooSmall, "Buffer too small."},
        {-30, "Operation timed out."},
        {-68, "AppId Not Present in ZOL"},
        {-69, "UNKNOWN"},
        {2, "UNKNOWN"},
        {-1000, "UNKNOWN"},
        {INT_MIN, "UNKNOWN"},
        {INT_MAX, "UNKNOWN"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(GetReturnCodeText(c.code), c.text) << c.code;
    EXPECT_EQ(ZRSRV_RC_AppIdNotPresentInZol, -68);
    EXPECT_EQ(ZRSRV_RC_AutoProvisioningEnabled, 1);
}

} // namespace
