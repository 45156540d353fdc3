#pragma once
// Bytes as lower-case hexadecimal text, two characters a byte: session
// tokens sent in a header, computed app tokens.
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>

zrsrv::String LowerHexText(const uint8_t *bytes, size_t length);
