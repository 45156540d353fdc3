// The controller's app-account answers as the app-account operations read
// them (the input's first byte picks the answer, the rest is its JSON body):
// the listing keeps only accounts whose ids are plain path segments and
// reads back the same after being written out again; a recreate answer's
// token is 32 characters.
#include "../support/memorysocket.h"
#include "fuzzsupport.h"
#include "redfish/client.h"
#include "redfish/networktransport.h"
#include "runtime/jsonobjecttext.h"
#include "vnic/appaccounts.h"

#include <memory>
#include <string>

namespace {

const char kId[] = "cb23e38c-431e-4d06-b0b5-e718bb3206f8";

// Content-Length is counted from the body itself, so a body with blank lines or NUL bytes still
// belongs whole to this one response; "{}" is sent with length 2.
std::string Answer(const std::string &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Every call builds its own wire and client, so the second listing of an input takes nothing over
// from the first. Returns the fetch's result, 0 for success.
int Listing(const std::string &body, Zol::VNIC::AppAccountMap &accounts)
{
    static const Zol::VNIC::TPMLogContext log(zrsrv::String("fuzz"), "listing", zrsrv::String(kId));
    auto wire = std::make_shared<MemoryWire>(Answer(body));
    redfish::Client client;
    fuzzsupport::Check(client.InstallTransport(new redfish::NetworkTransport(&client, "https://bmc",
                                                                             new MemorySocket(wire))) == 0,
                       "transport refused");
    return Zol::VNIC::FetchAndParseAppAccounts(zrsrv::String(kId), client, log, accounts);
}

// The listing written out as the controller would send it.
std::string Written(const Zol::VNIC::AppAccountMap &accounts)
{
    // An empty map gives {"Members":[]}, which the caller requires to be accepted like any other
    // listing.
    zrsrv::String text("{\"Members\":[");
    bool first = true;
    for (const auto &entry : accounts) {
        if (!first)
            text += ",";
        first = false;
        JsonObjectText member;
        member.Add("Id", entry.first).Add("HostAppId", entry.second.first).Add("HostAppName", entry.second.second);
        text += member.Text();
    }
    text += "]}";
    // The length is passed along so that a NUL inside the text would not cut it short.
    return std::string(text.GetText(), text.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a first byte there is nothing to pick by, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    zrsrv::HttpClient::SetMaxBodySize(1 << 20);
    const std::string body = fuzzsupport::Bytes(data + 1, size - 1);
    // Only the lowest bit counts: '1' (0x31) goes to the recreate answer, '0' (0x30) to the
    // listing.
    if (data[0] & 1) {
        static const Zol::VNIC::TPMLogContext log(zrsrv::String("fuzz"), "recreate", zrsrv::String(kId));
        // The response is filled in by hand, so this branch reaches the token reader without a
        // client or socket.
        zrsrv::HttpResponse response;
        response.status = 200;
        response.headers.add("Content-Type", "application/json");
        response.body.Assign(body.data(), body.size());
        Zol::VNIC::JsonDocument document;
        if (!Zol::VNIC::GetJSON(response, document))
            return 0;
        zrsrv::String token;
        const int rc = Zol::VNIC::GetReactivatedAppToken(document, log, token);
        // Checked both ways: success with 31 characters fails here, and so does an error that
        // leaves a 32-character token behind.
        fuzzsupport::Check((rc == 0) == (token.GetLength() == 32), "a token of another length");
        return 0;
    }
    Zol::VNIC::AppAccountMap accounts;
    if (Listing(body, accounts) != 0) {
        fuzzsupport::Check(accounts.empty(), "a failed listing kept accounts");
        return 0;
    }
    for (const auto &entry : accounts) {
        const std::string id(entry.first.GetText(), entry.first.GetLength());
        // A '/' would split the segment, '?' or '#' would end the path, '%' would start an escape,
        // and "." or ".." would be resolved away.
        fuzzsupport::Check(!id.empty() && id != "." && id != ".." && id.find_first_of("/?#%\\ ") == std::string::npos,
                           "an account id that is no plain path segment", id);
    }
    Zol::VNIC::AppAccountMap again;
    const std::string written = Written(accounts);
    fuzzsupport::Check(Listing(written, again) == 0, "the written listing was refused", written);
    // Equal sizes are settled first, since the loop tests only the end of the first map while both
    // iterators advance together.
    bool same = again.size() == accounts.size();
    for (auto a = accounts.begin(), b = again.begin(); same && a != accounts.end(); ++a, ++b)
        same = a->first == b->first && a->second.first == b->second.first && a->second.second == b->second.second;
    fuzzsupport::Check(same, "the listing read back otherwise", written);
    return 0;
}
