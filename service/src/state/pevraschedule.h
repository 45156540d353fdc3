#pragma once
#include "state/recordclass.h"

// The deploy schedule, nested in the settings record.
class CPEVRASchedule : public CRecordClass<CPEVRASchedule>
{
public:
    static const CRecordLayout &layout();
};
