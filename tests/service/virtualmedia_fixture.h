#pragma once
// The adapter against the simulated controller, with the host-tool
// stand-ins first on PATH, for tests of commands that bring an image in
// through the controller's virtual media (zolsim's image map shows the host
// the medium), and what zolsim was asked of its slots.
#include "hosttools.h"
#include "norvaadapter_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace adaptertest {

class VirtualMediaTest : public AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        if (HasFatalFailure())
            return;
        adapter.reset(new zolsimclient::Adapter(controller));
    }
    void TearDown() override
    {
        adapter.reset();
        AdapterTest::TearDown();
    }

    QString root() const { return QString::fromStdString(sim.Root()); }

    // A medium's files in root()/media-fixtures/<name> (outside the system
    // paths): each entry a path relative to the medium, a trailing "/"
    // making a directory; a file holds its text. Answers the directory.
    QString medium(const QString &name, const std::vector<std::pair<QString, QByteArray>> &entries)
    {
        const QString base = root() + QStringLiteral("/media-fixtures/") + name;
        QDir().mkpath(base);
        for (const auto &entry : entries) {
            const QString path = base + QLatin1Char('/') + entry.first;
            if (entry.first.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(path);
                continue;
            }
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write(entry.second);
        }
        return base;
    }
    // zolsim serves the medium at url; inserted, the host mounts it at
    // mountPoint (a system path; a USB medium in the Floppy slot).
    bool serve(const std::string &url, const QString &medium, const QString &mountPoint)
    {
        return sim.Op("virtual_media_images", "{\"images\":{\"" + url + "\":{\"fixture\":\"" + medium.toStdString() +
                                                  "\",\"host_mount\":\"" + mountPoint.toStdString() + "\"}}}");
    }

    // The bodies of the virtual-media PATCHes zolsim received since its
    // journal was last cleared.
    std::vector<std::string> mediaPatches()
    {
        std::vector<std::string> bodies;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.method == "PATCH" && r.target.find("VirtualMedia") != std::string::npos)
                bodies.push_back(r.body);
        return bodies;
    }
    size_t ejects()
    {
        const std::vector<std::string> bodies = mediaPatches();
        return static_cast<size_t>(std::count(bodies.begin(), bodies.end(), std::string(R"({"Image":null})")));
    }
    static size_t count(const Entries &entries, const std::string &entry)
    {
        return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
    }

    hosttools::StandInsOnPath standIns;
    std::unique_ptr<zolsimclient::Adapter> adapter;
};

} // namespace adaptertest
