#pragma once
#include <QString>

// What the record defaults take from the platform utilities: the
// process-wide new-generation flag, the host's temporary path and the
// program's own version. Kept to this one seam so that the record classes
// follow the platform utilities' run flags once those are in place.
class CRecordPlatform
{
public:
    // The program's version in four fields, as the records publish it.
    static constexpr const char *PROGRAM_VERSION = "6.9.0.0";

    // Set when the process starts, before any prototype is built; the
    // controller-generation check at the entry point writes it again.
    static bool newGenerationFlag();
    static void setNewGenerationFlag(bool set);

    // "/tmp".
    static QString temporaryPath();
};
