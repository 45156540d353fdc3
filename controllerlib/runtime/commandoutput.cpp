#include "runtime/commandoutput.h"

#include <cerrno>
#include <cstdio>

namespace zrsrv {

bool ReadCommandOutput(const char *commandLine, std::string &output, size_t pieceSize, size_t limit)
{
    output.clear();
    if (!commandLine || !*commandLine)
        return false;
    FILE *pipe = popen(commandLine, "re");
    if (!pipe)
        return false;
    char piece[4096];
    const size_t step = pieceSize == 0 || pieceSize > sizeof piece ? sizeof piece : pieceSize;
    for (;;) {
        const size_t got = std::fread(piece, 1, step, pipe);
        if (got > 0 && output.size() < limit)
            output.append(piece, got < limit - output.size() ? got : limit - output.size());
        if (got < step) {
            if (std::ferror(pipe) && errno == EINTR) {
                std::clearerr(pipe);
                continue;
            }
            break;
        }
    }
    pclose(pipe);
    return true;
}

} // namespace zrsrv
