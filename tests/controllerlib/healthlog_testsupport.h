#pragma once
// What the health-log client tests share: expected requests built from
// their fields, and the simulated controller behind one transport.
#include "channel/kivo.h"
#include "healthlog/quillet.h"
#include "healthlogsim.h"
#include "standinpath.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace healthlogtest {

typedef std::vector<unsigned char> Bytes;
typedef std::vector<std::pair<size_t, Bytes>> Fields;

inline Bytes U32(uint32_t value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

inline Bytes Nul(const std::string &text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

inline Bytes Pattern(size_t length, unsigned char start)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(start + i * 3);
    return bytes;
}

// A request as the controller must receive it: 1008 bytes, the packet
// header (size 1008, the sequence, command 0, service 17, flags 0), group,
// function and the fields at their offsets, every other byte 0.
inline Bytes Expected(uint16_t sequence, uint32_t group, uint32_t function, const Fields &fields)
{
    Bytes request(1008, 0);
    request[0] = 0xF0;
    request[1] = 0x03;
    request[2] = static_cast<unsigned char>(sequence);
    request[3] = static_cast<unsigned char>(sequence >> 8);
    request[6] = 17;
    const Bytes g = U32(group), f = U32(function);
    std::copy(g.begin(), g.end(), request.begin() + 8);
    std::copy(f.begin(), f.end(), request.begin() + 12);
    for (const auto &field : fields)
        std::copy(field.second.begin(), field.second.end(), request.begin() + field.first);
    return request;
}

// Waits until the condition holds; false only after a limit that a hang
// alone reaches.
inline bool WaitUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the simulator's journal holds an entry of the event.
inline bool WaitForEvent(zolsimtest::ZolSim &sim, const std::string &event)
{
    return WaitUntil([&sim, &event] {
        const std::vector<zolsimtest::JournalEntry> journal = sim.Journal(event.c_str());
        return !journal.empty();
    });
}

enum class Transport { HostChannel, Https };

inline const char *TransportName(Transport t) { return t == Transport::HostChannel ? "kivo" : "https"; }

// The simulated controller behind one transport of the client: a
// generation-4 controller (no channel security, so the wire shows the
// requests as they are) with the channel module up, or the web service on
// the virtual NIC with a session token handed over.
class HealthLogPeer
{
public:
    ~HealthLogPeer() { Stop(); }

    void Start(Transport transport, bool initialise = true)
    {
        m_transport = transport;
        if (transport == Transport::HostChannel) {
            ASSERT_TRUE(sim.Start({"0", {"generation=4"}})) << sim.LastError();
            KivoInitialize(nullptr);
            m_module = true;
        } else {
            ASSERT_TRUE(sim.Start()) << sim.LastError();
            m_vnic.reset(new VnicAtSimulator(sim));
            token = OpenSession(sim);
            ASSERT_FALSE(token.empty());
            ASSERT_TRUE(SetQuilletAuthToken(token.c_str()));
        }
        if (initialise) {
            ASSERT_TRUE(InitQuilletLibrary());
            m_initialised = true;
        }
        ASSERT_TRUE(sim.ClearJournal());
    }

    void Stop()
    {
        if (m_initialised)
            TerminateQuilletLibrary();
        m_initialised = false;
        if (m_module)
            KivoTerminate();
        m_module = false;
    }

    zolsimtest::ZolSim sim;
    std::string token;

private:
    hosttools::StandInsOnPath m_tools;
    std::unique_ptr<VnicAtSimulator> m_vnic;
    Transport m_transport = Transport::HostChannel;
    bool m_module = false;
    bool m_initialised = false;
};

} // namespace healthlogtest
