#pragma once
#include "state/recordlayout.h"

// The members a component's records begin with, in this order: its file,
// name and type, the baseline's version of it and the installed one.
inline constexpr CRecordLayout::Member kComponentRecordMembers[] = {
    CRecordLayout::text("ComponentFile", ""),
    CRecordLayout::text("ComponentName", ""),
    CRecordLayout::text("ComponentType", ""),
    CRecordLayout::text("VersionInBaseline", ""),
    CRecordLayout::text("InstalledVersion", ""),
};
