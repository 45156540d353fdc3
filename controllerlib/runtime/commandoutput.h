#pragma once
// Output of a host command line run through the shell ("sh -c"), for the
// few library steps that read what a host tool prints (the platform UUID,
// the PCI listing). Only fixed command texts, or texts built from values
// the caller has checked, may be passed: the shell interprets the whole
// line.
#include <cstddef>
#include <string>

namespace zrsrv {

// Output beyond this is read and dropped: a tool that floods its pipe
// cannot make the library hold an unbounded text.
const size_t kMaxCommandOutput = 4u << 20;

// Runs the line with its standard output on a pipe and collects what it
// prints, read in pieces of at most `pieceSize` bytes (0: any size). False
// when the pipe could not be opened; the command's exit status does not
// matter (a filter that matches nothing prints nothing).
bool ReadCommandOutput(const char *commandLine, std::string &output, size_t pieceSize = 0,
                       size_t limit = kMaxCommandOutput);

} // namespace zrsrv
