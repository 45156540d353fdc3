#pragma once
#include "constants/constantfamily.h"

#define PEVRA_CORE_CONSTANTS(X) \
    X(AES_KEY_FILE, "//pevra_aes") \
    X(HIGH_SECURITY_CREDENTIALS_KEY, "highsecurity_mode_credentials") \
    X(HIGH_SECURITY_SESSION_ID_KEY, "highsecurity_mode_sessionid") \
    X(PRODUCT_DIR, "/opt/pevra/") \
    X(LOG_MASK, "<********>") \
    X(URL_CREDENTIALS_REGEX, "[a-z][a-z0-9+.-]*://.*:.*@.*") \
    X(STAGING_DIRECTORY_NAME, "stagingdirectory") \
    X(GENERATION_REGEX, R"re((Vyr\s*\d+))re") \
    X(PRODUCT_NAME_REGEX, "Product Name: *(.+)")

PEVRA_CORE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
