#pragma once
#include "state/recordclass.h"

// What the agent needs to log in to its controller across runs. password and
// privatekeypassword hold text encrypted with the session key, never plain
// text; like every record file, its file is readable and writable by the
// agent alone.
class CPEVRAZolDetails : public CRecordClass<CPEVRAZolDetails>
{
public:
    static const CRecordLayout &layout();
};
