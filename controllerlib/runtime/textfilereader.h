#pragma once
// Reads a whole text file and hands it out line by line, in place.
#include "runtime/loadlimit.h"

#include <cstddef>

namespace zrsrv {

class TextFileReader {
public:
    TextFileReader() = default;
    ~TextFileReader() { Close(); }
    TextFileReader(const TextFileReader &) = delete;
    TextFileReader &operator=(const TextFileReader &) = delete;

    // False when the file does not open or is over the size limit.
    bool Load(const char *path);
    // The next line, cut at its first carriage return or line feed; null at
    // the end or when nothing is loaded.
    char *ReadLine();
    // Splits "key <separator> value" in place: white space around the key and
    // at the end of the value is dropped. False for a blank line or one
    // without the separator.
    static bool Split(char *line, char **key, char **value, char separator);
    // The content is overwritten before it is released: the reader is used
    // for credential files.
    void Close();

private:
    char *m_buffer = nullptr;
    char *m_end = nullptr;
    char *m_cursor = nullptr;
};

} // namespace zrsrv
