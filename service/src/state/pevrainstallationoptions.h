#pragma once
#include "state/recordclass.h"

// Force options of the next stage or deploy, nested in the settings record;
// never registered.
class CPEVRAInstallationOptions : public CRecordClass<CPEVRAInstallationOptions>
{
public:
    static const CRecordLayout &layout();
};
