/*
 * Supplies the command texts, work file names and search texts for the host queries, along with
 * the labels CHostReportParser looks for in the answers. Some entries are fragments:
 * RPM_QUERY_COMMAND opens a single quote that the rest of the command has to close, and the two
 * block-device paths carry a %1 to be filled in before use. A label changed here changes what the
 * parser recognises.
 */
#pragma once
#include "constants/constantfamily.h"

// The host tools the host and process queries run, their work files, and
// what the package search and the virtual-media check look for.
#define PEVRA_HOST_QUERY_CONSTANTS(X) \
    X(DF_PROGRAM, "df") \
    X(DF_PORTABLE_OPTION, "-P") \
    X(RPM_QUERY_COMMAND, "rpm -q --qf '") \
    X(RPM_VERSION_TAG, "%{VERSION}") \
    X(RPM_RELEASE_TAG, "%{RELEASE}") \
    X(PROGRAM_PACKAGE_NAME, "pevra") \
    X(RPM_OWN_VERSION_COMMAND, "rpm -q --qf '%{VERSION}' rpm") \
    X(PACKAGE_NAME_MARKER, "pevra-") \
    X(PACKAGE_PLATFORM_MARKER, ".linux") \
    X(ESXCLI_MAINTENANCE_MODE_GET, "esxcli system maintenanceMode get") \
    X(MAINTENANCE_MODE_WORK_FILE, "pevramaintenancemode.log") \
    X(MAINTENANCE_MODE_DISABLED, "Disabled") \
    X(ESXCLI_UPTIME_GET, "esxcli system stats uptime get") \
    X(UPTIME_WORK_FILE, "uptime.txt") \
    X(ESXCLI_VERSION_GET, "esxcli system version get") \
    X(HOST_OS_NAME, "VMware ESXi") \
    X(OS_VERSION_WORK_FILE, "output.txt") \
    X(PS_PROGRAM, "ps") \
    X(PROCESS_LIST_WORK_FILE, "/opt/pevra/tmp/psCommandOutput") \
    X(PROGRAM_PROCESS_LIST_COMMAND, "ps -fC") \
    X(PROGRAM_PROCESS_WORK_FILE, "browseProc") \
    X(SERVICE_SWITCH, "svc") \
    X(PRIVATE_WORK_DIRECTORY_PREFIX, "pevra-work-") \
    X(ZIP_PATTERN, "*.zip") \
    X(VMEXE64_PATTERN, "*.vmexe64") \
    X(VMEXE_PATTERN, "*.vmexe") \
    X(VMWARE_BUNDLE_PATTERN, "*VMw.zip") \
    X(BUNDLE_METADATA_NAME, "metadata.zip") \
    X(CDROM_INFO_FILE, "/proc/sys/dev/cdrom/info") \
    X(CDROM_DRIVE_NAME_LABEL, "drive name:") \
    X(BLOCK_DEVICE_VENDOR_FILE, "/sys/block/%1/device/vendor") \
    X(BLOCK_DEVICE_MODEL_FILE, "/sys/block/%1/device/model") \
    X(VIRTUAL_DVD_MODEL, "Virtual DVD-ROM") \
    X(DEVICE_DIRECTORY, "/dev")

// Each entry above becomes one constant here, so the list macro has to be complete before this
// line.
PEVRA_HOST_QUERY_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)

static const QStringList UPDATE_MANAGER_SERVICE_NAMES = {
    QStringLiteral("zrtrelm_service_x86"), QStringLiteral("trelm_service_x86"),
    QStringLiteral("zrtrelm_service_x64"), QStringLiteral("trelm_service_x64")};
// isVirtualDvdRom looks a vendor up here by exact text, so "Zol" matches and "ZOL" does not. Being
// static in a header, the list is built separately in each unit that includes it.
static const QStringList VIRTUAL_DVD_VENDORS = {
    QStringLiteral("ZR"), QStringLiteral("ZRV"), QStringLiteral("Zol"), QStringLiteral("BMC")};
