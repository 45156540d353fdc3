#include "runtime/textfilereader.h"

#include "runtime/debuglog.h"
#include "runtime/memory.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zrsrv {

bool TextFileReader::Load(const char *path)
{
    DebugTrace trace("TextFileReader::Load");
    trace.Arg("path", path);
    Close();
    size_t size = 0;
    FILE *file = OpenFileForLoad(path, "rb", 0, &size);
    if (!file) {
        trace.Print(ZRV_DEBUG_ERROR, "cannot load %s\n", path ? path : "(null)");
        return false;
    }
    m_buffer = static_cast<char *>(AllocMem(size + 1));
    const size_t read = std::fread(m_buffer, 1, size, file);
    std::fclose(file);
    m_buffer[read] = '\0';
    m_end = m_buffer + read;
    m_cursor = m_buffer;
    trace.Arg("size", static_cast<long long>(read));
    return true;
}

char *TextFileReader::ReadLine()
{
    DebugTrace trace("TextFileReader::ReadLine");
    if (!m_buffer || m_cursor >= m_end)
        return nullptr;
    char *line = m_cursor;
    while (m_cursor < m_end) {
        const char c = *m_cursor;
        if (c == '\r' || c == '\n')
            *m_cursor = '\0';
        ++m_cursor;
        if (c == '\n')
            break;
    }
    return line;
}

bool TextFileReader::Split(char *line, char **key, char **value, char separator)
{
    DebugTrace trace("TextFileReader::Split");
    if (!line)
        return false;
    while (*line && std::isspace(static_cast<unsigned char>(*line)))
        ++line;
    if (!*line)
        return false;
    char *at = std::strchr(line, separator);
    if (!at || separator == '\0')
        return false;
    *at = '\0';
    for (char *end = at; end > line && std::isspace(static_cast<unsigned char>(end[-1]));)
        *--end = '\0';
    char *start = at + 1;
    while (*start && std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    for (char *end = start + std::strlen(start); end > start && std::isspace(static_cast<unsigned char>(end[-1]));)
        *--end = '\0';
    if (key)
        *key = line;
    if (value)
        *value = start;
    return true;
}

void TextFileReader::Close()
{
    DebugTrace trace("TextFileReader::Close");
    if (m_buffer) {
        WipeMemory(m_buffer, size_t(m_end - m_buffer));
        FreeMem(m_buffer);
    }
    m_buffer = m_end = m_cursor = nullptr;
}

} // namespace zrsrv
