// Credential switches on the command line: any argument vector parses or
// is refused; a refusal leaves the vector as it was, a success leaves the
// words that are no credential switches, in order, and a terminator.
#include "credentials/credentials.h"
#include "fuzzsupport.h"
#include "runtime/memory.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: the short forms switched off; then the words, NUL apart.
    const uint32_t mask = data[0];
    std::vector<std::string> words = {"pevra"};
    std::string word;
    for (size_t i = 1; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty())
        words.push_back(word);

    std::vector<std::string> storage = words;
    std::vector<char *> vector;
    for (std::string &w : storage)
        vector.push_back(&w[0]);
    vector.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    char **argv = vector.data();
    Credentials c = {};
    const ZRSRV_RC rc = ParseCredentials(c, argc, argv, mask);
    if (rc == ZRSRV_RC_Success) {
        fuzzsupport::Check(argc >= 1 && argc <= static_cast<int>(words.size()) && argv[argc] == nullptr,
                           "kept words out of range");
        fuzzsupport::Check(std::strcmp(argv[0], "pevra") == 0, "program name lost");
        FreeMem(argv);
    } else {
        fuzzsupport::Check(argv == vector.data() && argc == static_cast<int>(words.size()),
                           "a refused parse changed the vector");
        fuzzsupport::Check(c.CredentialType == 0, "a refused parse kept credentials");
    }
    FreeCredentials(c);
    return 0;
}
