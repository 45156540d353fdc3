#pragma once
#include "state/recordclass.h"

// One component of the baseline with its versions and result; an empty
// inventory carries one default item. Every member is text, the reboot flag
// too.
class CComponentInventory : public CRecordClass<CComponentInventory>
{
public:
    static const CRecordLayout &layout();
};
