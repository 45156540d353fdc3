#pragma once
#include "constants/constantfamily.h"

// The trusted signing keys and the place of the built-in files belong to the
// deployment: each is a setting (an environment variable) whose built-in
// value stands in until the maker's own values are configured. The lists
// hold four comma-separated entries, in one order across the three lists.
#define PEVRA_VERIFICATION_CONSTANTS(X) \
    X(TRUSTED_SIGNER_IDS_SETTING, "PEVRA_TRUSTED_SIGNER_IDS") \
    X(TRUSTED_KEY_PACKAGES_SETTING, "PEVRA_TRUSTED_KEY_PACKAGES") \
    X(TRUSTED_KEY_FILES_SETTING, "PEVRA_TRUSTED_KEY_FILES") \
    X(BUILT_IN_FILES_SETTING, "PEVRA_BUILT_IN_FILES") \
    X(DEFAULT_TRUSTED_SIGNER_IDS, "00000001,00000002,00000003,00000004") \
    X(DEFAULT_TRUSTED_KEY_PACKAGES, "gpg-pubkey-00000001-00000000,gpg-pubkey-00000002-00000000," \
                                    "gpg-pubkey-00000003-00000000,gpg-pubkey-00000004-00000000") \
    X(DEFAULT_TRUSTED_KEY_FILES, "00000001.pub,00000002.pub,00000003.pub,00000004.pub") \
    X(RESOURCE_PREFIX, ":/") \
    X(KEY_FILE_EXTENSION, ".pub") \
    X(GPG_KEY_RECORD_SEPARATOR, ";") \
    X(COMMAND_OUTPUT_FILE, "outfile.txt") \
    X(GREP_SIGNATURE_OUTPUT_FILE, "outfile_rpm_check_grep_signature.txt") \
    X(GREP_COMMAND, "grep") \
    X(GREP_PATTERN_OPTION, "-e") \
    X(UNSIGNED_COMPONENTS_NAME, "UnsignedComponents") \
    X(CHECKSIG_OUTPUT_FILE, "outfile_rpm_checksig.txt") \
    X(SIGNER_OUTPUT_FILE, "outfile_rpm_check_signer.txt") \
    X(KEYS_DIRECTORY_NAME, "keys") \
    X(STANDARD_INPUT_NAME, "-") \
    X(KEY_ID_WORDS, "key ID") \
    X(TRUSTED_SIGNER_KEY_ID_PREFIX, "Key ID [a-zA-Z0-9]{8}") \
    X(AGGREGATE_HASH_FILE, "trelm_aggr_linux64.hash") \
    X(HASH_FILE, "trelm_linux64.hash") \
    X(BUILD_FILE_PATTERN, "*trelm*_b*.txt")

PEVRA_VERIFICATION_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)

// How many trusted keys each list names.
constexpr int TRUSTED_KEY_COUNT = 4;
