#pragma once
#include "constants/constantfamily.h"

#define PEVRA_AUDIT_LOG_CONSTANTS(X) \
    X(AUDIT_LOG_FILE, "audit.log")

PEVRA_AUDIT_LOG_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
