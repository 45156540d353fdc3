#pragma once
#include "state/recordclass.h"

// The infrastructure manager's view of the install state, nested in its
// record.
class CQNInstallState : public CRecordClass<CQNInstallState>
{
public:
    static const CRecordLayout &layout();
};
