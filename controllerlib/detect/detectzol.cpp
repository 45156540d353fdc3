#include "detect/detectzol.h"

#include "../commands/zol.h"
#include "channel/kivo.h"
#include "http/httpresponse.h"
#include "redfish/client.h"
#include "runtime/clock.h"
#include "runtime/commandoutput.h"
#include "runtime/debuglog.h"
#include "security/kivosecurity.h"
#include "vnic/vnic.h"

#include <rapidjson/reader.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace UTIL {

namespace {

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

// Reads a service root as it streams past: whether the document is an
// object, and for the chain "Oem", "Zrv", "Moniker", "PRODGEN" what the
// first member of each name is (a later one of the same name does not
// count, as a lookup would find the first). Strings are read in place and
// nesting is capped, so the reader keeps no stack of its own and no depth
// the controller sends costs stack.
class ServiceRootReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ServiceRootReader>
{
public:
    enum Kind { Missing, Object, Other };
    static const size_t kChain = 4;
    static const size_t kMaxDepth = 256;

    bool rootIsObject = false;
    Kind kinds[kChain] = {Missing, Missing, Missing, Missing};
    std::string prodgen; // when kinds[3] is a string
    bool prodgenIsString = false;

    bool Default() { return Value(false, false, nullptr, 0); }
    bool String(const char *text, rapidjson::SizeType length, bool) { return Value(false, true, text, length); }
    bool StartObject() { return Value(true, false, nullptr, 0); }
    bool StartArray() { return Value(false, false, nullptr, 0) && Open(false, false); }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        m_key.assign(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

private:
    struct Container
    {
        bool object;
        bool chain; // the root or a member of the chain
    };

    bool Open(bool object, bool chain)
    {
        if (m_open.size() >= kMaxDepth)
            return false;
        m_open.push_back({object, chain});
        return true;
    }
    bool Close()
    {
        if (!m_open.empty())
            m_open.pop_back();
        return true;
    }
    // A value starts: a scalar, or an object (which is opened here).
    bool Value(bool object, bool isString, const char *text, size_t length)
    {
        static const char *const names[kChain] = {"Oem", "Zrv", "Moniker", "PRODGEN"};
        bool chain = false;
        if (m_open.empty()) {
            rootIsObject = object;
            chain = object;
        } else if (m_open.back().object && m_open.back().chain) {
            size_t level = 0;
            for (const Container &c : m_open)
                level += c.chain;
            level -= 1;
            if (level < kChain && kinds[level] == Missing && m_key == names[level]) {
                kinds[level] = object ? Object : Other;
                chain = object && level + 1 < kChain;
                if (level + 1 == kChain && isString) {
                    prodgenIsString = true;
                    prodgen.assign(text, length);
                }
            }
        }
        return object ? Open(true, chain) : true;
    }

    std::vector<Container> m_open;
    std::string m_key;
};

} // namespace

ZRSRV_RC TypeFromServiceRoot(const zrsrv::String &body, const Zol::VNIC::TPMLogContext &log, int32_t &controllerType)
{
    ServiceRootReader root;
    std::vector<char> text(body.begin(), body.end());
    text.push_back('\0');
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::Reader reader;
    // A NUL inside the body would end the stream early: no such body is JSON.
    const bool parsed = !std::memchr(body.GetText(), '\0', body.GetLength()) &&
                        !reader.Parse<rapidjson::kParseInsituFlag>(stream, root).IsError();
    if (!parsed || !root.rootIsObject) {
        log.Error("GetJSON failed, Invalid JSON");
        return ZRSRV_RC_InvalidDataFormat;
    }
    static const char *const names[] = {"Oem", "Zrv", "Moniker"};
    for (size_t i = 0; i < 3; ++i) {
        if (root.kinds[i] != ServiceRootReader::Object) {
            log.Error("\"" + std::string(names[i]) + "\" not found in the response.");
            return ZRSRV_RC_InvalidData;
        }
    }
    if (!root.prodgenIsString) {
        log.Error("\"PRODGEN\" not found in the response.");
        return ZRSRV_RC_InvalidData;
    }
    const char *prodgen = root.prodgen.data();
    const size_t length = root.prodgen.size();
    size_t at = 0;
    while (at < length && !std::isdigit(static_cast<unsigned char>(prodgen[at])))
        ++at;
    if (at == length) {
        log.Error("\"Invalid PRODGEN\" in the response.");
        return ZRSRV_RC_InvalidData;
    }
    // A number past every generation is just newer: it saturates.
    int64_t generation = 0;
    for (; at < length && std::isdigit(static_cast<unsigned char>(prodgen[at])); ++at)
        generation = generation > INT32_MAX ? generation : generation * 10 + (prodgen[at] - '0');
    if (generation >= 1 && generation <= kHighestGeneration)
        controllerType = static_cast<int32_t>(generation);
    else if (generation > kHighestGeneration)
        controllerType = ZOL_TYPE_NEWER;
    return ZRSRV_RC_Success;
}

ZRSRV_RC DetectZOL(const zrsrv::String &hostAppId, int32_t &controllerType, int32_t &securityState)
{
    const Zol::VNIC::TPMLogContext log(kClassName, "DetectZOL", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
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
    });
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
    } catch (const std::exception &e) {
        log.Error(std::string("readPCIDsFromVMWare Generic Exception ") + e.what());
        return ZRSRV_RC_ExceptionCaught;
    } catch (...) {
        log.Error("readPCIDsFromVMWare Unknown Exception");
        return ZRSRV_RC_ExceptionCaught;
    }
}

ZRSRV_RC DetectZOLUsingVNIC(const zrsrv::String &hostAppId, int32_t &controllerType)
{
    const Zol::VNIC::TPMLogContext log(kClassName, "DetectZOLUsingVNIC", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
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
    });
}

ZRSRV_RC DetectZOLUsingYOLF(const zrsrv::String &hostAppId, int32_t &controllerType)
{
    const Zol::VNIC::TPMLogContext log(kClassName, "DetectZOLUsingYOLF", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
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
    });
}

} // namespace UTIL
