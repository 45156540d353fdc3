#pragma once
#include "constants/constantfamily.h"

#define PEVRA_CONTROLLER_OP_CONSTANTS(X) \
    X(CONTROLLER_OP_POST, "rawpost") \
    X(CONTROLLER_OP_GET, "rawget") \
    X(CONTROLLER_OP_PATCH, "rawpatch") \
    X(CONTROLLER_OP_DELETE, "rawdelete") \
    X(CONTROLLER_OP_PUT, "rawput") \
    X(CONTROLLER_OP_DOWNLOAD, "downloadcomp") \
    X(CONTROLLER_OP_BLOB, "zrgooey") \
    X(CONTROLLER_VERSION_REGEX, R"re(Zol ([4567]) version ([0-9]+\.[0-9][0-9]))re")

PEVRA_CONTROLLER_OP_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
