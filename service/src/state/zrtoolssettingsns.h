#pragma once
#include "state/namespaceclass.h"

// The program's Settings namespace (name "Settings" below the program base),
// mirrored from CPEVRASettingsData.
class CZRToolsSettingsNS : public CNamespaceClass<CZRToolsSettingsNS>
{
public:
    static constexpr const char *CLASS_NAME = "CZRToolsSettingsNS";

    // As CZRToolsNS::validate: every member looked at, one entry for each
    // that is missing or does not pass. Baseline URIs are logged with their
    // user and password masked.
    bool validate() const;
};
