#pragma once
// The library's base64 (RFC 4648 alphabet, '=' fill, no line breaks when
// encoding).
#include "crypto/cryptoruntime.h"

#include <cstddef>

// prefix (may be null) followed by the base64 of the bytes and a NUL, in
// storage from AllocMem (release with FreeMem); null when length is 0.
char *Base64Encode(const void *bytes, size_t length, const char *prefix);

// Decodes sourceLength characters of source. Line breaks (LF or CR LF) and
// blanks before a break or at the end are skipped; anything else that is
// not base64 -- a blank inside a line, a character after '=', more than two
// '=', a character count that is not a multiple of four -- gives -1 with
// outLength unchanged. With a null destination or one smaller than needed,
// outLength is the needed size and the result -1; otherwise the bytes are
// written (never more than the needed size) and the result is 0.
int Base64DecodeBuffer(void *destination, size_t capacity, size_t *outLength, const char *source,
                       size_t sourceLength);

// New buffer from AllocMem with the decoded bytes (no NUL added) and their
// count in outLength; null for input that decodes to nothing or is invalid.
void *Base64Decode(const char *source, size_t sourceLength, size_t *outLength);
