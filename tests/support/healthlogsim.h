#pragma once
// The simulated controller's health log for the tests: the requests it got
// (either transport), the records it decoded, a Redfish session whose token
// opens the HTTPS side, and the virtual NIC pointed at its web service.
//
//   zolsimtest::ZolSim sim;
//   ASSERT_TRUE(sim.Start()) << sim.LastError();
//   healthlogtest::VnicAtSimulator vnic(sim);
//   SetQuilletAuthToken(healthlogtest::OpenSession(sim).c_str());
//   ...
//   for (const auto &r : healthlogtest::Requests(sim)) ... r.function, r.bytes
#include "redfish/client.h"
#include "scopedenvironment.h"
#include "vnic/vnic.h"
#include "zolsimfixture.h"

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace healthlogtest {

// One request as the controller received it.
struct Request
{
    std::string transport; // "kivo" or "https"
    std::string function;  // the operation the controller took it for
    std::string funcType;  // X-FUNC-TYPE as sent over HTTPS
    std::vector<unsigned char> bytes;
    int result = 0;
};

// One data record as the controller decoded it with the field descriptors
// of the feeder's code.
struct Record
{
    int feeder = -1;
    int code = -1;
    std::string function;
    std::vector<unsigned char> bytes;
    std::map<std::string, std::string> fields; // text fields as text, fixed ones as hex

    // A field's value, or "" when the record has none of that name.
    std::string Field(const std::string &name) const
    {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    }
};

// A code descriptor the controller keeps for a feeder.
struct Code
{
    int code = -1;
    int severity = -1;
    std::string description;
    std::vector<unsigned char> bytes;
};

inline std::string Text(const rapidjson::Value &v, const char *name)
{
    return v.HasMember(name) && v[name].IsString() ? std::string(v[name].GetString(), v[name].GetStringLength())
                                                   : std::string();
}

inline int Int(const rapidjson::Value &v, const char *name)
{
    return v.HasMember(name) && v[name].IsInt() ? v[name].GetInt() : -1;
}

inline std::vector<Request> Requests(zolsimtest::ZolSim &sim)
{
    std::vector<Request> requests;
    rapidjson::Document doc;
    for (const auto &e : sim.JournalList("healthlog_request", doc).GetArray()) {
        Request r;
        r.transport = Text(e, "transport");
        r.function = Text(e, "function");
        r.funcType = Text(e, "func_type");
        r.bytes = zolsimtest::ZolSim::Bytes(Text(e, "hex"));
        r.result = Int(e, "result");
        requests.push_back(r);
    }
    return requests;
}

// The names of the operations, in the order the controller got them.
inline std::vector<std::string> Functions(zolsimtest::ZolSim &sim)
{
    std::vector<std::string> names;
    for (const Request &r : Requests(sim))
        names.push_back(r.function);
    return names;
}

inline std::vector<Record> Records(zolsimtest::ZolSim &sim)
{
    std::vector<Record> records;
    rapidjson::Document doc;
    for (const auto &e : sim.ReadList("healthlog", "{}", "records", doc).GetArray()) {
        Record r;
        r.feeder = Int(e, "feeder");
        r.code = Int(e, "code");
        r.function = Text(e, "function");
        r.bytes = zolsimtest::ZolSim::Bytes(Text(e, "hex"));
        if (e.HasMember("fields") && e["fields"].IsObject()) {
            for (const auto &f : e["fields"].GetObject()) {
                if (f.value.IsString())
                    r.fields[f.name.GetString()] = std::string(f.value.GetString(), f.value.GetStringLength());
            }
        }
        records.push_back(r);
    }
    return records;
}

// The code descriptors of the first feeder registered under that name.
inline std::vector<Code> Codes(zolsimtest::ZolSim &sim, const std::string &feederName)
{
    std::vector<Code> codes;
    rapidjson::Document doc;
    for (const auto &f : sim.ReadList("healthlog", "{}", "feeders", doc).GetArray()) {
        if (Text(f, "name") != feederName || !f.HasMember("codes") || !f["codes"].IsObject())
            continue;
        for (const auto &c : f["codes"].GetObject()) {
            Code code;
            code.code = std::atoi(c.name.GetString());
            code.severity = Int(c.value, "severity");
            code.description = Text(c.value, "description");
            code.bytes = zolsimtest::ZolSim::Bytes(Text(c.value, "hex"));
            codes.push_back(code);
        }
        break;
    }
    return codes;
}

// A Redfish session on the simulator, made over HTTPS with an account of
// its own; its token, or "" when the login failed.
inline std::string OpenSession(zolsimtest::ZolSim &sim)
{
    if (!sim.Op("security", R"({"users":{"healthlog":{"password":"feeder-pw","privileges":1}}})"))
        return std::string();
    redfish::Client client(sim.HttpsUrl().c_str());
    client.logoutOnDestroy = 0;
    zrsrv::HttpResponse response;
    if (client.Post("/redfish/v1/SessionService/Sessions", R"({"UserName":"healthlog","Password":"feeder-pw"})",
                    &response) != 0)
        return std::string();
    const zrsrv::String token = response.headers.GetValue("X-Auth-Token");
    return std::string(token.GetText(), token.GetLength());
}

// The virtual NIC found at the simulator's web service (its default
// address), probed as root, for the object's lifetime.
class VnicAtSimulator
{
public:
    explicit VnicAtSimulator(zolsimtest::ZolSim &sim)
        : m_address(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, ("127.0.0.1:" + std::to_string(sim.HttpsPort())).c_str()),
          m_ip(ZRV_VNIC_SERVICE_IP_VARIABLE, nullptr), m_port(ZRV_VNIC_SERVICE_PORT_VARIABLE, nullptr)
    {
        Zol::VNIC::SetRootCheck(&AlwaysRoot);
    }
    ~VnicAtSimulator() { Zol::VNIC::SetRootCheck(nullptr); }
    VnicAtSimulator(const VnicAtSimulator &) = delete;
    VnicAtSimulator &operator=(const VnicAtSimulator &) = delete;

private:
    static bool AlwaysRoot() { return true; }

    testsupport::ScopedEnvironment m_address;
    testsupport::ScopedEnvironment m_ip;
    testsupport::ScopedEnvironment m_port;
};

} // namespace healthlogtest
