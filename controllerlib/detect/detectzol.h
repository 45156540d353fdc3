#pragma once
// Which generation of the controller the host carries, found before anything
// else talks to it, from three sources in a fixed order: the PCI functions
// the controller shows to the host ("esxcli hardware pci list"), the
// controller's Redfish service root over the virtual NIC, and, for older
// controllers, the status command over the host channel, which also gives
// the security state.
//
//   int32_t type = 0, securityState = 0;
//   if (UTIL::DetectZOL(hostAppId, type, securityState) == 0)
//       ... type: 1 to 7 the generation, 100 an older controller, 101 one
//           newer than generation 7
//
// Progress goes to the library's debug log as TPMLOG lines. Detection keeps
// nothing between calls; the generation the status command read stays
// known to the process (Zol::GetGeneration), and the channel security
// switch is left as detection found it.
#include "apptoken/tpmlogcontext.h"
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The controller's PCI ids, a deployment setting: eight ids of the form
// 0x and four hexadecimal digits, separated by commas, in this order: the
// maker's vendor id, the device ids of the controller's two host-interface
// functions, the subsystem vendor id, and the subsystem device ids of the
// generation-7 controller, of the controller newer than generation 7 and of
// the two older controllers. Another value is not used.
#define ZRV_PCI_IDS_VARIABLE "PEVRA_ZOL_PCI_IDS"

namespace UTIL {

enum : int32_t {
    ZOL_TYPE_UNKNOWN = 0,
    ZOL_TYPE_GENERATION_7 = 7,
    ZOL_TYPE_OLDER = 100,
    ZOL_TYPE_NEWER = 101,
};

const size_t HOST_APP_ID_LENGTH = 36;
const int PCI_ATTEMPTS = 10;
const int64_t PCI_RETRY_PAUSE_MS = 10000;

struct PciIdTable
{
    zrsrv::String vendor;
    zrsrv::String device1;
    zrsrv::String device2;
    zrsrv::String subVendor;
    zrsrv::String subDevice7;
    zrsrv::String subDeviceNewer;
    zrsrv::String subDeviceOlderA;
    zrsrv::String subDeviceOlderB;
};

typedef std::vector<zrsrv::String> PciIdSet;

// The table in force: the setting, or the built-in ids.
PciIdTable GetPciIdTable();
// The three sets, each sorted: 7 = {V, D1, D2, S7, SV}, 101 = {V, D1, D2,
// S101, SV}, 100 = {V, D1, D2, S100a, S100b, SV}.
void BuildPciIdSets(const PciIdTable &table, PciIdSet &set7, PciIdSet &set101, PciIdSet &set100);
// "esxcli hardware pci list | grep -E '...'" for the table's ids.
zrsrv::String PciListingCommand(const PciIdTable &table);
// The type a listing names: 101 when it shows every id of set 101, else 7
// for every id of set 7, else 100 for set 100 with at most one id missing,
// else 0.
int32_t ClassifyPciListing(const char *text, size_t length, const PciIdSet &set7, const PciIdSet &set101,
                           const PciIdSet &set100);
// The generation step of a service root (a JSON body): "Oem", "Zrv" and
// "Moniker" objects, the first number in its "PRODGEN" text; 1 to 7 become
// the type, more gives 101, 0 leaves the type. -3 for a body that is no
// JSON object, -16 for a missing or wrong member or a PRODGEN without digits.
ZRSRV_RC TypeFromServiceRoot(const zrsrv::String &body, const Zol::VNIC::TPMLogContext &log, int32_t &controllerType);

ZRSRV_RC DetectZOL(const zrsrv::String &hostAppId, int32_t &controllerType, int32_t &securityState);
ZRSRV_RC DetectZOLUsingPCID(const Zol::VNIC::TPMLogContext &log, int32_t &controllerType);
ZRSRV_RC readPCIDsFromVMWare(const Zol::VNIC::TPMLogContext &log, const PciIdSet &set7, const PciIdSet &set101,
                             const PciIdSet &set100, int32_t &controllerType);
ZRSRV_RC DetectZOLUsingVNIC(const zrsrv::String &hostAppId, int32_t &controllerType);
ZRSRV_RC DetectZOLUsingYOLF(const zrsrv::String &hostAppId, int32_t &controllerType);
// A hardware id VEN_vvvv&DEV_dddd&SUBSYS_ssssvvvv: 101, 7 or 100 when all
// four ids belong to that set (tested in that order), else 0.
int32_t classifyHardwareId(const char *hardwareId, const PciIdSet &set7, const PciIdSet &set101,
                           const PciIdSet &set100);

} // namespace UTIL
