// The app-token login with an application name over an HTTPS connection
// that answers with the input, against an app-token store in a temporary
// root that holds a known token before every input: at most one retry, a
// login succeeds only with a session token, and the stored token afterwards
// is the one held before or one of the two computed from it.
#include "../support/faketpm.h"
#include "../support/memorysocket.h"
#include "apptoken/apptokenstore.h"
#include "fuzzsupport.h"
#include "redfish/client.h"
#include "redfish/networktransport.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

const char kId[] = "cb23e38c-431e-4d06-b0b5-e718bb3206f8";
const char kName[] = "pevra";
const char kSalt[] = "fuzz-salt";
const char kStored[] = "000102030405060708090a0b0c0d0e0f";
// The tokens computed from it once and twice (the key-derivation tests'
// known answers).
const char kComputed1[] = "2cde3c2fd100a336bb9a6dc5d32e36f3";
const char kComputed2[] = "5bafb7c3cd3cc99abf80cb5d1524a328";

std::string g_vitalFile;
std::string g_vitalBytes;

void Prepare()
{
    const std::string &root = fuzzsupport::TemporaryRoot();
    for (const char *dir : {"/opt", "/opt/pevra", "/opt/pevra/vital"})
        mkdir((root + dir).c_str(), 0700);
    g_vitalFile = root + "/opt/pevra/vital/AppToken.dat";
    fuzzsupport::WriteFile("opt/pevra/vital/AppToken.dat", nullptr, 0);
    faketpm::FakeTpm tpm;
    fuzzsupport::Check(Zol::VNIC::SaveAppToken(zrsrv::String(kId), zrsrv::String(kStored), zrsrv::String(kSalt),
                                               zrsrv::String()) == 0,
                       "the token was not stored");
    std::ifstream in(g_vitalFile, std::ios::binary);
    g_vitalBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The requests whose line starts with the text.
size_t Count(const MemoryWire &wire, const std::string &start)
{
    size_t count = 0;
    for (const std::string &line : wire.RequestLines())
        count += line.compare(0, start.size(), start) == 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool prepared = (Prepare(), true);
    (void)prepared;
    fuzzsupport::WriteFile("opt/pevra/vital/AppToken.dat", reinterpret_cast<const uint8_t *>(g_vitalBytes.data()),
                           g_vitalBytes.size());
    zrsrv::HttpClient::SetMaxBodySize(1 << 20);
    auto wire = std::make_shared<MemoryWire>(fuzzsupport::Bytes(data, size));
    redfish::Client client;
    fuzzsupport::Check(client.InstallTransport(new redfish::NetworkTransport(&client, "https://bmc",
                                                                             new MemorySocket(wire))) == 0,
                       "transport refused");
    client.vnic = 1;
    const ZRSRV_RC rc = client.Login(zrsrv::String(kId), zrsrv::String(kName), zrsrv::String(kSalt), zrsrv::String());
    client.logoutOnDestroy = 0;
    fuzzsupport::Check(rc == client.lastError, "the result differs between its places");
    fuzzsupport::Check((rc == ZRSRV_RC_Success) == !client.authToken.IsEmpty(),
                       "a login without a session, or a failed login with one");
    const size_t posts = Count(*wire, "POST /redfish/v1/SessionService/Sessions/ ");
    fuzzsupport::Check(posts >= 1 && posts <= 2, "one login request and at most one retry");
    fuzzsupport::Check(Count(*wire, "DELETE ") <= 1, "more than one session ended");

    zrsrv::String stored;
    fuzzsupport::Check(Zol::VNIC::RetrieveAppToken(zrsrv::String(kId), zrsrv::String(kSalt), stored) == 0,
                       "the stored token cannot be read");
    const std::string token(stored.GetText(), stored.GetLength());
    fuzzsupport::Check(token == kStored || token == kComputed1 || token == kComputed2, "an unknown token was stored",
                       token);
    if (token == kComputed2)
        fuzzsupport::Check(posts == 2, "the second computed token saved without a retry");
    return 0;
}
