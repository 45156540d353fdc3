#pragma once
#include "state/recordclass.h"

// How an activation reboots the server, nested in the settings record; never
// registered.
class CPEVRARebootOptions : public CRecordClass<CPEVRARebootOptions>
{
public:
    static const CRecordLayout &layout();
};
