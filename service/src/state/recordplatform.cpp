#include "state/recordplatform.h"

namespace {

// Constant-initialised: true before any static initialiser runs, so every
// prototype built before the entry point sees the flag set.
bool newGeneration = true;

} // namespace

bool CRecordPlatform::newGenerationFlag()
{
    return newGeneration;
}

void CRecordPlatform::setNewGenerationFlag(bool set)
{
    newGeneration = set;
}

QString CRecordPlatform::temporaryPath()
{
    return QStringLiteral("/tmp");
}
