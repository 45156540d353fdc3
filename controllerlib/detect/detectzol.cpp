#include "detect/detectzol.h"

#include "../commands/zol.h"
#include "channel/kivo.h"
#include "http/httpresponse.h"
#include "redfish/client.h"
#include "runtime/clock.h"
#include "runtime/commandoutput.h"
#include "runtime/debuglog.h"
#include "runtime/jsallocator.h"
#include "security/kivosecurity.h"
#include "vnic/vnic.h"

#include <rapidjson/document.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>

namespace UTIL {

namespace {

typedef rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JSAllocator>, JSAllocator>
    JsonDocument;
typedef JsonDocument::ValueType JsonValue;

const zrsrv::String kClassName("UTIL");
const char kServiceRoot[] = "/redfish/v1";
// What the listing is read in; the whole output is kept.
const size_t kListingPiece = 127;
const int32_t kHighestGeneration = 7;

std::string Formatted(const char *format, long long value)
{
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The channel module held for the status-command step's own channel.
class ChannelModule
{
public:
    ChannelModule() { KivoInitialize(nullptr); }
    ~ChannelModule() { KivoTerminate(); }
    ChannelModule(const ChannelModule &) = delete;
    ChannelModule &operator=(const ChannelModule &) = delete;
};

// Holds the channel module across the status-command step and puts the
// channel security switch back as it was found: the step turns it off for
// its own channels, and nothing after detection asks for it to stay off.
class SecuritySwitchKept
{
public:
    SecuritySwitchKept() : m_wasDisabled(KivoIsSecurityDisabled()) {}
    ~SecuritySwitchKept()
    {
        if (m_wasDisabled)
            KivoDisableSecurity();
        else
            KivoEnableSecurity();
    }
    SecuritySwitchKept(const SecuritySwitchKept &) = delete;
    SecuritySwitchKept &operator=(const SecuritySwitchKept &) = delete;

private:
    // First: the switch is read once the module is up (its first
    // initialisation sets it), and the module goes after the switch is back.
    ChannelModule m_module;
    bool m_wasDisabled;
};

const JsonValue *ObjectMember(const JsonValue &parent, const char *name)
{
    const JsonValue::ConstMemberIterator found = parent.FindMember(name);
    if (found == parent.MemberEnd() || !found->value.IsObject())
        return nullptr;
    return &found->value;
}

} // namespace

ZRSRV_RC TypeFromServiceRoot(const zrsrv::String &body, const Zol::VNIC::TPMLogContext &log, int32_t &controllerType)
{
    JsonDocument document;
    // Iterative: the depth of what the controller sends costs no stack.
    document.Parse<rapidjson::kParseIterativeFlag>(body.GetText(), body.GetLength());
    if (document.HasParseError() || !document.IsObject()) {
        log.Error("GetJSON failed, Invalid JSON");
        return ZRSRV_RC_InvalidDataFormat;
    }
    const JsonValue *node = &document;
    for (const char *name : {"Oem", "Zrv", "Moniker"}) {
        node = ObjectMember(*node, name);
        if (!node) {
            log.Error("\"" + std::string(name) + "\" not found in the response.");
            return ZRSRV_RC_InvalidData;
        }
    }
    const JsonValue::ConstMemberIterator prodgen = node->FindMember("PRODGEN");
    if (prodgen == node->MemberEnd() || !prodgen->value.IsString()) {
        log.Error("\"PRODGEN\" not found in the response.");
        return ZRSRV_RC_InvalidData;
    }
    const char *text = prodgen->value.GetString();
    const size_t length = prodgen->value.GetStringLength();
    size_t at = 0;
    while (at < length && !std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    if (at == length) {
        log.Error("\"Invalid PRODGEN\" in the response.");
        return ZRSRV_RC_InvalidData;
    }
    // A number past every generation is just newer: it saturates.
    int64_t generation = 0;
    for (; at < length && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        generation = generation > INT32_MAX ? generation : generation * 10 + (text[at] - '0');
    if (generation >= 1 && generation <= kHighestGeneration)
        controllerType = static_cast<int32_t>(generation);
    else if (generation > kHighestGeneration)
        controllerType = ZOL_TYPE_NEWER;
    return ZRSRV_RC_Success;
}

ZRSRV_RC DetectZOL(const zrsrv::String &hostAppId, int32_t &controllerType, int32_t &securityState)
{
    const Zol::VNIC::TPMLogContext log(kClassName, "DetectZOL", hostAppId);
    try {
        log.Info("Start");
        if (hostAppId.GetLength() != HOST_APP_ID_LENGTH) {
            log.Error("InvalidParameter");
            return ZRSRV_RC_InvalidParameter;
        }
        controllerType = ZOL_TYPE_UNKNOWN;
        securityState = 0;

        const ZRSRV_RC pci = DetectZOLUsingPCID(log, controllerType);
        if (pci != ZRSRV_RC_Success)
            log.Error(Formatted("DetectZOLUsingPCID failed, error: %lld", pci));

        if (controllerType != ZOL_TYPE_UNKNOWN) {
            if (controllerType == 5 || controllerType == 6 || controllerType == ZOL_TYPE_OLDER) {
                log.Warn(Formatted("Detecting Zol generation using YOLF call for Zol type %lld", controllerType));
                const SecuritySwitchKept keep;
                const ZRSRV_RC yolf = DetectZOLUsingYOLF(hostAppId, controllerType);
                if (yolf != ZRSRV_RC_Success) {
                    controllerType = ZOL_TYPE_OLDER;
                    log.Error(Formatted("DetectZOLUsingYOLF failed, error: %lld", yolf));
                    return yolf;
                }
                securityState = static_cast<int32_t>(Zol::GetSecurityState(nullptr));
            }
        } else {
            log.Error(Formatted("Failed to identify Zol type using DetectZOLUsingPCID, error: %lld - fallback to "
                                "DetectZOLUsingVNIC",
                                pci));
            const ZRSRV_RC vnic = DetectZOLUsingVNIC(hostAppId, controllerType);
            if (vnic != ZRSRV_RC_Success) {
                log.Error(Formatted("DetectZOLUsingVNIC failed, error: %lld", vnic));
                return vnic;
            }
        }
        log.Info("End");
        return ZRSRV_RC_Success;
    } catch (...) {
        log.CaughtException();
        return ZRSRV_RC_ExceptionCaught;
    }
}

ZRSRV_RC DetectZOLUsingPCID(const Zol::VNIC::TPMLogContext &log, int32_t &controllerType)
{
    controllerType = ZOL_TYPE_UNKNOWN;
    PciIdSet set7, set101, set100;
    BuildPciIdSets(GetPciIdTable(), set7, set101, set100);
    ZRSRV_RC rc = ZRSRV_RC_GeneralFailure;
    for (int attempt = 1; attempt <= PCI_ATTEMPTS; ++attempt) {
        log.Info(Formatted("Retry (%lld) read PCID device information on VMware ESXi.", attempt));
        rc = readPCIDsFromVMWare(log, set7, set101, set100, controllerType);
        if (controllerType != ZOL_TYPE_UNKNOWN)
            return rc;
        log.Error("Error obtaining PCID device information on VMware ESXi.");
        if (attempt < PCI_ATTEMPTS)
            zrsrv::Clock::SleepMs(PCI_RETRY_PAUSE_MS);
    }
    return rc;
}

ZRSRV_RC readPCIDsFromVMWare(const Zol::VNIC::TPMLogContext &log, const PciIdSet &set7, const PciIdSet &set101,
                             const PciIdSet &set100, int32_t &controllerType)
{
    try {
        log.Info("readPCIDsFromVMWare");
        controllerType = ZOL_TYPE_UNKNOWN;
        const zrsrv::String command = PciListingCommand(GetPciIdTable());
        std::string listing;
        if (!zrsrv::ReadCommandOutput(command.GetText(), listing, kListingPiece)) {
            log.Info("Command " + std::string(command.GetText()) + " popen() failed.");
            return ZRSRV_RC_GeneralFailure;
        }
        controllerType = ClassifyPciListing(listing.data(), listing.size(), set7, set101, set100);
        log.Info(Formatted("Detected Zol type is %lld", controllerType));
        return controllerType != ZOL_TYPE_UNKNOWN ? ZRSRV_RC_Success : ZRSRV_RC_GeneralFailure;
    } catch (...) {
        log.CaughtException("readPCIDsFromVMWare Unknown Exception");
        return ZRSRV_RC_ExceptionCaught;
    }
}

ZRSRV_RC DetectZOLUsingVNIC(const zrsrv::String &hostAppId, int32_t &controllerType)
{
    const Zol::VNIC::TPMLogContext log(kClassName, "DetectZOLUsingVNIC", hostAppId);
    try {
        log.Info("Start");
        const ZRSRV_RC ready = Zol::VNIC::ReadyToUse();
        if (ready != ZRSRV_RC_Success) {
            log.Error("ReadyToUse Failed, Enable VNIC");
            return ready;
        }
        redfish::Client client;
        ZRSRV_RC rc = client.SetServerName("vnic:");
        if (rc != ZRSRV_RC_Success) {
            if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
                DebugPrint("UTIL::DetectZOLUsingVNIC: SetServerName failed, %s (%d)\n",
                           redfish::Client::GetErrorText(rc), rc);
            return rc;
        }
        zrsrv::HttpResponse response;
        rc = client.Transaction("GET", kServiceRoot, nullptr, nullptr, 0, &response);
        if (rc != ZRSRV_RC_Success) {
            if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
                DebugPrint("UTIL::DetectZOLUsingVNIC : ERROR: Get %s failed: %s (%d)\n", kServiceRoot,
                           redfish::Client::GetErrorText(rc), rc);
            return rc;
        }
        if (!Zol::VNIC::IsJSONResponse(response)) {
            log.Error("Response is not JSON Format");
            return ZRSRV_RC_InvalidDataFormat;
        }
        if (response.status != 200) {
            if (IsDebugLevelEnabled(ZRV_DEBUG_ERROR))
                DebugPrint("UTIL::DetectZOLUsingVNIC: hostAppId:%s ERROR: Response not OK, %d\n",
                           hostAppId.GetText(), response.status);
            return ZRSRV_RC_HttpErrorStatus;
        }
        rc = TypeFromServiceRoot(response.body, log, controllerType);
        if (rc != ZRSRV_RC_Success)
            return rc;
        log.Info("End");
        return ZRSRV_RC_Success;
    } catch (...) {
        log.CaughtException();
        return ZRSRV_RC_ExceptionCaught;
    }
}

ZRSRV_RC DetectZOLUsingYOLF(const zrsrv::String &hostAppId, int32_t &controllerType)
{
    const Zol::VNIC::TPMLogContext log(kClassName, "DetectZOLUsingYOLF", hostAppId);
    try {
        log.Info("Start");
        uint32_t generation = 0;
        {
            const ChannelModule module;
            KivoDisableSecurity();
            KIVO::Channel channel(0);
            generation = Zol::GetGeneration(&channel);
            channel.Close();
        }
        if (generation == 0) {
            log.Error("GetGeneration failed - unable to get Zol type");
            return ZRSRV_RC_GeneralFailure;
        }
        if (generation >= 1 && generation <= static_cast<uint32_t>(kHighestGeneration))
            controllerType = static_cast<int32_t>(generation);
        log.Info("End");
        return ZRSRV_RC_Success;
    } catch (...) {
        log.CaughtException();
        return ZRSRV_RC_ExceptionCaught;
    }
}

} // namespace UTIL
