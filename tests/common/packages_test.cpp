// Zip extraction on archives built in the test, the package search of an
// unpacked bundle level, and the CD-ROM and virtual DVD-ROM checks on
// kernel files written under a temporary root.
#include "hosttools.h"
#include "platform_testsupport.h"
#include "zipbuilder.h"

#include "platform/hostreportparser.h"
#include "platform/ziparchiveextractor.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// The paths given to CGlobal are system paths, while the helpers that touch the disk directly need
// root.real(). Each test gets a fresh root, so what extracted() lists comes from that test alone.
class ZipExtraction : public PlatformRoot
{
protected:
    // Builds the archive at "/in/archive.zip" and extracts it into
    // "/out/dest".
    int extract(const ZipBuilder &zip)
    {
        // Just "/in" is made here. "/out" is left to the extraction, so a test can tell from its
        // absence that nothing was written.
        root.makeDirectory(QStringLiteral("/in"));
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
        // function that returns int.
        EXPECT_TRUE(zip.write(root.real(kArchive)));
        return CGlobal::extractZipArchive(kArchive, kDestination);
    }
    // A destination that was not made gives an empty list, not a failure; where that difference
    // matters the tests ask exists() instead.
    QStringList extracted() const { return tree(kDestination); }

    const QString kArchive = QStringLiteral("/in/archive.zip");
    const QString kDestination = QStringLiteral("/out/dest");
};

TEST_F(ZipExtraction, NestedDirectoriesAndImplicitParents)
{
    ZipBuilder zip;
    // "a/" and "a/b/" have entries of their own, while "x/" has none and must be made as the
    // parent of its file. 70000 bytes is more than 65535, the largest count that 16 bits hold.
    zip.directory("a/").directory("a/b/").file("a/b/c.txt", "deep").file("x/y.bin", QByteArray(70000, '\x07'));
    // A "." part and a doubled slash are dropped: "./top.txt" lands as top.txt and "a//b/./d.txt"
    // beside c.txt in a/b.
    zip.file("./top.txt", "top").file("empty.txt", "").file("a//b/./d.txt", "odd but inside");
    ASSERT_EQ(extract(zip), 0);
    EXPECT_EQ(extracted(), QStringList({"a/", "a/b/", "a/b/c.txt", "a/b/d.txt", "empty.txt", "top.txt", "x/", "x/y.bin"}));
    EXPECT_EQ(content(kDestination + QStringLiteral("/a/b/c.txt")), QByteArray("deep"));
    EXPECT_EQ(content(kDestination + QStringLiteral("/x/y.bin")), QByteArray(70000, '\x07'));
    EXPECT_EQ(content(kDestination + QStringLiteral("/empty.txt")), QByteArray());
    // "/out" may hold "dest/" and what is in it: 8 extracted entries and the directory itself make
    // 9.
    EXPECT_EQ(tree(QStringLiteral("/out")).size(), extracted().size() + 1) << "nothing beside the destination";
}

TEST_F(ZipExtraction, ExistingFilesAndLinksAreReplacedNeverWrittenThrough)
{
    // The old content is longer on purpose. Written over without being cut, it would read "new
    // content that is longer" instead of "new".
    writeFile(kDestination + QStringLiteral("/config.txt"), "old content that is longer");
    writeFile(QStringLiteral("/etc/precious"), "keep");
    // The link's target is the real path, since the kernel follows the link and knows nothing of
    // the temporary root.
    makeLink(root.real(QStringLiteral("/etc/precious")), kDestination + QStringLiteral("/link.txt"));
    ZipBuilder zip;
    zip.file("config.txt", "new").file("link.txt", "replaced");
    ASSERT_EQ(extract(zip), 0);
    EXPECT_EQ(content(kDestination + QStringLiteral("/config.txt")), QByteArray("new"));
    EXPECT_EQ(content(kDestination + QStringLiteral("/link.txt")), QByteArray("replaced"));
    // tree() marks a link with "@", so a plain "link.txt" shows that a file has taken the link's
    // place.
    EXPECT_EQ(extracted(), QStringList({"config.txt", "link.txt"})) << "the link itself is gone";
    // Had the entry been written through the link, this file would now hold "replaced".
    EXPECT_EQ(content(QStringLiteral("/etc/precious")), QByteArray("keep"));
}

TEST_F(ZipExtraction, ALinkedDirectoryInTheDestinationIsNotEntered)
{
    root.makeDirectory(QStringLiteral("/etc"));
    // Here the link stands for a parent directory of the entry, not for the entry itself. Unlike a
    // linked file it is not replaced: the extraction fails and the link stays.
    makeLink(root.real(QStringLiteral("/etc")), kDestination + QStringLiteral("/conf"));
    ZipBuilder zip;
    zip.file("conf/evil", "planted");
    EXPECT_EQ(extract(zip), 1);
    EXPECT_FALSE(exists(QStringLiteral("/etc/evil")));
    EXPECT_EQ(extracted(), QStringList({"conf@"}));
    // Both messages are expected: the refused parent directory is logged, and opening the file is
    // still tried and logged as a second failure.
    EXPECT_EQ(entryCount(QStringLiteral("Failed to create directory with absolute path /out/dest/conf")), 1);
    EXPECT_EQ(entryCount(QStringLiteral("Failed to open /out/dest/conf/evil for writing")), 1);
}

// One entry name that must make the extraction refuse the archive. The first field becomes the end
// of the test's name, so it has to be unique and made of letters, digits or underscores.
struct RefusedName
{
    const char *name;
    QByteArray entry;
};

class RefusedZipEntry : public ZipExtraction, public ::testing::WithParamInterface<RefusedName>
{
};

TEST_P(RefusedZipEntry, RefusesTheWholeArchiveBeforeWritingAnything)
{
    ZipBuilder zip;
    // The refused entry stands behind a good file and a good directory. An extraction that checked
    // each name just before writing it would already have left first.txt behind.
    zip.file("first.txt", "would be fine").directory("dir/").file(GetParam().entry, "evil").file("last.txt", "fine");
    EXPECT_EQ(extract(zip), 1);
    EXPECT_FALSE(exists(QStringLiteral("/out"))) << "not even the destination is made";
    // The whole root is compared, so a file that escaped to any place in it would show. Besides
    // the archive there are just the directories and the log that PlatformRoot::SetUp() made.
    EXPECT_EQ(tree(QStringLiteral("/")), QStringList({"in/", "in/archive.zip", "opt/", "opt/pevra/", "opt/pevra/tmp/",
                                                      "opt/pevra/tmp/pevra_1.log", "opt/pevra/vital/"}));
    // The log is read unwrapped because a 256-byte name makes the entry longer than a line. The
    // text compared ends at the bracket, as what follows differs from case to case.
    EXPECT_TRUE(unwrappedLog().contains("Refusing the zip file /in/archive.zip: its entry ["));
}

// "dir/../evil" would end up inside the destination and is refused all the same: a ".." part is
// enough, wherever the path leads. The length case is one byte above the limit, at 256.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedZipEntry,
    ::testing::Values(RefusedName{"ParentOfTheDestination", "../evil"},
                      RefusedName{"ParentFurtherDown", "dir/../../evil"},
                      RefusedName{"ParentThatStaysInside", "dir/../evil"},
                      RefusedName{"ParentAsDirectory", "dir/../"},
                      RefusedName{"Absolute", "/etc/evil"},
                      RefusedName{"AbsoluteUnderTheRoot", "//out/evil"},
                      RefusedName{"LongerThan255Bytes", QByteArray(256, 'n')},
                      RefusedName{"Empty", ""}),
    [](const ::testing::TestParamInfo<RefusedName> &info) { return std::string(info.param.name); });

TEST_F(ZipExtraction, NamesUpTo255BytesAreTaken)
{
    // The limit counts the whole name with its directories: 2 bytes for "d/" and 253 for the file
    // make exactly 255.
    const QByteArray longest = "d/" + QByteArray(253, 'n');
    ZipBuilder zip;
    // Two dots inside a longer part are ordinary characters; just a part that is ".." as a whole
    // means the parent.
    zip.file(longest, "at the limit").file("dots..inside", "a name, not a parent");
    ASSERT_EQ(extract(zip), 0);
    EXPECT_EQ(content(kDestination + QLatin1Char('/') + QString::fromLatin1(longest)), QByteArray("at the limit"));
    EXPECT_TRUE(exists(kDestination + QStringLiteral("/dots..inside")));
}

TEST(ZipEntryName, CheckedByItsParts)
{
    struct Case { QByteArray name; CZipArchiveExtractor::NameCheck check; };
    // The name with a NUL is given with its length of 3. Built from the literal alone it would end
    // at the NUL and be checked as "a". "a/.." counts as leaving the destination although it leads
    // back to the destination itself.
    const Case cases[] = {
        {"a/b/c.txt", CZipArchiveExtractor::NameAccepted},
        {"..a/b..", CZipArchiveExtractor::NameAccepted},
        {"a/..", CZipArchiveExtractor::NameLeavesDestination},
        {"..", CZipArchiveExtractor::NameLeavesDestination},
        {"/", CZipArchiveExtractor::NameAbsolute},
        {QByteArray("a\0b", 3), CZipArchiveExtractor::NameHoldsNul},
        {QByteArray(255, 'x'), CZipArchiveExtractor::NameAccepted},
        {QByteArray(256, 'x'), CZipArchiveExtractor::NameTooLong},
        {"", CZipArchiveExtractor::NameEmpty},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CZipArchiveExtractor::checkEntryName(c.name), c.check) << c.name.toStdString();
}

TEST_F(ZipExtraction, DamagedEntriesStopTheExtractionAndLeaveNoPartialFile)
{
    // The size is unsigned and 64 bits wide so that it can hold 3000000000, which is above
    // 2147483647, the largest signed 32-bit number.
    struct Case { const char *name; qulonglong recordedSize; bool rightCrc; const char *entry; };
    // Each case is wrong in one respect: the first and third record a false size with a right
    // checksum, the second a right size with a false checksum. As a signed 32-bit number
    // 3000000000 would be -1294967296.
    const Case cases[] = {
        {"recorded size larger than the data", 100, true, "Only 10 bytes are read from bad.bin whereas actual file size is 100"},
        {"checksum wrong", 10, false, "The zip entry bad.bin does not match its checksum"},
        {"size beyond a signed 32-bit count", 3000000000ull, true, "Memory allocation failure"},
    };
    const QByteArray data = "0123456789";
    for (const Case &c : cases) {
        // The rounds share one root, so the destination is cleared first; otherwise good.txt of an
        // earlier round could stand in for one that was not extracted. The log is not cleared, but
        // each message belongs to one case and is still expected once.
        QDir(root.real(QStringLiteral("/out"))).removeRecursively();
        ZipBuilder zip;
        // The exclusive or with 1 flips the lowest bit of the checksum, which is sure to make it
        // differ from the right one.
        zip.file("good.txt", "good").rawFile("bad.bin", data, c.recordedSize, ZipBuilder::crcOf(data) ^ (c.rightCrc ? 0 : 1));
        zip.file("after.txt", "never reached");
        EXPECT_EQ(extract(zip), 1) << c.name;
        // The list includes hidden files, so neither a partial bad.bin nor a temporary file under
        // another name can go unseen.
        EXPECT_EQ(extracted(), QStringList{"good.txt"}) << "earlier entries stay, nothing after: " << c.name;
        EXPECT_EQ(entryCount(QString::fromUtf8(c.entry)), 1) << c.name;
    }
}

TEST_F(ZipExtraction, AFailedWriteLeavesNeitherTheFileNorATemporaryOne)
{
    ZipBuilder zip;
    zip.file("small.txt", "fits").file("big.bin", QByteArray(300000, 'b'));
    // The steps of extract() are written out here so that the size limit covers the extraction
    // alone and not the writing of the archive.
    root.makeDirectory(QStringLiteral("/in"));
    ASSERT_TRUE(zip.write(root.real(kArchive)));
    int result = 0;
    {
        // The inner block ends the limit's lifetime before the checks. 100000 bytes lies between
        // the two entries: small.txt fits, while the 300000 bytes of big.bin are cut off on the
        // way.
        const FileSizeLimit limit(100000);
        result = CGlobal::extractZipArchive(kArchive, kDestination);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(extracted(), QStringList{"small.txt"});
    EXPECT_TRUE(mainLog().contains(":: Only 100000 bytes are written to big.bin whereas actual file size is "));
}

TEST_F(ZipExtraction, OddArchives)
{
    // No entries: nothing to extract, and the answer is failure.
    EXPECT_EQ(extract(ZipBuilder()), 1);
    // An archive without entries fails before the destination is made.
    EXPECT_FALSE(exists(QStringLiteral("/out")));

    // The content begins as a zip file does and then breaks off into text, so a look at the first
    // bytes would not be enough to turn it down.
    writeFile(kArchive, "PK\x03\x04 not really a zip");
    EXPECT_EQ(CGlobal::extractZipArchive(kArchive, kDestination), 1);
    EXPECT_EQ(CGlobal::extractZipArchive(QStringLiteral("/in/missing.zip"), kDestination), 1);
    EXPECT_EQ(entryCount(QStringLiteral("Unable to open the zip file /in/missing.zip")), 1);

    // A file entry where a directory already is, and a directory entry
    // where a file is.
    ZipBuilder fileOverDirectory;
    // The order of the entries matters: "a/" is a directory by the time the file "a" comes, and a
    // directory is not replaced as a file or a link is.
    fileOverDirectory.directory("a/").file("a", "x");
    EXPECT_EQ(extract(fileOverDirectory), 1);
    EXPECT_EQ(entryCount(QStringLiteral("Failed to open /out/dest/a for writing")), 1);
    ZipBuilder directoryOverFile;
    // Here "f" is a file when a directory is wanted below it. A directory entry that fails has a
    // message of its own, with the entry's path relative to the destination.
    directoryOverFile.file("f", "x").directory("f/sub/");
    EXPECT_EQ(extract(directoryOverFile), 1);
    EXPECT_EQ(entryCount(QStringLiteral("Failed to create sub directory [f/sub] inside /out/dest")), 1);
    // The destination is not cleared between the two archives, so this looks at what both of them
    // left.
    for (const QString &entry : extracted())
        EXPECT_FALSE(entry.startsWith(QLatin1Char('.'))) << "no temporary file left: " << entry.toStdString();
}

// --- package search --------------------------------------------------------------------

struct PackageCase
{
    const char *name;
    // A name that ends in "/" is made as a directory, the others as small files.
    QStringList files;
    const char *hostFixture; // esxcli state; nullptr: esxcli fails
    // Level 1 may pick an executable or a zip, depending on the host's version; in the cases of
    // level 2 a zip is the one kind that is picked.
    int level;
    bool vmwComponentZip;
    // 0 for a package found, 1 for none. It also serves as the number of "No Firmware or Software
    // component found" entries expected in the log.
    int result;
    // On failure this is "unchanged", the value the test puts in before the call.
    const char *package;
};

// The zip flag belongs to CGlobal and outlives a test, so the fixture saves it in SetUp() and puts
// it back in TearDown(). Without that, a case that clears the flag would change the outcome of the
// tests after it.
class ComponentPackages : public PlatformRoot, public ::testing::WithParamInterface<PackageCase>
{
protected:
    void SetUp() override
    {
        // The base's SetUp() is replaced by this one and has to be called by name, or there would
        // be no directories and no log for entryCount().
        PlatformRoot::SetUp();
        m_savedFlag = CGlobal::isVmwComponentZipEnabled();
    }
    // Runs also after a failed ASSERT in the test body, so the flag is put back in that case too.
    void TearDown() override { CGlobal::setVmwComponentZipEnabled(m_savedFlag); }

    hosttools::StandInsOnPath standIns;

private:
    bool m_savedFlag = true;
};

TEST_P(ComponentPackages, PicksThePackageOfTheLevel)
{
    const PackageCase &c = GetParam();
    for (const QString &file : c.files) {
        if (file.endsWith(QLatin1Char('/')))
            root.makeDirectory(QStringLiteral("/unpack/") + file);
        else
            writeFile(QStringLiteral("/unpack/") + file);
    }
    if (c.hostFixture) {
        const QByteArray state = hosttools::fixture(QString::fromUtf8(c.hostFixture));
        // Without this check, a fixture that came back empty could pass for a host of unknown
        // version, and cases that expect app.zip might succeed for the wrong reason.
        ASSERT_FALSE(state.isEmpty()) << c.hostFixture;
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("esxcli"), QStringLiteral("state.json"), state));
    } else {
        // With esxcli ending in status 1 the search learns no version and treats the host as an
        // old one.
        ASSERT_TRUE(hosttools::forceToolStatus(root.path(), QStringLiteral("esxcli"), 1));
    }
    CGlobal::setVmwComponentZipEnabled(c.vmwComponentZip);

    QString package = QStringLiteral("unchanged");
    EXPECT_EQ(CGlobal::findComponentPackages(QStringLiteral("/unpack"), package, c.level), c.result);
    EXPECT_EQ(package, QString::fromUtf8(c.package));
    // The result is used as a count: one entry when the search fails with 1, none when it succeeds
    // with 0.
    EXPECT_EQ(entryCount(QStringLiteral("No Firmware or Software component found")), c.result);
}

const char *const kEsxi7 = "esxcli/esxi-7.0.3.json";
const char *const kEsxi6 = "esxcli/esxi-6.7.0.json";
// metadata.zip is left out of the search, so this listing counts as one zip, app.zip, beside one
// executable for hosts of version 7.
const QStringList kMixed{"app.zip", "metadata.zip", "fw.vmexe64"};

// Version 7 takes ".vmexe64" and version 6 ".vmexe", so fw.vmexe64 is passed over on version 6 and
// app.zip is taken. Two zips are no answer by themselves: level 2 fails, and level 1 needs an
// executable. The flag matters at level 1: set, a lone Foo_VMw.zip beats the executable; cleared,
// it is not taken. a.vmexe64 comes before B.vmexe64, so the listing ignores letter case; by byte
// values "B" would be first.
INSTANTIATE_TEST_SUITE_P(
    Bundles, ComponentPackages,
    ::testing::Values(
        PackageCase{"ExecutableBeatsASingleZipOnHost7", kMixed, kEsxi7, 1, true, 0, "fw.vmexe64"},
        PackageCase{"DeeperLevelTakesTheZip", kMixed, kEsxi7, 2, true, 0, "app.zip"},
        PackageCase{"Host6WantsTheOlderExecutable", kMixed, kEsxi6, 1, true, 0, "app.zip"},
        PackageCase{"Host6Executable", {"a.zip", "b.zip", "fw.vmexe"}, kEsxi6, 1, true, 0, "fw.vmexe"},
        PackageCase{"UnknownHostVersionCountsAsOld", kMixed, nullptr, 1, true, 0, "app.zip"},
        PackageCase{"TwoZipsFailADeeperLevel", {"a.zip", "b.zip", "metadata.zip", "fw.vmexe64"}, kEsxi7, 2, true, 1,
                    "unchanged"},
        PackageCase{"TwoZipsWithAnExecutable", {"a.zip", "b.zip", "metadata.zip", "fw.vmexe64"}, kEsxi7, 1, true, 0,
                    "fw.vmexe64"},
        PackageCase{"TwoZipsWithoutAnExecutable", {"a.zip", "b.zip", "metadata.zip"}, kEsxi7, 1, true, 1, "unchanged"},
        PackageCase{"FirstExecutableInListingOrder", {"B.vmexe64", "a.vmexe64"}, kEsxi7, 1, true, 0, "a.vmexe64"},
        PackageCase{"BundleZipWhileTheFlagIsSet", {"Foo_VMw.zip"}, kEsxi7, 1, true, 0, "Foo_VMw.zip"},
        PackageCase{"BundleZipPassedOverOnceCleared", {"Foo_VMw.zip"}, kEsxi7, 1, false, 1, "unchanged"},
        PackageCase{"ClearedFlagFallsBackToTheExecutable", {"Foo_VMw.zip", "fw.vmexe64"}, kEsxi7, 1, false, 0,
                    "fw.vmexe64"},
        PackageCase{"SetFlagPrefersTheBundleZip", {"Foo_VMw.zip", "fw.vmexe64"}, kEsxi7, 1, true, 0, "Foo_VMw.zip"},
        PackageCase{"BundleZipOnADeeperLevel", {"Foo_VMw.zip"}, kEsxi7, 2, false, 0, "Foo_VMw.zip"},
        PackageCase{"LetterCaseIgnoredInPatterns", {"APP.ZIP", "FW.VMEXE64", "b_vmw.ZIP"}, kEsxi7, 1, true, 0,
                    "FW.VMEXE64"},
        PackageCase{"OnlyTheExactMetadataNameIsLeftOut", {"METADATA.ZIP"}, kEsxi7, 2, true, 0, "METADATA.ZIP"},
        PackageCase{"MetadataAloneIsNoPackage", {"metadata.zip"}, kEsxi7, 2, true, 1, "unchanged"},
        PackageCase{"DirectoriesAndHiddenFilesAreNoPackages", {"sub.zip/", ".hidden.zip", "app.zip"}, kEsxi7, 2, true, 0,
                    "app.zip"},
        PackageCase{"EmptyDirectory", {}, kEsxi7, 1, true, 1, "unchanged"}),
    [](const ::testing::TestParamInfo<PackageCase> &info) { return std::string(info.param.name); });

TEST(HostMajorVersion, TheLeadingNumberOrNoneForWhatIsNoVersion)
{
    // 0 stands for "no version". "1e9" is read with its exponent and fits an int, while "9e9" is
    // above 2147483647 and gives 0, as the infinities and "nan" do. "10.0.1" guards against taking
    // just the first digit.
    const struct
    {
        const char *version;
        int major;
    } cases[] = {{"7.0.3", 7}, {"6.7.0", 6}, {"8.0", 8}, {"10.0.1", 10}, {"", 0},     {"abc", 0},
                 {"inf", 0},   {"-inf", 0},  {"nan", 0}, {"9e9", 0},      {"1e9", 1000000000}};
    for (const auto &c : cases)
        EXPECT_EQ(CHostReportParser::hostMajorVersion(QString::fromLatin1(c.version)), c.major) << c.version;
}

// An archive may carry names in bytes that are no text of the system's
// encoding; the package is handed on by its name, so such a name must
// either lead back to its file or not be taken at all.
TEST_F(ComponentPackages, ANameThatDoesNotLeadBackToItsFileIsNoPackage)
{
    // The name is put together from two literals because "b" is a hexadecimal digit: in one
    // literal the escape would run on into "bundle". The byte 0xff does not occur in UTF-8 text.
    const QByteArray raw = QByteArray("\xff") + "bundle.zip";
    root.makeDirectory(QStringLiteral("/unpack"));
    // The path is built from bytes, and the file is made with open() rather than QFile, since a
    // QString on the way could lose the 0xff.
    const QByteArray real = QFile::encodeName(root.real(QStringLiteral("/unpack"))) + '/' + raw;
    const int fd = ::open(real.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("esxcli"), QStringLiteral("state.json"),
                                          hosttools::fixture(QString::fromUtf8(kEsxi7))));

    QString package = QStringLiteral("unchanged");
    // Level 2 takes a single zip whatever the flag is, so the name alone decides the outcome here.
    const int result = CGlobal::findComponentPackages(QStringLiteral("/unpack"), package, 2);
    // Whether the name survives decoding and encoding depends on the system's encoding, so the
    // test works this out first and then expects one of the two outcomes.
    if (QFile::encodeName(QFile::decodeName(raw)) == raw) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(QFile::encodeName(package), raw);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(package, QStringLiteral("unchanged"));
        EXPECT_EQ(entryCount(QStringLiteral("File [%1] in /unpack is passed over: its name is not in the system's encoding")
                                 .arg(QFile::decodeName(raw))),
                  1);
    }
    // The temporary root's removal goes by decoded names too.
    EXPECT_EQ(::unlink(real.constData()), 0);
}

// --- CD-ROM drives and the virtual DVD-ROM ----------------------------------------------------

const QString kCdromInfo = QStringLiteral("/proc/sys/dev/cdrom/info");

class CdromDrives : public PlatformRoot
{
};

TEST_F(CdromDrives, NamesFromTheInformationFile)
{
    struct Case { const char *name; QByteArray info; QStringList drives; };
    // The names keep the order of the file, sr1 before sr0. A label with nothing after it still
    // replaces the list, with one empty name, while a file without the label leaves the caller's
    // list alone.
    const Case cases[] = {
        {"two drives", hosttools::fixture(QStringLiteral("cdrom/info-two-drives")), {"sr1", "sr0"}},
        {"label in capitals", "CD-ROM information\nDRIVE NAME:\tsr0\n", {"sr0"}},
        {"label without names", "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\n", {""}},
        {"no drive-name line", "CD-ROM information\ndrive speed:\t24\n", {"previous"}},
        {"empty file", "", {"previous"}},
    };
    for (const Case &c : cases) {
        // Checked with isNull() because the last case is empty on purpose: QByteArray("") is empty
        // but not null.
        ASSERT_FALSE(c.info.isNull()) << "fixture missing for " << c.name;
        writeFile(kCdromInfo, c.info);
        QStringList drives{QStringLiteral("previous")};
        CGlobal::countCdromDevices(drives);
        EXPECT_EQ(drives, c.drives) << c.name;
    }
    // Five files were read and four are logged: the empty one adds no such entry.
    EXPECT_EQ(logCount(":: Searching file [/proc/sys/dev/cdrom/info] contents\n"), 4);
    EXPECT_EQ(logCount(":: Found [2] number of CDROm devices\n"), 1);
    // The tabs of the file have become single blanks. The label in capitals is not counted here,
    // since the count minds letter case.
    EXPECT_EQ(logCount(":: Line drive name: sr1 sr0\n"), 1) << "lines are logged simplified";

    // With the file gone, the list stays as it was and the count of 4 from above must not grow.
    QFile::remove(root.real(kCdromInfo));
    QStringList drives{QStringLiteral("previous")};
    CGlobal::countCdromDevices(drives);
    EXPECT_EQ(drives, QStringList{QStringLiteral("previous")});
    EXPECT_EQ(logCount(":: Searching file"), 4) << "nothing more logged for a missing file";
}

struct DeviceCase
{
    const char *name;
    QByteArray vendor; // null: no vendor file
    QByteArray model;
    int result;
};

class VirtualMediaDevice : public PlatformRoot, public ::testing::WithParamInterface<DeviceCase>
{
};

TEST_P(VirtualMediaDevice, MatchesTheControllersVirtualDvdRom)
{
    const DeviceCase &c = GetParam();
    // A null vendor means that the file is not made at all, which differs from a file that is
    // empty.
    if (!c.vendor.isNull())
        writeFile(QStringLiteral("/sys/block/sr1/device/vendor"), c.vendor);
    writeFile(QStringLiteral("/sys/block/sr1/device/model"), c.model);
    // The argument goes both ways: the bare device name goes in, and on a match its path under
    // /dev comes out. Without a match it keeps the bare name.
    QString drive = QStringLiteral("sr1");
    EXPECT_EQ(CGlobal::findVirtualMediaDevice(drive), c.result);
    if (c.result == 0) {
        EXPECT_EQ(drive, QStringLiteral("/dev/sr1"));
        EXPECT_EQ(logCount(":: Found Zol virtual media created device at /dev/sr1\n"), 1);
    } else {
        EXPECT_EQ(drive, QStringLiteral("sr1"));
        EXPECT_EQ(logCount(":: Found Zol virtual media"), 0);
    }
    // These entries are expected just where there is a vendor file and a model that is not blank;
    // for the other cases the log is left unchecked.
    if (!c.vendor.isNull() && !c.model.trimmed().isEmpty()) {
        // The vendor entry appears once for a match and twice otherwise. The next check again uses
        // the result as a count, 1 for a mismatch and 0 for a match.
        EXPECT_EQ(logCount(":: CDROM device sr1 vendor "), c.result == 0 ? 1 : 2);
        EXPECT_EQ(logCount(":: Mounted devices does not match Zol virtual media\n"), c.result);
    }
}

// Four vendors are taken, ZR, ZRV, Zol and BMC, each together with the model "Virtual DVD-ROM".
// Padding and blank lines before the value do not matter, but letter case does, in the vendor and
// in the model.
INSTANTIATE_TEST_SUITE_P(
    SysfsFiles, VirtualMediaDevice,
    ::testing::Values(DeviceCase{"PaddedVendorAsTheKernelWritesIt", hosttools::fixture(QStringLiteral("cdrom/vendor-zr")),
                                 hosttools::fixture(QStringLiteral("cdrom/model-virtual-dvd")), 0},
                      DeviceCase{"VendorZRV", "ZRV\n", "Virtual DVD-ROM\n", 0},
                      DeviceCase{"VendorZol", "Zol\n", "Virtual DVD-ROM\n", 0},
                      DeviceCase{"VendorBMC", "BMC\n", "Virtual DVD-ROM\n", 0},
                      DeviceCase{"BlankLineBeforeTheVendor", "\n  \nZR\n", "Virtual DVD-ROM\n", 0},
                      DeviceCase{"ModelInCapitals", "ZR\n", "VIRTUAL DVD-ROM\n", 1},
                      DeviceCase{"VendorInOtherCase", "zol\n", "Virtual DVD-ROM\n", 1},
                      DeviceCase{"OtherDrive", "HL-DT-ST\n", "DVDRAM GP65NB60\n", 1},
                      DeviceCase{"NoVendorFile", QByteArray(), "Virtual DVD-ROM\n", 1},
                      DeviceCase{"EmptyModelFile", "ZR\n", "", 1}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) { return std::string(info.param.name); });

} // namespace
