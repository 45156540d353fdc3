#pragma once
#include "state/namespaceclass.h"

// The manager's task settings (key "qntasksettings", addressed by the name
// "tasksettings" below the server-settings base). When its check passes, its
// task list is copied into the program's own tasksettings namespace.
class CQNTaskSettingsNS : public CNamespaceClass<CQNTaskSettingsNS>
{
public:
    static constexpr const char *CLASS_NAME = "CQNTaskSettingsNS";

    // Whether every task of the TaskSettings list carries what the agent
    // relies on: its type, for bios and storage tasks the program name and
    // the order, and its state. Every task is judged, each logged on its own.
    bool validate() const;
};
