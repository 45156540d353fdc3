// The agent and the controller library obscure credentials with one scheme:
// what either side writes, the other reads back.
#include "credentials/obscure.h"
#include "platform/global.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char *const kTexts[] = {"a", "admin", "p@ss:w0rd with blanks", "Grüße", "0123456789012345678901234567890123456789"};

TEST(SharedObscuredText, TheLibrarysTextReadsBackInTheAgent)
{
    for (const char *text : kTexts) {
        char *obscured = ObscureString(text);
        ASSERT_NE(obscured, nullptr) << text;
        const std::optional<QByteArray> plain = CGlobal::unobscureString(QByteArray(obscured));
        FreeMem(obscured);
        ASSERT_TRUE(plain.has_value()) << text;
        EXPECT_EQ(*plain, QByteArray(text));
    }
}

TEST(SharedObscuredText, TheAgentsTextReadsBackInTheLibrary)
{
    for (const char *text : kTexts) {
        const std::optional<QByteArray> obscured = CGlobal::obscureString(QByteArray(text));
        ASSERT_TRUE(obscured.has_value()) << text;
        char *plain = UnobscureString(obscured->constData());
        ASSERT_NE(plain, nullptr) << text;
        EXPECT_STREQ(plain, text);
        WipeAndFreeString(plain);
    }
}

} // namespace
