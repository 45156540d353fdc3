#pragma once
#include "constants/constantfamily.h"

#define PEVRA_SHELL_REDIRECTION_CONSTANTS(X) \
    X(NULL_DEVICE, "/dev/null") \
    X(STDERR_TO_STDOUT, "2>&1")

PEVRA_SHELL_REDIRECTION_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
