#pragma once
// In-memory obscuring of user names and passwords. This is not encryption:
// it keeps the texts from standing in memory or in credential files as
// plain text, while any holder of the library can read them back.
#include "crypto/cryptoruntime.h"

#include <cstdint>

// The text as base64 of text || check value (u32 LE) || 4 random non-zero
// key bytes, the first L + 4 bytes XOR-ed with the key. Storage from
// AllocMem; null for a null or empty text.
char *ObscureString(const char *text);
// The plain text again (storage from AllocMem), or null when the input is
// null, does not decode, decodes to 7 bytes or fewer, or fails the
// check.
char *UnobscureString(const char *obscured);

// A copy from AllocMem with its terminator; the empty text for null.
char *DuplicateString(const char *text);
char *StrDup(const char *text);

// The check value of the obscured form (codec/obscurecodec.h, the scheme the
// agent's own routine shares).
uint32_t ObscureCheckValue(const unsigned char *bytes, size_t length);
