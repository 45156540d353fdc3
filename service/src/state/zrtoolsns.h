#pragma once
#include "state/namespaceclass.h"

// The program's root namespace on the controller ("ZRPEVRA" at the program
// base itself), mirrored from CPEVRAData.
class CZRToolsNS : public CNamespaceClass<CZRToolsNS>
{
public:
    static constexpr const char *CLASS_NAME = "CZRToolsNS";

    // Whether the members the agent relies on hold usable values. Every
    // member is looked at and each that is missing or does not pass gets its
    // log entry, so one read of a broken document names all its faults.
    bool validate() const;
};
