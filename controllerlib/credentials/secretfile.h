#pragma once
#include <cstddef>

// A whole file read into memory that is wiped when released: credential
// files, private keys and PKCS #12 files pass through it.
class SecretFile {
public:
    SecretFile() = default;
    SecretFile(const SecretFile &) = delete;
    SecretFile &operator=(const SecretFile &) = delete;
    ~SecretFile() { Release(); }

    // False when the file does not open or passes the library's 128 MiB
    // limit. The bytes are followed by a NUL outside the length.
    bool Load(const char *path);
    void Release();

    unsigned char *data() const { return m_data; }
    char *text() const { return reinterpret_cast<char *>(m_data); }
    size_t length() const { return m_length; }

private:
    unsigned char *m_data = nullptr;
    size_t m_length = 0;
};
