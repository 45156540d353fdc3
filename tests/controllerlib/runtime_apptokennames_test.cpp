/*
 * Compares the borrowed name constants with a hand-kept table of names and lengths, then checks
 * how an environment variable replaces the default VNIC address. The first test expands
 * ZRSRV_APP_TOKEN_NAMES into one table and walks it beside the other by index, so order counts as
 * well as content. The second test changes the process environment, so its steps have to run in
 * the order written.
 */
#include "runtime/apptokennames.h"
#include "runtime_alloccounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(AppTokenNames, TwentyNineBorrowedNamesInOrderWithTheirLengths)
{
    struct Name {
        const char *name;
        const zrsrv::String *value;
        const char *literal;
    };
// The # operator turns the constant's name into text, so UTIL_NAME becomes {"UTIL_NAME",
// &UTIL_NAME, literal}.
#define ZRSRV_TEST_NAME(name, literal) {#name, &name, literal},
    const Name names[] = {ZRSRV_APP_TOKEN_NAMES(ZRSRV_TEST_NAME)};
#undef ZRSRV_TEST_NAME
    // The lengths belong to the definition of the family.
    const struct {
        const char *name;
        size_t length;
    } expected[] = {{"VNIC_TPM_NV_AUTH_NAME", 18}, {"VNIC_BLOB_HEADER_MAGIC", 12}, {"VNIC_BLOB_TRAILER_MAGIC", 12},
                    {"VNIC_BLOB_SCHEMA_VERSION", 2}, {"VNIC_NAME", 4}, {"TPM_REQUEST_HANDLER_NAME", 17},
                    {"TPM_UTILITY_NAME", 10}, {"TPM_UTILITY_NV_IMPL_NAME", 16}, {"TPM_UTILITY_CFG_IMPL_NAME", 17},
                    {"APP_TOKEN_FIXED_BLOB_NAME", 17}, {"UTIL_NAME", 4}, {"VNIC_SCHEME", 5}, {"SHA256_NAME", 6},
                    {"NONE_TEXT", 4}, {"EMPTY_TEXT", 0}, {"APP_ACCOUNTS_URI", 47}, {"RECREATE_ACCOUNT_ACTION", 42},
                    {"SESSION_SERVICE_SESSIONS_URI", 36}, {"REDFISH_ROOT", 11}, {"APP_TOKEN_HEADER", 15},
                    {"OEM_KEY", 3}, {"MAKER_KEY", 3}, {"MONIKER_KEY", 7}, {"PRODGEN_KEY", 7}, {"ERROR_KEY", 5},
                    {"EXTENDED_INFO_KEY", 21}, {"MESSAGE_ARGS_KEY", 11},
                    {"VNIC_DEFAULT_ADDRESS", std::strlen(ZRSRV_VNIC_BUILTIN_ADDRESS)}, {"APP_TOKEN_FILE", 12}};
    // A name added to or moved in the family needs the same change in the expected table, as both
    // are read with one index.
    ASSERT_EQ(sizeof(names) / sizeof(names[0]), 29u);
    for (size_t i = 0; i < 29; ++i) {
        EXPECT_STREQ(names[i].name, expected[i].name);
        EXPECT_EQ(names[i].value->length(), expected[i].length) << names[i].name;
        EXPECT_EQ(names[i].value->GetCapacity(), 0u) << names[i].name; // borrowed, no storage
        EXPECT_STREQ(names[i].value->GetText(), names[i].literal);
    }
    EXPECT_EQ(std::string(VNIC_BLOB_HEADER_MAGIC.GetText()), "ZRV_VNIC_HDR");
    EXPECT_EQ(EMPTY_TEXT.GetText(), zrsrv::g_emptyText);
}

TEST(AppTokenNames, DefaultVnicAddressIsASetting)
{
    unsetenv("ZRV_VNIC_DEFAULT_ADDRESS");
    EXPECT_EQ(VnicDefaultAddress(), VNIC_DEFAULT_ADDRESS);
    // An empty value counts as no setting, so the built-in address still applies.
    setenv("ZRV_VNIC_DEFAULT_ADDRESS", "", 1);
    EXPECT_EQ(VnicDefaultAddress(), VNIC_DEFAULT_ADDRESS);
    setenv("ZRV_VNIC_DEFAULT_ADDRESS", "127.0.0.1", 1);
    EXPECT_EQ(std::string(VnicDefaultAddress().GetText()), "127.0.0.1");
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    unsetenv("ZRV_VNIC_DEFAULT_ADDRESS");
}

} // namespace
