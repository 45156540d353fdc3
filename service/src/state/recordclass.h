#pragma once
#include "hintent/hintentinheritor.h"
#include "state/recordlayout.h"

// Base of the persistent record classes: the default constructor builds the
// record that Derived::layout() declares; clone, create and the registration
// function come from CHIntentClass. A record class only supplies its layout:
//
//     class CPEVRASchedule : public CRecordClass<CPEVRASchedule>
//     {
//     public:
//         static const CRecordLayout &layout();
//     };
template <typename Derived>
class CRecordClass : public CHIntentClass<Derived>
{
public:
    CRecordClass() { Derived::layout().declare(*this); }
};
