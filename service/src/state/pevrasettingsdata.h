#pragma once
#include "state/recordclass.h"

// The agent's settings and the state of the current update request, with
// the nested installation options, optional components, reboot options and
// schedule. Mirrored on the controller as the Settings namespace. The values
// a member may take are checked by the namespace classes, not here.
class CPEVRASettingsData : public CRecordClass<CPEVRASettingsData>
{
public:
    static const CRecordLayout &layout();
};
