#pragma once
#include "state/namespaceclass.h"

// The manager's baseline settings ("firmwaredriverbaselinesettings" below the
// server-settings base), read into CQNData.
class COperatingSystemSettingsNS : public CNamespaceClass<COperatingSystemSettingsNS>
{
public:
    static constexpr const char *CLASS_NAME = "COperatingSystemSettingsNS";
};
