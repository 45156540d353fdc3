#pragma once
#include "constants/constantfamily.h"

#define PEVRA_CONFIG_FILE_NAME_CONSTANTS(X) \
    X(CONFIG_SECTION, "PevraConfiguration") \
    X(EXPORTED_INVENTORY_FILE, "ExportedSystemInventoryData.json")

PEVRA_CONFIG_FILE_NAME_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
