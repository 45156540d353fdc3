#pragma once
#include "state/recordclass.h"

// One component whose dependencies failed; an empty inventory carries one
// default item.
class CFailedDependencyComponents : public CRecordClass<CFailedDependencyComponents>
{
public:
    static const CRecordLayout &layout();
};
