#pragma once
#include "state/recordclass.h"

// The agent's own state: service state, update mode, polling interval,
// staging directory and the self-update bookkeeping. Mirrored on the
// controller as the program namespace ZRPEVRA.
class CPEVRAData : public CRecordClass<CPEVRAData>
{
public:
    static const CRecordLayout &layout();

    // The defaults worked out when a record is built.
    // "autostage" while the new-generation flag is set, else "ondemand".
    static QString defaultMode();
    // The staging directory's name below the host's temporary path.
    static QString defaultStagingDirectory();
};
