#pragma once
#include "constants/constantfamily.h"

#define PEVRA_COMMAND_LINE_CONSTANTS(X) \
    X(COMMAND_NAME, "pevra") \
    X(VERIFY_SWITCH, "-verify")

PEVRA_COMMAND_LINE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
