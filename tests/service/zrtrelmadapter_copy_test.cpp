// The update-manager adapter's view of a staged manager copy and its
// neighbours: the layout from the build files, the completeness check of the
// layout's files, the bundle description of the image, the manager's
// database journal files and the install-details file.
#include "trelmfixture.h"

#include "engine/zrtrelmadapter.h"
#include "platform/global.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelmtest;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

class ZRTRELMAdapterCopy : public TrelmTest
{
protected:
    CZRTRELMAdapter adapterFor(bool newLayout)
    {
        return CZRTRELMAdapter(STAGING, QStringLiteral("/src"), &metadata, false, newLayout);
    }
};

TEST_F(ZRTRELMAdapterCopy, LayoutFromTheBuildFiles)
{
    const struct
    {
        const char *name;
        QStringList buildFiles;
        bool newLayout;
    } cases[] = {
        {"builds 810 and 700", {QStringLiteral("trelm810_b1.txt"), QStringLiteral("trelm700_b2.txt")}, true},
        {"only build 700", {QStringLiteral("trelm700_b2.txt")}, false},
        {"no build file", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(real(STAGING)).removeRecursively();
        trelmcopy::Copy copy;
        copy.buildFiles = c.buildFiles;
        layOut(copy);
        EXPECT_EQ(CZRTRELMAdapter::isNewZRTRELMBuild(STAGING), c.newLayout);
    }
}

TEST_F(ZRTRELMAdapterCopy, CompletenessOfTheLayoutsFiles)
{
    const QString newFiles[] = {"zroncfg", "trelm_bin_x64", "libzroncfg64.so", "trelm_service_x64", "gatherlogs.sh",
                                "zolrest", "zolrest_kivo.so", "redfish.conf"};
    const QString oldFiles[] = {"zroncfg", "zrtrelm_bin_x64", "libzroncfg64.so", "zrtrelm_service_x64", "gatherlogs.sh"};
    struct Case
    {
        const char *name;
        trelmcopy::Layout layout;
        QStringList leaveOut;
        // A file of the list put somewhere else, under another name.
        QString moveFrom;
        QString moveTo;
        bool missing;
        int namesLogged;
    };
    const Case cases[] = {
        {"complete new copy", trelmcopy::Layout::New, {}, {}, {}, false, 8},
        {"new copy without zolrest_kivo.so", trelmcopy::Layout::New, {QStringLiteral("zolrest_kivo.so")}, {}, {}, true, 7},
        {"ZOLREST_KIVO.SO in x64/rest counts", trelmcopy::Layout::New, {}, QStringLiteral("/x64/rest/zolrest_kivo.so"),
         QStringLiteral("/x64/rest/ZOLREST_KIVO.SO"), false, 8},
        {"a listed file at the top of the staging directory counts", trelmcopy::Layout::New, {},
         QStringLiteral("/x64/zroncfg"), QStringLiteral("/zroncfg"), false, 8},
        {"a listed file in another folder does not count", trelmcopy::Layout::New, {},
         QStringLiteral("/x64/rest/redfish.conf"), QStringLiteral("/x64/rest/conf/redfish.conf"), true, 8},
        {"complete old copy", trelmcopy::Layout::Old, {}, {}, {}, false, 5},
        {"old copy without gatherlogs.sh", trelmcopy::Layout::Old, {QStringLiteral("gatherlogs.sh")}, {}, {}, true, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(real(STAGING)).removeRecursively();
        trelmcopy::Copy copy;
        copy.layout = c.layout;
        copy.leaveOut = c.leaveOut;
        layOut(copy);
        if (!c.moveFrom.isEmpty()) {
            QDir().mkpath(QFileInfo(real(STAGING + c.moveTo)).path());
            ASSERT_TRUE(QFile::rename(real(STAGING + c.moveFrom), real(STAGING + c.moveTo)));
        }
        takeEntries();

        CZRTRELMAdapter adapter = adapterFor(c.layout == trelmcopy::Layout::New);
        EXPECT_EQ(adapter.compareZRTRELMFiles(), c.missing);

        std::vector<std::string> expected{infoEntry(QStringLiteral("In CZRTRELMAdapter::compareZRTRELMFiles():\n"))};
        for (int i = 0; i < c.namesLogged; ++i) {
            const QString &name = c.layout == trelmcopy::Layout::New ? newFiles[i] : oldFiles[i];
            expected.push_back(infoEntry(QStringLiteral("TRELM Files : %1\n").arg(name)));
        }
        EXPECT_EQ(takeEntries(), expected) << "names in order, up to the first one missing";
    }
}

TEST_F(ZRTRELMAdapterCopy, BundleVersionOfTheImage)
{
    const QString path = QStringLiteral("/src/bp001.xml");
    struct Case
    {
        const char *name;
        QString file;
        QByteArray content;
        int present;
        int answer;
        QString version;
        std::string logged;
        bool onRunChannel;
    };
    const Case cases[] = {
        {"value and revision", path, R"(<bundle><version value="2.1" revision="7"/></bundle>)", 0, 0,
         QStringLiteral("2.1 7"), infoEntry(QStringLiteral("Bundle XML file is : /src/bp001.xml and ROVAN version is : 2.1 7")),
         true},
        {"an empty revision", path, R"(<bundle><version value="2.1" revision=""/></bundle>)", 0, 0, QStringLiteral("2.1"),
         infoEntry(QStringLiteral("Bundle XML file is : /src/bp001.xml and ROVAN version is : 2.1")), true},
        {"no revision", path, R"(<bundle><name>SP</name><version value="3.0"/></bundle>)", 0, 0, QStringLiteral("3.0"),
         infoEntry(QStringLiteral("Bundle XML file is : /src/bp001.xml and ROVAN version is : 3.0")), true},
        {"no bundle description", QStringLiteral("/src/other.xml"), "<bundle/>", 1, 1, QString(),
         errorEntry(QStringLiteral("Bundle XML file is not found in this ISO; ISO is not a valid ROVAN")), false},
        {"no version element", path, "<bundle><name>SP</name></bundle>", 0, 1, QString(),
         infoEntry(QStringLiteral("version field is empty in xml file /src/bp001.xml")), false},
        {"a version of text only", path, "<bundle><version>2.1</version></bundle>", 0, 1, QString(),
         infoEntry(QStringLiteral("version field is empty in xml file /src/bp001.xml")), false},
        {"a cut description", path, R"(<bundle><version value="2.1")", 0, 1, QString(),
         errorEntry(QStringLiteral("Failed to read the contents of file /src/bp001.xml")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(real(QStringLiteral("/src"))).removeRecursively();
        writeFile(c.file, c.content);
        CZRTRELMAdapter adapter = adapterFor(true);
        EXPECT_EQ(adapter.isBundleXmlPresent(QStringLiteral("/src")), c.present);
        takeEntries();
        QString version = QStringLiteral("unchanged");
        EXPECT_EQ(adapter.getBundleVersion(version), c.answer);
        EXPECT_EQ(version, c.answer == 0 ? c.version : QStringLiteral("unchanged"));
        EXPECT_EQ(takeEntries(), std::vector<std::string>{c.logged});
        EXPECT_EQ(runAuditText().contains("ROVAN version is"), c.onRunChannel);
    }
}

TEST_F(ZRTRELMAdapterCopy, JournalFilesGoFromTheWholeTreeAndNothingElse)
{
    const QString top = QStringLiteral("/tmp/ZRTRELM");
    const QStringList journals = {"/a.pdb-wal", "/a.pdb-shm", "/localhost/b.pdb-wal", "/localhost/deep/c.PDB-SHM"};
    const QStringList kept = {"/a.pdb", "/keep.txt", "/localhost/b.pdb-walx", "/d.pdb-wal/inner.txt"};
    for (const QString &name : journals + kept)
        writeFile(top + name, "x");
    // A link to a folder outside is not followed.
    writeFile(QStringLiteral("/outside/e.pdb-wal"), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(real(QStringLiteral("/outside"))).constData(),
                        QFile::encodeName(real(top + QStringLiteral("/linked"))).constData()),
              0);

    CZRTRELMAdapter adapter = adapterFor(true);
    QString path;
    EXPECT_TRUE(adapter.getZRTRELMDbPath(false, path));
    EXPECT_EQ(path, QStringLiteral("/tmp/ZRTRELM/"));
    EXPECT_TRUE(adapter.removeDatabaseJournalFiles(path));
    for (const QString &name : journals)
        EXPECT_FALSE(QFileInfo::exists(real(top + name))) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(real(top + name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(real(QStringLiteral("/outside/e.pdb-wal"))));

    // Nothing to remove, or no tree at all, is no failure.
    EXPECT_TRUE(adapter.removeDatabaseJournalFiles(path));
    EXPECT_TRUE(adapter.removeDatabaseJournalFiles(QStringLiteral("/tmp/none")));
}

// A directory whose entries cannot be unlinked, even by root: append-only
// for root, read-only for anyone else. The file inside keeps what the
// directory does not give away.
class UnlinkProofDirectory
{
public:
    explicit UnlinkProofDirectory(const QString &realPath) : m_path(QFile::encodeName(realPath))
    {
        if (::geteuid() != 0) {
            m_madeReadOnly = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            m_flags = flags;
            flags |= FS_APPEND_FL;
            m_madeAppendOnly = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    ~UnlinkProofDirectory()
    {
        if (m_madeReadOnly)
            ::chmod(m_path.constData(), 0755);
        if (m_madeAppendOnly) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0) {
                ::ioctl(fd, FS_IOC_SETFLAGS, &m_flags);
                ::close(fd);
            }
        }
    }
    bool holds() const { return m_madeReadOnly || m_madeAppendOnly; }

private:
    QByteArray m_path;
    int m_flags = 0;
    bool m_madeReadOnly = false;
    bool m_madeAppendOnly = false;
};

TEST_F(ZRTRELMAdapterCopy, FailedJournalRemovalLeavesTheModeAlone)
{
    const QString directory = QStringLiteral("/tmp/ZRTRELM/localhost");
    const QString journal = directory + QStringLiteral("/BaselineDB.pdb-wal");
    const QString canary = directory + QStringLiteral("/canary");
    writeFile(journal, "x");
    writeFile(canary, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(real(journal)).constData(), 0640), 0);
    UnlinkProofDirectory proof(real(directory));
    if (!proof.holds() || ::unlink(QFile::encodeName(real(canary)).constData()) == 0)
        GTEST_SKIP() << "no way to make an unlink fail on this file system";

    CZRTRELMAdapter adapter = adapterFor(true);
    EXPECT_FALSE(adapter.removeDatabaseJournalFiles(QStringLiteral("/tmp/ZRTRELM/")));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(real(journal)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "never made writable for others";
}

TEST_F(ZRTRELMAdapterCopy, InstallDetailsFileOfEachLayout)
{
    const struct
    {
        const char *name;
        bool newLayout;
        QString directory;
        QString path;
    } layouts[] = {
        {"new layout", true, QStringLiteral("/var/log/trelm/localhost"),
         QStringLiteral("/var/log/trelm/localhost/TRELM_InstallDetails.xml")},
        {"old layout", false, QStringLiteral("/var/zr/log/localhost"),
         QStringLiteral("/var/zr/log/localhost/ZRTRELM_InstallDetails.xml")},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(CZRTRELMAdapter::getZRTRELMLogDirectory(l.newLayout), l.directory);
        EXPECT_EQ(CZRTRELMAdapter::getInstallDetailsFilePath(l.newLayout), l.path);

        EXPECT_FALSE(CZRTRELMAdapter::removeInstallDetailsFile(l.newLayout)) << "nothing to remove is no failure";
        writeFile(l.path, "<installdetails/>");
        EXPECT_FALSE(CZRTRELMAdapter::removeInstallDetailsFile(l.newLayout));
        EXPECT_FALSE(QFileInfo::exists(real(l.path)));
        // Something that cannot be removed as a file.
        root.makeDirectory(l.path);
        EXPECT_TRUE(CZRTRELMAdapter::removeInstallDetailsFile(l.newLayout));
    }
}

} // namespace
