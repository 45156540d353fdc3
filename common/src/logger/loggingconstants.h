#pragma once
#include "constants/constantfamily.h"

#define PEVRA_LOGGING_CONSTANTS(X) \
    X(PEVRA_VERSION_BANNER_TEXT, "6.9.0.0...x64") \
    X(PEVRA_VERSION_LABEL, "PEVRA Version") \
    X(GLOBAL_LOGGER_NAME, "Global") \
    X(MAIN_LOG_TITLE, "PEVRA Log") \
    X(LOG_DIRECTORY_PATH, "/opt/pevra/tmp") \
    X(COMMAND_RUN_IDENTITY, "pevra") \
    X(SERVICE_RUN_IDENTITY, "pevraservice")

PEVRA_LOGGING_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
