#pragma once
// Where the controller's Redfish service answers on the virtual NIC (the USB
// network link between host and controller), and whether it answers at all.
// The service details come, in this order, from the SMBIOS record of type 42
// (management controller host interface), from the default address and from
// the environment; each candidate is probed with a plain TCP connect before
// it is used.
//
//   if (Zol::VNIC::ReadyToUse() == 0)
//       ... "https://" + Zol::VNIC::GetIPAddress() + ":" + port
//
// Every call of ReadyToUse, GetIPAddress and GetServicePort runs the whole
// check again, probes included; only the accepted SMBIOS record is kept.
#include "http/httpresponse.h"
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstdint>

// The deployment's default address of the controller on the link: IPv4
// dotted text, optionally followed by ":" and a port (443 otherwise).
#define ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE "ZRV_VNIC_DEFAULT_ADDRESS"
// The last resort when neither SMBIOS nor the default address answers.
#define ZRV_VNIC_SERVICE_IP_VARIABLE "ZRV_VNIC_SERVICE_IP"
#define ZRV_VNIC_SERVICE_PORT_VARIABLE "ZRV_VNIC_SERVICE_PORT"

namespace Zol {
namespace VNIC {

const char DEFAULT_SERVICE_ADDRESS[] = "169.254.0.2";
const uint32_t DEFAULT_SERVICE_PORT = 443;
// Probes per candidate address, the wait of one probe and the pause between
// two probes (through the library clock).
const int PROBE_ATTEMPTS = 3;
const int64_t PROBE_TIMEOUT_MS = 10000;
const int64_t PROBE_PAUSE_MS = 10000;

enum ServiceSource : uint32_t {
    SOURCE_SMBIOS = 0,
    SOURCE_DEFAULT = 1,
    SOURCE_ENVIRONMENT = 2,
};

enum IPFormat : uint32_t {
    IP_FORMAT_NONE = 0,
    IP_FORMAT_IPV4 = 1,
    IP_FORMAT_IPV6 = 2,
};

struct ServiceDetails
{
    uint32_t format = IP_FORMAT_NONE;
    zrsrv::String address; // text form
    uint32_t port = 0;
};

// Type-42 record (management controller host interface).
const uint8_t SMBIOS_TYPE_HOST_INTERFACE = 42;
const uint8_t HOST_INTERFACE_NETWORK = 0x40;
const uint8_t DEVICE_TYPE_USB_NETWORK = 2;
const uint8_t PROTOCOL_REDFISH_OVER_IP = 4;
enum : uint32_t {
    HI_INTERFACE_TYPE_OFFSET = 4,
    HI_DATA_LENGTH_OFFSET = 5,
    HI_DATA_OFFSET = 6,
    HI_MIN_DATA_LENGTH = 8,
};
// Offsets within the data of a Redfish-over-IP protocol record.
enum : uint32_t {
    RFIP_HOST_IP_FORMAT = 17,
    RFIP_HOST_IP = 18,
    RFIP_SERVICE_IP_FORMAT = 51,
    RFIP_SERVICE_IP = 52,
    RFIP_SERVICE_PORT = 84,
    RFIP_HOST_NAME_LENGTH = 90,
    RFIP_HOST_NAME = 91,
    RFIP_MIN_LENGTH = 92,
    RFIP_ADDRESS_SIZE = 16,
};

// 0 when an address was found and answered the probe; -60 when not running
// as root, -50 when no source gave a reachable address, -35 on an exception.
ZRSRV_RC ReadyToUse();
// After a fresh ReadyToUse: the address found, or empty when it failed.
zrsrv::String GetIPAddress();
// After a fresh ReadyToUse: the port found, or 443 when it failed.
uint32_t GetServicePort();
// A type-42 record of a USB network host interface with a Redfish-over-IP
// protocol record announcing an IPv4 service address is present.
bool Exists();
// The details one source gives; found stays false when it gives none.
void GetServiceDetails(uint32_t source, ServiceDetails &details, bool &found);
// 1 for an IPv4 dotted text, 2 for the full eight-group IPv6 text, else 0.
uint32_t GetIPFormat(const char *text);
// Text of 16 address bytes: dotted IPv4 of the first four for format 1, the
// IPv6 text for format 2, empty for any other format.
void FormatAddress(zrsrv::String &text, uint32_t format, const uint8_t *bytes);
// The service host name of the accepted protocol record, or empty.
zrsrv::String GetFQDN();
// The host's own address on the link, or empty.
zrsrv::String GetHostAddress();
zrsrv::String GetDeviceID();
zrsrv::String GetSubnet();
// Nothing on this platform configures the host's interface: -33 without a
// type-42 record, else -4 when the service answers and 0 when it does not.
ZRSRV_RC ConfigureOSNetworkStack();
// The effective user is root.
bool IsRoot();

// Whether the response's "Content-Type" (cut at ';', trailing blanks off)
// is "application/json", ignoring case.
bool IsJSONResponse(const zrsrv::HttpResponse &response);

// Tests only, never the program: answers IsRoot in place of the effective
// user id (null restores it).
void SetRootCheck(bool (*check)());
// Tests only, never the program: forgets the accepted record and the
// details of the last check, as a fresh process has them.
void ForgetProcessState();

} // namespace VNIC
} // namespace Zol
