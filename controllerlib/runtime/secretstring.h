#pragma once
// Texts that carry secrets (passwords, app tokens, request bodies holding
// them) leave memory when they are done with: their characters are
// overwritten before the storage goes back.
#include "runtime/zrsrvstring.h"

// Overwrites the characters the string owns and empties it; a borrowed
// text (a literal) is only let go.
void WipeString(zrsrv::String &text);

// A string wiped when it goes out of scope.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(const zrsrv::String &value) : text(value) {}
    ~SecretString() { WipeString(text); }
    SecretString(const SecretString &) = delete;
    SecretString &operator=(const SecretString &) = delete;

    zrsrv::String text;
};
