#pragma once
#include "state/recordclass.h"

// The local copy of the infrastructure manager's namespace
// (ZrServerSettings). The settings store also writes ApplianceUri into it
// when it copies the namespace; that member is not declared here.
class CQNData : public CRecordClass<CQNData>
{
public:
    static const CRecordLayout &layout();
};
