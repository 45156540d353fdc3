#pragma once
#include <QString>

// What the record defaults take from the platform utilities: the
// process-wide new-generation flag, the host's temporary path and the
// program's own version. Both run flags and paths are the platform
// utilities' own (CGlobal); this seam only names what the records read.
class CRecordPlatform
{
public:
    // The program's version in four fields, as the records publish it.
    static constexpr const char *PROGRAM_VERSION = "6.9.0.0";

    // CGlobal::isNewGenerationController(): set when the process starts,
    // before any prototype is built; the controller-generation check at the
    // entry point writes it again.
    static bool newGenerationFlag();

    // CGlobal::getTempPath(): "/tmp".
    static QString temporaryPath();
};
