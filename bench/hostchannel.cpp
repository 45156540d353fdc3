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

#include <poll.h>
#include <sys/socket.h>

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

// What the channel's own design allows at the least: one exchange per
// 3820-byte chunk (a sealed request, a wait, a sealed reply) over a Unix
// packet socket to a peer process that answers at once, the payload sealed
// and opened as the channel does it. Writes send full requests and get
// short replies, reads the other way round.
double ExchangeFloorCpu(size_t bytes)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0)
        bench::Fail("socketpair failed");
    const size_t full = 4016 + 48, reply = 4096 + 48, shortPacket = 72;
    // The peer's buffers are made before the fork: the child of a process
    // with other threads may only make async-signal-safe calls.
    std::vector<char> peerIn(8192), peerOut(reply, 'r');
    const pid_t peer = fork();
    if (peer == 0) {
        close(pair[0]);
        std::vector<char> &in = peerIn, &out = peerOut;
        for (;;) {
            const ssize_t n = recv(pair[1], in.data(), in.size(), 0);
            if (n <= 0)
                _exit(0);
            // A full request is a write (short answer), a short one a read.
            send(pair[1], out.data(), static_cast<size_t>(n) == full ? shortPacket : reply, 0);
        }
    }
    close(pair[1]);
    const std::string payload = Pattern(4016);
    const size_t chunks = (bytes + 3819) / 3820;
    const bench::Sample s = bench::Measure([&] {
        std::vector<char> in(8192);
        for (int phase = 0; phase < 2; ++phase) {
            for (size_t i = 0; i < chunks; ++i) {
                const bool write = phase == 0;
                const std::string sealed = SealAndOpen(write ? payload : payload.substr(0, 24));
                send(pair[0], sealed.data(), write ? full : shortPacket, 0);
                pollfd wait = {pair[0], POLLIN, 0};
                poll(&wait, 1, 10000);
                const ssize_t n = recv(pair[0], in.data(), in.size(), 0);
                if (n <= 0)
                    bench::Fail("the exchange peer went away");
                if (!write)
                    SealAndOpen(std::string(in.data(), 4096));
            }
        }
    });
    close(pair[0]);
    waitpid(peer, nullptr, 0);
    return s.cpu;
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
    // The handshake (key agreement, certificate check, login) comes with
    // the first exchange: once, before the timing.
    KIVO::Channel channel(0);
    if (channel.status != KIVOERR_Success ||
        Zol::BLOB::Create(&channel, "agent", "warmup", nullptr, nullptr) != 0 ||
        Zol::BLOB::Delete(&channel, "agent", "warmup", nullptr) != 0)
        bench::Fail("no secured channel: " + std::to_string(channel.status));

    std::string agentBytes, limitBytes;
    int round = 0;
    // The floor is measured just before each of the agent's rounds, so both
    // see the machine as it is at that moment (measured in rounds of their
    // own, a change in the machine's load between them moved the ratio).
    std::vector<double> floors;
    const bench::Pair pair = bench::Alternate(
        options.rounds,
        [&](bool agentSide) {
            if (agentSide)
                floors.push_back(ExchangeFloorCpu(size));
        },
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

    if (floors.empty())
        bench::Fail("host channel: the floor was never measured");
    const double mib = bench::MiB(static_cast<double>(size));
    const double floor = bench::Median(floors) / mib * 1000;
    const double agent = pair.Agent(&bench::Sample::cpu) / mib * 1000, limit = pair.Limit(&bench::Sample::cpu) / mib * 1000;
    // The goal is set against the protocol's own floor (what the exchanges
    // of one chunk each cost by themselves), measured here.
    bench::Row("host channel BLOB write+read", bench::Format("%.2f CPU-ms/MiB", agent),
               bench::Format("floor %.2f CPU-ms/MiB", floor), agent / floor, "<= 1.1x the floor",
               bench::Format("%.0f MiB each way; one exchange per 3820-byte chunk by design; ", mib) +
                   bench::Format("sealing and opening alone %.2f CPU-ms/MiB", limit) +
                   bench::Format("; wall %.1f s with the simulator", pair.Agent(&bench::Sample::wall)));
    return bench::Finish();
}
