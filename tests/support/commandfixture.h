#pragma once
// A simulated controller with one open channel of type 0, for the tests of
// the command objects and the BLOB store, and readers for what the
// simulator journalled of them.

#include "channel/kivo.h"
#include "security/kivosecurity.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zolsimtest {

// One journal entry of the command modules ("blob", "repository",
// "redfish"): its members as text (numbers in decimal).
typedef std::map<std::string, std::string> Event;

class CommandTest : public ::testing::Test
{
protected:
    void SetUp() override { StartWith({}); }

    void StartWith(const std::vector<std::string> &settings)
    {
        ZolSimOptions options;
        options.settings = settings;
        ASSERT_TRUE(sim.Start(options)) << sim.LastError();
        KivoInitialize(nullptr);
        // These tests read the command packets in the journal as sent; the
        // channel's own security is tested on its own.
        KivoDisableSecurity();
        channel = new KIVO::Channel(0);
        ASSERT_EQ(channel->status, 0);
    }

    void TearDown() override
    {
        if (channel) {
            channel->Close();
            delete channel;
            channel = nullptr;
            KivoTerminate();
        }
    }

    bool Op(const std::string &op, const std::string &args)
    {
        const bool ok = sim.Op(op, args);
        EXPECT_TRUE(ok) << sim.LastError();
        return ok;
    }

    std::vector<Event> Events(const char *event)
    {
        std::vector<Event> events;
        rapidjson::Document doc;
        for (const auto &entry : sim.JournalList(event, doc).GetArray()) {
            Event e;
            for (const auto &member : entry.GetObject()) {
                const std::string name = member.name.GetString();
                if (member.value.IsString())
                    e[name] = member.value.GetString();
                else if (member.value.IsInt64())
                    e[name] = std::to_string(member.value.GetInt64());
                else if (member.value.IsBool())
                    e[name] = member.value.GetBool() ? "true" : "false";
            }
            events.push_back(e);
        }
        return events;
    }

    // The "op" of every "blob" event, with its length or count when it has
    // one: "write:3820", "read:1", "create", "delete".
    std::vector<std::string> BlobOps()
    {
        std::vector<std::string> ops;
        for (const Event &e : Events("blob")) {
            std::string op = e.at("op");
            if (op == "write" && e.count("length"))
                op += ":" + e.at("length");
            else if (op == "read" && e.count("count"))
                op += ":" + e.at("count");
            ops.push_back(op);
        }
        return ops;
    }

    // Keys of the BLOBs the simulator holds in a namespace.
    std::vector<std::string> BlobKeys(const std::string &nameSpace)
    {
        std::vector<std::string> keys;
        rapidjson::Document doc;
        if (!sim.Op("blobs", "{\"namespace\":\"" + nameSpace + "\"}", doc))
            return keys;
        for (const auto &blob : doc["blobs"].GetArray())
            keys.push_back(blob["key"].GetString());
        return keys;
    }

    // The packets of one command number the host sent, in order.
    std::vector<JournalEntry> Packets(int command)
    {
        std::vector<JournalEntry> packets;
        for (const JournalEntry &e : sim.Journal("packet"))
            if ((e.command & 0x7FFF) == command)
                packets.push_back(e);
        return packets;
    }

    ZolSim sim;
    KIVO::Channel *channel = nullptr;
};

} // namespace zolsimtest
