// The host channel: a 32 MiB BLOB written and read back over a secured
// channel against the simulated controller, the agent process's own CPU
// time per MiB (the simulator is another process), against sealing and
// opening the same bytes with AES-256-GCM in 4 KiB packets with OpenSSL
// plus one copy into the result.
#include "benchsupport.h"
#include "zolsimfixture.h"

#include "blob/blob.h"
#include "channel/kivo.h"
#include "channel/kivochannel.h"
#include "security/kivosecurity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const char kUser[] = "operator";
const char kPassword[] = "s3cret-Passw0rd";
const size_t kPacket = 4096;

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Every packet sealed with its own nonce and tag, then opened into the
// result: what the channel's cryptography costs at the least.
std::string SealAndOpen(const std::string &data)
{
    unsigned char key[32], nonce[12];
    RAND_bytes(key, sizeof(key));
    RAND_bytes(nonce, sizeof(nonce));
    EVP_CIPHER_CTX *seal = EVP_CIPHER_CTX_new(), *open = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(seal, EVP_aes_256_gcm(), nullptr, key, nullptr);
    EVP_DecryptInit_ex(open, EVP_aes_256_gcm(), nullptr, key, nullptr);
    std::string out(data.size(), '\0');
    std::vector<unsigned char> sealed(kPacket), opened(kPacket);
    unsigned char tag[16];
    uint64_t counter = 0;
    for (size_t at = 0; at < data.size(); at += kPacket) {
        const int n = static_cast<int>(std::min(kPacket, data.size() - at));
        std::memcpy(nonce + 4, &++counter, sizeof(counter));
        int length = 0;
        EVP_EncryptInit_ex(seal, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(seal, sealed.data(), &length, reinterpret_cast<const unsigned char *>(data.data()) + at, n);
        EVP_EncryptFinal_ex(seal, sealed.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_GCM_GET_TAG, sizeof(tag), tag);
        EVP_DecryptInit_ex(open, nullptr, nullptr, nullptr, nonce);
        EVP_DecryptUpdate(open, opened.data(), &length, sealed.data(), n);
        EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_GCM_SET_TAG, sizeof(tag), tag);
        if (EVP_DecryptFinal_ex(open, opened.data() + length, &length) != 1)
            bench::Fail("a sealed packet did not open");
        std::memcpy(&out[at], opened.data(), static_cast<size_t>(n));
    }
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    const size_t size = options.smoke ? (1u << 20) : (32u << 20);
    const std::string data = Pattern(size);

    zolsimtest::ZolSim sim;
    if (!sim.Start({"0", {}}))
        bench::Fail("zolsim: " + sim.LastError());
    if (!sim.Op("security", std::string("{\"users\":{\"") + kUser + "\":{\"password\":\"" + kPassword +
                                "\",\"privileges\":341}}}") ||
        !sim.Op("journal_enabled", "{\"enabled\":false}"))
        bench::Fail("zolsim: " + sim.LastError());
    KivoInitialize(nullptr);
    Credentials credentials = {};
    credentials.CredentialType = KIVO_CredentialType_UserAndPassword;
    credentials.pszUserName = const_cast<char *>(kUser);
    credentials.pszPassword = const_cast<char *>(kPassword);
    if (KivoUseCredentials(&credentials) != KIVOERR_Success)
        bench::Fail("the channel takes no credentials");
    // The handshake (key agreement, login) happens once, outside the timing.
    KIVO::Channel channel(0);
    if (channel.status != KIVOERR_Success)
        bench::Fail("no secured channel: " + std::to_string(channel.status));

    std::string agentBytes, limitBytes;
    int round = 0;
    const bench::Pair pair = bench::Alternate(
        options.rounds, nullptr,
        [&] {
            const std::string key = "bench" + std::to_string(round++);
            zrsrv::ByteBuffer out;
            if (Zol::BLOB::Create(&channel, "agent", key.c_str(), nullptr, nullptr) != 0 ||
                Zol::BLOB::Write(&channel, "agent", key.c_str(), data.data(), data.size(), nullptr, nullptr) != 0 ||
                Zol::BLOB::Read(&channel, "agent", key.c_str(), out, nullptr, nullptr) != 0 ||
                Zol::BLOB::Delete(&channel, "agent", key.c_str(), nullptr) != 0)
                bench::Fail("the BLOB round trip failed");
            agentBytes.assign(reinterpret_cast<const char *>(out.GetData()), out.GetLength());
        },
        [&] { limitBytes = SealAndOpen(data); });
    channel.Close();
    KivoTerminate();
    if (agentBytes != data || limitBytes != data)
        bench::Fail("host channel: a side did not give back the bytes it was given");

    const double mib = bench::MiB(static_cast<double>(size));
    const double agent = pair.Agent(&bench::Sample::cpu) / mib * 1000, limit = pair.Limit(&bench::Sample::cpu) / mib * 1000;
    bench::Row("host channel BLOB write+read", bench::Format("%.2f CPU-ms/MiB", agent),
               bench::Format("%.2f CPU-ms/MiB", limit), agent / limit, "<= 1.5x",
               bench::Format("%.0f MiB each way; 3820-byte chunks, one exchange each; wall ", mib) +
                   bench::Format("%.1f s (simulator included)", pair.Agent(&bench::Sample::wall)));
    return 0;
}
