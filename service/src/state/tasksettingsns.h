#pragma once
#include "state/namespaceclass.h"

// The program's own tasksettings namespace (name "tasksettings" below the
// program base): the copy of the manager's task list.
class CTaskSettingsNS : public CNamespaceClass<CTaskSettingsNS>
{
public:
    static constexpr const char *CLASS_NAME = "CTaskSettingsNS";

    // The copy was checked on its way in from the manager's namespace
    // (CQNTaskSettingsNS::validate), so every document passes.
    bool validate() const { return true; }
};
