#pragma once
// The JSON objects the library sends as request bodies (logins, app
// accounts), written member by member in the order given, without white
// space. String values are always escaped: a quote, a backslash or a
// control character in a user name, a password or an application name
// stays inside its value and cannot add members of its own.
//
//   JsonObjectText body;
//   body.Add("UserName", user).Add("Password", password);
//   client.Post(path, body.Text().GetText(), &response);
//
// The text is wiped when the object goes, since bodies carry secrets.
#include "runtime/secretstring.h"
#include "runtime/zrsrvstring.h"

// The text as a JSON string: quotes around it; '"', '\\' and the control
// characters below 0x20 escaped (the short forms where JSON has them,
// \u00XX otherwise, NUL included); every other byte as it is.
void AppendJsonString(zrsrv::String &out, const zrsrv::String &text);

class JsonObjectText {
public:
    // A member whose value is a JSON string.
    JsonObjectText &Add(const char *name, const zrsrv::String &value);
    // A member whose value is written as given ("true", "42").
    JsonObjectText &AddLiteral(const char *name, const char *literal);
    // The object so far, closed.
    const zrsrv::String &Text();

private:
    void Name(const char *name);

    SecretString m_members;
    SecretString m_text;
};
