// The controller's Redfish service root as detection reads it: any body
// gives 0, -3 or -16, and only a success sets a type, one of 1 to 7 or 101.
#include "detect/detectzol.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const zrsrv::String kClass("UTIL");
    static const zrsrv::String kId("6b1f0c2e-8d4a-4e7b-9f3c-2a5d7e9b1c4f");
    const Zol::VNIC::TPMLogContext log(kClass, "DetectZOLUsingVNIC", kId);
    zrsrv::String body;
    body.Assign(data, size);
    int32_t type = -1;
    const ZRSRV_RC rc = UTIL::TypeFromServiceRoot(body, log, type);
    fuzzsupport::Check(rc == 0 || rc == -3 || rc == -16, "result out of range");
    if (rc != 0)
        fuzzsupport::Check(type == -1, "a failure set the type");
    else
        fuzzsupport::Check(type == -1 || (type >= 1 && type <= 7) || type == 101, "type out of range");
    return 0;
}
