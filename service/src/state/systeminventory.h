#pragma once
#include "state/recordclass.h"

// The component inventory and the results of the last stage or deploy (the
// SystemInventory namespace). The update engine later stores record lists
// under ComponentInventory and FailedDependencyComponents, and its own
// HasFailedDependencies flag; the declared items give the shape of an empty
// inventory only.
class CSystemInventory : public CRecordClass<CSystemInventory>
{
public:
    static const CRecordLayout &layout();
};
