#pragma once
#include "state/recordclass.h"

// Optional components selected by the SET command, nested in the settings
// record; never registered.
class CPEVRAOptionalComponents : public CRecordClass<CPEVRAOptionalComponents>
{
public:
    static const CRecordLayout &layout();
};
