#include "state/zrtoolssysteminventoryns.h"

#include "constants/resourcepaths.h"
#include "platform/global.h"

CZRToolsSystemInventoryNS::CZRToolsSystemInventoryNS()
{
    if (!CGlobal::isNewGenerationController())
        return;
    setString(KEY_ODATA_ID, QStringLiteral("/redfish/v1/Systems/1/zrpevra/systeminventory/"));
    setString(KEY_ODATA_CONTEXT, QStringLiteral("/redfish/v1/$metadata#pevra.pevra/"));
}
