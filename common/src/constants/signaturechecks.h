#pragma once
#include "constants/constantfamily.h"

#define PEVRA_SIGNATURE_CHECK_CONSTANTS(X) \
    X(SHA512_CHECK_COMMAND, "sha512sum -c") \
    X(SHA512_EXTENSION, ".sha512") \
    X(TOUCH_OPTION, "--touch") \
    X(ZRTRELM_WORD, "zrtrelm") \
    X(TRELM_WORD, "trelm") \
    X(ROVAN_WORD, "rovan") \
    X(RPM_COMMAND, "rpm") \
    X(RPM_IMPORT_OPTION, "--import") \
    X(TAR_COMMAND, "tar") \
    X(TAR_EXTRACT_OPTIONS, "-xvf") \
    X(RPM_CHECKSIG_OPTION, "--checksig") \
    X(RPM_QUERY_PACKAGE_INFO, "-qpi") \
    X(RPM_QUERY_INFO, "-qi") \
    X(RPM_QUERY_ALL, "-qa") \
    X(RPM_QUERY_OPTION, "-q") \
    X(RPM_QUERY_ALL_GREP, "-qa | grep") \
    X(GREP_SIGNATURE, "| grep -i signature") \
    X(GPG_IMPORT_KEYS_DIR, ".GPGimportkeys") \
    X(GPG_PUBKEY_PACKAGE, "gpg-pubkey") \
    X(SHA512_OK_REGEX, R"re(^(.*\.rpm):((?!NOT OK)[\s\S])*OK$)re")

PEVRA_SIGNATURE_CHECK_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
