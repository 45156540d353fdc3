#pragma once
#include "constants/constantfamily.h"

#define PEVRA_HELP_FILE_CONSTANTS(X) \
    X(HELP_FILE, "../data/OnDemandHelp.txt")

PEVRA_HELP_FILE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
