#include "runtime/jsonobjecttext.h"

void AppendJsonString(zrsrv::String &out, const zrsrv::String &text)
{
    static const char hex[] = "0123456789abcdef";
    out.AppendBytes("\"", 1);
    for (size_t i = 0; i < text.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char *shortForm = nullptr;
        switch (c) {
        case '"': shortForm = "\\\""; break;
        case '\\': shortForm = "\\\\"; break;
        case '\b': shortForm = "\\b"; break;
        case '\f': shortForm = "\\f"; break;
        case '\n': shortForm = "\\n"; break;
        case '\r': shortForm = "\\r"; break;
        case '\t': shortForm = "\\t"; break;
        default: break;
        }
        if (shortForm) {
            out.AppendBytes(shortForm, 2);
        } else if (c < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.AppendBytes(escaped, sizeof escaped);
        } else {
            out.AppendBytes(text.GetText() + i, 1);
        }
    }
    out.AppendBytes("\"", 1);
}

void JsonObjectText::Name(const char *name)
{
    if (!m_members.text.IsEmpty())
        m_members.text.AppendBytes(",", 1);
    AppendJsonString(m_members.text, zrsrv::String(name));
    m_members.text.AppendBytes(":", 1);
}

JsonObjectText &JsonObjectText::Add(const char *name, const zrsrv::String &value)
{
    Name(name);
    AppendJsonString(m_members.text, value);
    return *this;
}

JsonObjectText &JsonObjectText::AddLiteral(const char *name, const char *literal)
{
    Name(name);
    m_members.text.AppendText(literal);
    return *this;
}

const zrsrv::String &JsonObjectText::Text()
{
    WipeString(m_text.text);
    m_text.text.AppendBytes("{", 1);
    m_text.text.Append(m_members.text);
    m_text.text.AppendBytes("}", 1);
    return m_text.text;
}
