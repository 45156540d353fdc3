#pragma once
#include "constants/constantfamily.h"

// Relative to the executable's directory.
#define PEVRA_DATA_FILE_CONSTANTS(X) \
    X(DEFAULT_DATA_FILE, "../data/PEVRA_Vyr10.json") \
    X(TASK_SETTINGS_FILE, "../data/PEVRATasksettings.json")

PEVRA_DATA_FILE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
