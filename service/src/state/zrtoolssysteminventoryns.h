#pragma once
#include "state/namespaceclass.h"

// The program's SystemInventory namespace, mirrored from CSystemInventory.
class CZRToolsSystemInventoryNS : public CNamespaceClass<CZRToolsSystemInventoryNS>
{
public:
    static constexpr const char *CLASS_NAME = "CZRToolsSystemInventoryNS";

    // With the new-generation flag set at the time of construction, the
    // document starts with its "@odata.id" and "@odata.context"; otherwise
    // it starts empty.
    CZRToolsSystemInventoryNS();
};
