#pragma once
#include "state/recordclass.h"

// The infrastructure manager's schedule, nested in its record.
class CQNInstallSchedule : public CRecordClass<CQNInstallSchedule>
{
public:
    static const CRecordLayout &layout();
};
