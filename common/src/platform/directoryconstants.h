#pragma once
#include "constants/constantfamily.h"

#define PEVRA_DIRECTORY_CONSTANTS(X) \
    X(HOST_TEMP_PATH, "/tmp") \
    X(ZRTRELM_TEMP_DIRECTORY_NAME, "ZRTRELM") \
    X(INSTALL_DIRECTORY_BASE, "/opt/zr") \
    X(INSTALL_DIRECTORY_NAME, "zrpevra") \
    X(INSTALLATION_ROOT_SUFFIX, "/../") \
    X(DATABASE_FILE_PATH, "/opt/pevra/vital/pevra.pdb") \
    X(DATABASE_LOG_FILE_NAME, "database.log") \
    X(DATABASE_LOG_TITLE, "Database Log") \
    X(VMEXE_FILE_PATTERN, "*.vmexe") \
    X(VMEXE_FILE_PATTERN_UPPER, "*.VMEXE")

PEVRA_DIRECTORY_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
