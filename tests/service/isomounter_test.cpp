// The image mounter against the simulated controller and the host-tool
// stand-ins: the controller inserts an image and the host either mounts it
// by itself or shows a new virtual DVD-ROM drive (zolsim's image map), the
// mounter finds the mount point or mounts the drive, and ejects when it
// cannot; and the search of the USB mounts for a wanted file.
#include "virtualmedia_fixture.h"

#include "platform/hostconstants.h"
#include "shared/isomounter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <rapidjson/document.h>

#include <algorithm>
#include <ostream>

namespace {

using namespace adaptertest;

const QString kMountDirectory = QStringLiteral("/media/zrpevravmediaiso");
const char kImageUrl[] = "https://files.example/sp.iso";

class MounterTest : public VirtualMediaTest
{
protected:
    // A medium's files: a directory outside the system paths, with the
    // given relative paths created (a trailing "/" makes a directory; each
    // file holds "sp").
    QString medium(const QString &name, const QStringList &paths)
    {
        const QString base = root() + QStringLiteral("/media-fixtures/") + name;
        QDir().mkpath(base);
        for (const QString &path : paths) {
            if (path.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(base + QLatin1Char('/') + path);
                continue;
            }
            QDir().mkpath(QFileInfo(base + QLatin1Char('/') + path).path());
            QFile file(base + QLatin1Char('/') + path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("sp");
        }
        return base;
    }
    bool images(const std::string &mapJson) { return sim.Op("virtual_media_images", "{\"images\":" + mapJson + "}"); }

    // An entry of the mount stand-in's table (paths are system paths).
    void plantMount(const QString &source, const QString &target, const QString &type = QStringLiteral("iso9660"))
    {
        QDir().mkpath(real(target));
        QJsonObject entry;
        entry.insert(QStringLiteral("source"), real(source));
        entry.insert(QStringLiteral("target"), real(target));
        entry.insert(QStringLiteral("type"), type);
        appendToMountTable(entry);
    }
    // A listing line of another shape, printed by the stand-in as it stands.
    void plantListingLine(const QString &line)
    {
        QJsonObject entry;
        entry.insert(QStringLiteral("line"), line);
        appendToMountTable(entry);
    }
    void appendToMountTable(const QJsonObject &entry)
    {
        const QString path = root() + QStringLiteral("/sim/mount/table.json");
        QFile in(path);
        QJsonArray table;
        if (in.open(QIODevice::ReadOnly))
            table = QJsonDocument::fromJson(in.readAll()).array();
        in.close();
        table.append(entry);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(table).toJson());
    }

    // The image the DVD slot of zolsim holds; "" for none.
    std::string dvdImage()
    {
        rapidjson::Document doc;
        if (!sim.Op("managers", "{}", doc) || !doc.HasMember("managers"))
            return "no answer";
        const rapidjson::Value &slot = doc["managers"]["managers"][0][1];
        return slot["Image"].IsString() ? slot["Image"].GetString() : "";
    }
    // How many ejects (PATCHes with a null image) zolsim received.
    size_t ejects()
    {
        size_t count = 0;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests()) {
            rapidjson::Document body;
            if (r.method == "PATCH" && !body.Parse(r.body.c_str()).HasParseError() && body.IsObject() &&
                body.HasMember("Image") && body["Image"].IsNull())
                ++count;
        }
        return count;
    }
    std::vector<hosttools::ToolCall> calls(const QString &tool) const
    {
        std::vector<hosttools::ToolCall> matching;
        for (const hosttools::ToolCall &call : hosttools::toolCalls(root()))
            if (call.tool == tool)
                matching.push_back(call);
        return matching;
    }
    bool hasEntry(const Entries &entries, const std::string &entry) const
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
};

// ---- mount and unmount ----------------------------------------------------------------------------------

struct MountCase
{
    std::string name;
    QStringList mediumPaths;   // the medium's files
    std::string image;         // the image description, "FIXTURE" standing for the medium's directory and
                               // "DRIVE" for one holding "packages"; "" none
    int busyAnswers;           // inserts refused as busy before the case
    int result;
    QStringList mountPoints;
    bool isMounted;
    bool ejectedByMount;
    Entries logged;            // among the mounter's entries
};

void PrintTo(const MountCase &c, std::ostream *os) { *os << c.name; }

class Mount : public MounterTest, public ::testing::WithParamInterface<MountCase>
{
};

TEST_P(Mount, FindsOrMountsTheMediumAndEjectsWhatItCannotUse)
{
    const MountCase &c = GetParam();
    std::string image = c.image;
    const size_t at = image.find("FIXTURE");
    if (at != std::string::npos)
        image.replace(at, 7, medium(QStringLiteral("sp"), c.mediumPaths).toStdString());
    const size_t drive = image.find("DRIVE");
    if (drive != std::string::npos)
        image.replace(drive, 5, medium(QStringLiteral("drive"), {QStringLiteral("packages/a.zip")}).toStdString());
    ASSERT_TRUE(images(image.empty() ? "{}" : std::string("{\"") + kImageUrl + "\":" + image + "}"));
    if (c.busyAnswers) {
        ASSERT_TRUE(sim.Fault(R"({"kind":"virtual_media_connections","count":)" + std::to_string(c.busyAnswers) + "}"));
    }
    ASSERT_TRUE(sim.ClearJournal());
    log.takeEntries();

    CIsoMounter mounter(adapter.get());
    QStringList mountPoints{QStringLiteral("left over")};
    EXPECT_EQ(mounter.mount(kImageUrl, mountPoints, "DVD"), c.result);
    EXPECT_EQ(mountPoints, c.mountPoints);
    EXPECT_EQ(mounter.isMounted(), c.isMounted);
    EXPECT_EQ(ejects(), c.ejectedByMount ? 1u : 0u);
    const Entries entries = log.takeEntriesOf(QStringLiteral("isomounter"));
    for (const std::string &entry : c.logged)
        EXPECT_TRUE(hasEntry(entries, entry)) << entry;
    if (c.result == 29)
        return;

    if (c.result == 0) {
        EXPECT_EQ(dvdImage(), kImageUrl) << "a mounted image stays inserted";
        // The waits for the host to see the medium, and for the device
        // mount, go through the clock seam.
        EXPECT_EQ(waits.total(), c.isMounted ? 20000 : 15000);
        if (c.isMounted) {
            EXPECT_EQ(testsupport::readAll(real(kMountDirectory + QStringLiteral("/packages/a.zip"))), QByteArray("sp"));
        }
        ASSERT_TRUE(sim.ClearJournal());
        EXPECT_EQ(mounter.unmount("DVD"), 0);
        EXPECT_EQ(ejects(), 1u);
        EXPECT_EQ(calls(QStringLiteral("umount")).size(), c.isMounted ? 1u : 0u) << "unmounted only what it mounted";
        EXPECT_FALSE(QFileInfo::exists(real(kMountDirectory)));
    }
    EXPECT_EQ(dvdImage(), "");
}

const MountCase kMountCases[] = {
    {"HostMountHoldingPackages", {"packages/a.zip"}, R"({"fixture":"FIXTURE","host_mount":"/vmfs/volumes/sp1"})", 0, 0,
     {"/vmfs/volumes/sp1"}, false, false, {infoEntry("Found a new path")}},
    {"HostMountHoldingOnlyTheSwpackagesOfZr", {"zr/swpackages/b.zip"},
     R"({"fixture":"FIXTURE","host_mount":"/vmfs/volumes/sp1"})", 0, 0, {"/vmfs/volumes/sp1"}, false, false, {}},
    {"HostMountWithoutPackagesThenTheDrive", {"readme.txt"},
     R"({"fixture":"FIXTURE","host_mount":"/vmfs/volumes/sp1","drives":[{"name":"sr1","fixture":"DRIVE"}]})", 0, 0,
     {"/vmfs/volumes/sp1", kMountDirectory}, true, false, {}},
    {"DeviceFallback", {"packages/a.zip"}, R"({"fixture":"FIXTURE"})", 0, 0, {kMountDirectory}, true, false,
     {infoEntry("Mounted /dev/sr0 at /media/zrpevravmediaiso successfully"),
      infoEntry("No new mount points found, checking whether any new Virtual DVD-ROM device is created\n")}},
    {"OnlyTheSecondNewDriveIsTheControllers", {"packages/a.zip"},
     R"({"fixture":"FIXTURE","drives":[{"name":"sr1","vendor":"Other","model":"Disk"},{"name":"sr2"}]})", 0, 0,
     {kMountDirectory}, true, false,
     {infoEntry("Device sr1 is not an Zol virtual device\n"),
      infoEntry("Mounted /dev/sr2 at /media/zrpevravmediaiso successfully")}},
    {"BusyVirtualMedia", {}, "", 3, 29, {}, false, false, {errorEntry("Zol Virtual Media is busy\n")}},
    {"NoNewDrive", {}, "", 0, 1, {}, false, true, {infoEntry("No new Virtual DVD-ROM devices are created")}},
    {"NoNewDriveIsTheControllers", {"packages/a.zip"},
     R"({"fixture":"FIXTURE","drives":[{"name":"sr1","vendor":"Other","model":"Disk"}]})", 0, 1, {}, false, true,
     {infoEntry("Device sr1 is not an Zol virtual device\n")}},
};

INSTANTIATE_TEST_SUITE_P(Media, Mount, ::testing::ValuesIn(kMountCases),
                         [](const ::testing::TestParamInfo<MountCase> &info) { return info.param.name; });

// A mount of the mount directory left by an interrupted run must not pass
// for the new image: it is taken away before the insert, and when it cannot
// be, the directory does not count and the old image is never read.
TEST_F(MounterTest, AStaleMountOfTheDirectoryIsNotTakenForTheNewImage)
{
    struct Case
    {
        const char *name;
        bool staleUnmountFails;
        int result;
        QByteArray read;
    };
    const Case cases[] = {{"stale mount removed", false, 0, "new"}, {"stale mount stays", true, 1, "old"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile(root() + QStringLiteral("/sim/mount/table.json")).remove();
        QFile(root() + QStringLiteral("/sim/umount/status")).remove();
        QDir(real(kMountDirectory)).removeRecursively();
        plantMount(QStringLiteral("/dev/old"), kMountDirectory);
        QFile stale(real(kMountDirectory + QStringLiteral("/version.txt")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old");
        stale.close();
        QFile fresh(medium(QStringLiteral("new"), {QStringLiteral("packages/")}) + QStringLiteral("/version.txt"));
        ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
        fresh.write("new");
        fresh.close();
        ASSERT_TRUE(images(std::string("{\"") + kImageUrl + "\":{\"fixture\":\"" +
                           (root() + QStringLiteral("/media-fixtures/new")).toStdString() +
                           "\",\"drives\":[{\"name\":\"sr5\"}]}}"));
        if (c.staleUnmountFails) {
            ASSERT_TRUE(hosttools::forceToolStatus(root(), QStringLiteral("umount"), 32));
        }
        ASSERT_TRUE(sim.ClearJournal());

        CIsoMounter mounter(adapter.get());
        QStringList mountPoints;
        EXPECT_EQ(mounter.mount(kImageUrl, mountPoints, "DVD"), c.result);
        EXPECT_EQ(mounter.isMounted(), c.result == 0);
        EXPECT_EQ(ejects(), c.result == 0 ? 0u : 1u);
        EXPECT_EQ(testsupport::readAll(real(kMountDirectory + QStringLiteral("/version.txt"))), c.read);
        EXPECT_EQ(calls(QStringLiteral("umount")).front().args, QStringList{real(kMountDirectory)});
        if (c.result == 0) {
            EXPECT_EQ(mountPoints, QStringList{kMountDirectory});
        }
        QFile(root() + QStringLiteral("/sim/calls.jsonl")).remove();
        adapter->ejectVirtualMedia("DVD");
    }
}

TEST_F(MounterTest, UnmountOfAFreshMounterOnlyEjects)
{
    QString etag;
    ASSERT_EQ(adapter->insertVirtualMedia(kImageUrl, "DVD", etag), 0);
    CIsoMounter mounter(adapter.get());
    EXPECT_EQ(mounter.unmount("DVD"), 0);
    EXPECT_EQ(dvdImage(), "");
    EXPECT_TRUE(calls(QStringLiteral("umount")).empty());
}

// ---- the USB mounts -------------------------------------------------------------------------------------

class UsbMountPoints : public MounterTest
{
protected:
    void SetUp() override
    {
        MounterTest::SetUp();
        if (HasFatalFailure())
            return;
        // The search must write nothing where the process happens to be.
        ASSERT_TRUE(workingDirectory.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workingDirectory.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        EXPECT_TRUE(QDir(workingDirectory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        MounterTest::TearDown();
    }
    void writeFile(const QString &systemPath)
    {
        QFile file(real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir workingDirectory;
    QString previous;
};

TEST_F(UsbMountPoints, NoUsbMountAnswersFalse)
{
    plantMount(QStringLiteral("/dev/sda1"), QStringLiteral("/vmfs/volumes/datastore1"), QStringLiteral("vmfs"));
    QString mountPoint = QStringLiteral("untouched");
    EXPECT_FALSE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
    EXPECT_EQ(mountPoint, QString());
    EXPECT_TRUE(hasEntry(log.takeEntriesOf(QStringLiteral("isomounter")), infoEntry("No mount points available for usb")));
    ASSERT_EQ(calls(QStringLiteral("mount")).size(), 1u);
    EXPECT_TRUE(calls(QStringLiteral("mount")).front().args.isEmpty()) << "the listing, from an argument vector";
}

TEST_F(UsbMountPoints, TheFirstUsbMountHoldingAMatchingFileWins)
{
    plantMount(QStringLiteral("/dev/usb0"), QStringLiteral("/vmfs/volumes/floppy0"), QStringLiteral("vfat"));
    plantMount(QStringLiteral("/dev/sda1"), QStringLiteral("/vmfs/volumes/data"), QStringLiteral("vmfs"));
    plantMount(QStringLiteral("/dev/usb1"), QStringLiteral("/vmfs/volumes/floppy1"), QStringLiteral("vfat"));
    plantMount(QStringLiteral("/dev/usb2"), QStringLiteral("/vmfs/volumes/floppy2"), QStringLiteral("vfat"));
    writeFile(QStringLiteral("/vmfs/volumes/data/installset.json"));
    writeFile(QStringLiteral("/vmfs/volumes/floppy0/.installset.json"));
    QDir().mkpath(real(QStringLiteral("/vmfs/volumes/floppy0/installset.json.d")));
    writeFile(QStringLiteral("/vmfs/volumes/floppy1/INSTALLSET.JSON"));
    writeFile(QStringLiteral("/vmfs/volumes/floppy2/installset.json"));

    QString mountPoint;
    EXPECT_TRUE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
    EXPECT_EQ(mountPoint, QStringLiteral("/vmfs/volumes/floppy1"));
    EXPECT_TRUE(hasEntry(log.takeEntriesOf(QStringLiteral("isomounter")),
                         infoEntry("Available mount points for usb are /vmfs/volumes/floppy0 /vmfs/volumes/floppy1 "
                                   "/vmfs/volumes/floppy2")));

    EXPECT_TRUE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("*.cfg"), QStringLiteral("install*")}));
    EXPECT_EQ(mountPoint, QStringLiteral("/vmfs/volumes/floppy1"));
    EXPECT_TRUE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("missing.json")}));
    EXPECT_EQ(mountPoint, QString()) << "none holds the file";
}

// The host's own pipeline prints a usb line that holds no blank whole: it
// is a USB mount, even if it names no directory that holds the file.
TEST_F(UsbMountPoints, AUsbLineWithoutABlankCountsAsAUsbMount)
{
    plantListingLine(QStringLiteral("usbfloppy"));
    plantMount(QStringLiteral("/dev/usb0"), QStringLiteral("/vmfs/volumes/floppy0"), QStringLiteral("vfat"));
    writeFile(QStringLiteral("/vmfs/volumes/floppy0/installset.json"));
    QString mountPoint;
    EXPECT_TRUE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
    EXPECT_EQ(mountPoint, QStringLiteral("/vmfs/volumes/floppy0"));
    EXPECT_TRUE(hasEntry(log.takeEntriesOf(QStringLiteral("isomounter")),
                         infoEntry("Available mount points for usb are usbfloppy /vmfs/volumes/floppy0")));

    ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/sim/mount/table.json")));
    plantListingLine(QStringLiteral("usbfloppy"));
    EXPECT_TRUE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
    EXPECT_EQ(mountPoint, QString()) << "a candidate that is no absolute path holds nothing";
}

TEST_F(UsbMountPoints, AFailingListingCountsAsNoUsbMount)
{
    plantMount(QStringLiteral("/dev/usb0"), QStringLiteral("/vmfs/volumes/floppy0"), QStringLiteral("vfat"));
    writeFile(QStringLiteral("/vmfs/volumes/floppy0/installset.json"));
    ASSERT_TRUE(hosttools::forceToolStatus(root(), QStringLiteral("mount"), 1));
    QString mountPoint;
    EXPECT_FALSE(CIsoMounter::getUsbMountPoints(mountPoint, {QStringLiteral("installset.json")}));
}

// ---- the listing ----------------------------------------------------------------------------------------

TEST(MountListing, TakesTheThirdFieldOfEachLine)
{
    struct Case
    {
        const char *name;
        QByteArray listing;
        QStringList paths;
    };
    const Case cases[] = {
        {"lines", "/dev/sr0 on /media/a type iso9660 (ro)\n/dev/usb0 on /vmfs/volumes/f type vfat (rw)\n",
         {"/media/a", "/vmfs/volumes/f"}},
        {"carriage returns and empty lines", "a on /p1 type t\r\n\r\n\nb on /p2 type t\r", {"/p1", "/p2"}},
        {"fewer than three fields", "a on\nshort\n\n", {}},
        {"an empty third field", "a on  /p type t\n", {}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CIsoMounter::mountPathsOfListing(c.listing), c.paths) << c.name;
}

} // namespace
