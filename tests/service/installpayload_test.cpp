// The payload search of the install engine: a component archive unpacked
// level by level with the esxcli stand-in judging which zip is a bundle,
// what each level may yield, the failures, and the modes the unpacked
// payload gets.
#include "componentfixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>

using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

class PayloadFolder : public ComponentRoot
{
protected:
    // Writes the archive as "/stage/<name>" and searches it from there.
    bool search(const QString &name, const ZipBuilder &archive)
    {
        writeArchive(kStaging + QLatin1Char('/') + name, archive);
        fileName = name;
        location = kStaging;
        return install.validateBundleZip(fileName, location);
    }
    QString fileName;
    QString location;
};

struct SearchCase
{
    const char *name;
    std::function<ZipBuilder()> archive; // written as "/stage/a.zip"
    bool found;
    const char *payload;       // file name afterwards
    const char *location;      // location afterwards
    QStringList validated;     // names of the zips esxcli was asked about, in order
    const char *error;         // the last ERROR entry, "" for none
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.name;
}

class PayloadSearch : public PayloadFolder, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(PayloadSearch, FindsThePayloadOrSaysWhyNot)
{
    const SearchCase &c = GetParam();
    EXPECT_EQ(search(QStringLiteral("a.zip"), c.archive()), c.found);
    EXPECT_EQ(fileName, QString::fromUtf8(c.payload));
    EXPECT_EQ(location, QString::fromUtf8(c.location));

    QStringList validated;
    for (const QStringList &call : esxcliCallsStarting({"software", "sources", "component", "list", "-d"}))
        validated << QFileInfo(call.value(5)).fileName();
    EXPECT_EQ(validated, c.validated);

    std::string lastError;
    for (const std::string &entry : takeEntries()) {
        if (entry.rfind("[ERROR]", 0) == 0)
            lastError = entry;
    }
    EXPECT_EQ(lastError, *c.error ? errorEntry(QString::fromUtf8(c.error)) : std::string());
}

const SearchCase kSearchCases[] = {
    {"BundleOnTheFirstLevel", [] { return zipHolding("b.zip", bundleZip()); }, true, "b.zip", "/stage/a", {"b.zip"}, ""},
    {"BundleOnTheThirdLevel",
     [] { return zipHolding("mid.zip", zipHolding("inner.zip", zipHolding("b.zip", bundleZip()))); }, true, "b.zip",
     "/stage/a/mid/inner", {"mid.zip", "inner.zip", "b.zip"}, ""},
    {"OneLevelTooDeep",
     [] { return zipHolding("l1.zip", zipHolding("l2.zip", zipHolding("l3.zip", zipHolding("b.zip", bundleZip())))); }, false,
     "a.zip", "/stage", {"l1.zip", "l2.zip", "l3.zip"},
     "Component a.zip at location /stage has 4 number zip nesting levels, expected zip nesting level is 3"},
    {"FirmwarePackage", [] { return ZipBuilder().file("fw.vmexe64", "#!/bin/sh\n").file("readme.txt", "r"); }, true,
     "fw.vmexe64", "/stage/a", {}, ""},
    {"FirmwarePackageOnlyOnTheFirstLevel", [] { return zipHolding("mid.zip", ZipBuilder().file("fw.vmexe64", "x")); },
     false, "a.zip", "/stage", {"mid.zip"}, "Unable find bundle zip file at location[/stage/a/mid]"},
    {"PackageForOlderHostsPassedOver", [] { return ZipBuilder().file("fw.vmexe", "x"); }, false, "a.zip", "/stage", {},
     "Unable find bundle zip file at location[/stage/a]"},
    {"UpperCaseZipIsTakenAsItIs", [] { return ZipBuilder().file("X.ZIP", "not even a zip"); }, true, "X.ZIP",
     "/stage/a", {}, ""},
    {"MetadataZipIsNoCandidate", [] { return zipHolding("b.zip", bundleZip()).file("metadata.zip", "m"); }, true, "b.zip",
     "/stage/a", {"b.zip"}, ""},
    {"TwoZips", [] { return zipHolding("b.zip", bundleZip()).file("c.zip", "c"); }, false, "a.zip", "/stage", {},
     "Unable find bundle zip file at location[/stage/a]"},
    {"FirmwareComponentZipIsValidatedToo", [] { return zipHolding("Fw_VMw.zip", bundleZip().file("Execute_Component", "x")); },
     true, "Fw_VMw.zip", "/stage/a", {"Fw_VMw.zip"}, ""},
    {"NotAnArchive", [] { return ZipBuilder(); }, false, "a.zip", "/stage", {},
     "Failed to unzip the component /stage/a.zip to directory /stage/a"},
    // Names Qt would take for resource paths are names inside the folder.
    {"NamesBeginningWithAColon", [] { return zipHolding(":mid.zip", zipHolding(":b.zip", bundleZip())); }, true, ":b.zip",
     "/stage/a/:mid", {":mid.zip", ":b.zip"}, ""},
    {"UnsafeEntryRefusesTheArchive", [] { return zipHolding("b.zip", bundleZip()).file("../escaped", "x"); }, false, "a.zip",
     "/stage", {}, "Failed to unzip the component /stage/a.zip to directory /stage/a"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PayloadSearch, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(PayloadFolder, AnUnsafeArchiveLeavesNothingOutsideItsFolder)
{
    ASSERT_FALSE(search(QStringLiteral("a.zip"), zipHolding("b.zip", bundleZip()).file("../escaped", "x")));
    EXPECT_EQ(tree(kStaging), QStringList({"a.zip", "a/"}));
}

TEST_F(PayloadFolder, AnArchiveNameWithoutZipCannotBeItsOwnFolder)
{
    EXPECT_FALSE(search(QStringLiteral("abc"), zipHolding("b.zip", bundleZip())));
    EXPECT_EQ(fileName, QStringLiteral("abc"));
    EXPECT_EQ(takeEntries().back(), errorEntry(QStringLiteral("Failed to create a sub directory abc inside /stage directory /stage")));
}

TEST_F(PayloadFolder, TheValidationLogIsNamedAfterTheZipAndTheCommandQuotesItsPaths)
{
    ASSERT_TRUE(search(QStringLiteral("a.zip"), zipHolding("b c.zip", bundleZip())));
    EXPECT_EQ(fileName, QStringLiteral("b c.zip"));
    const QString zip = real(QStringLiteral("/stage/a/b c.zip"));
    const QString log = real(QStringLiteral("/opt/pevra/tmp/b c_validate.log"));
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Running command [esxcli software sources component list -d '%1' > '%2' "
                                                                  "2>&1] to validate the bundle file")
                                                       .arg(zip, log))));
    EXPECT_TRUE(content(QStringLiteral("/opt/pevra/tmp/b c_validate.log")).contains("PartnerSupported"))
        << "esxcli's output lands in the validation log";
}

TEST_F(PayloadFolder, AnUnpackedPackageIsRunnableByItsOwnerAndItsFoldersKeepTheirModes)
{
    ASSERT_EQ(::chmod(real(kStaging).toLocal8Bit().constData(), 0751), 0);
    QDir().mkpath(real(QStringLiteral("/stage/a")));
    ASSERT_EQ(::chmod(real(QStringLiteral("/stage/a")).toLocal8Bit().constData(), 0750), 0);
    ASSERT_TRUE(search(QStringLiteral("a.zip"), ZipBuilder()
                                                    .file("fw.vmexe64", "#!/bin/sh\n")
                                                    .file("notes.txt", "n")
                                                    .file("tools/helper", "h")
                                                    .file(".hidden", "h")));
    const auto mode = [this](const char *path) {
        struct stat info;
        return ::lstat(real(QString::fromUtf8(path)).toLocal8Bit().constData(), &info) == 0 ? (info.st_mode & 07777) : 07777u;
    };
    EXPECT_EQ(mode("/stage/a/fw.vmexe64"), 0700u);
    EXPECT_EQ(mode("/stage/a/notes.txt"), 0700u);
    EXPECT_EQ(mode("/stage/a/tools"), 0700u);
    EXPECT_NE(mode("/stage/a/.hidden"), 0700u) << "hidden entries are left alone";
    EXPECT_EQ(mode("/stage/a"), 0750u) << "the unpack folder itself";
    EXPECT_EQ(mode("/stage"), 0751u) << "the folder above it";
}

} // namespace
