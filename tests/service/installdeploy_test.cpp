// The install engine's deploy flow on whole component archives in the
// staging directory: the kind chosen by the payload's name, the downgrade
// removal, the second attempt, the result, log text and audit entry, the
// clean-up, and archive names that must not become paths.
#include "componentfixture.h"

#include "constants/packagetools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

const QByteArray kRule = "\n" + QByteArray(66, '=') + "\n";

class Deploy : public ComponentRoot
{
protected:
    int deploy(const QString &fileName, const QStringList &parameters = {}, qint64 size = -3276890)
    {
        QString executorText;
        return install.deployComponent(kStaging, fileName, parameters, false, logText, messageId, executorText, 0, size);
    }
    // "/stage/<archive>" holding the bundle zip "<bundle>".
    void bundleArchive(const QString &archive, const QByteArray &bundle)
    {
        writeArchive(kStaging + QLatin1Char('/') + archive, zipHolding(bundle, bundleZip()));
    }
    // "/stage/<archive>" holding a firmware package script.
    void packageArchive(const QString &archive, const QByteArray &package, const std::vector<int> &codes)
    {
        writeArchive(kStaging + QLatin1Char('/') + archive,
                     ZipBuilder().file(package, recordingScript("package", codes, "package log\n")));
    }
    QString bundleLogText(const QString &payload, const QString &console, int result) const
    {
        return INSTALL_LOG_BANNER + QStringLiteral("\nComponent name : %1\n").arg(payload) + console
               + QStringLiteral("Return Code : %1").arg(result) + INSTALL_LOG_RULE;
    }

    RecordingAuditLogFactory audit;
    QString logText = QStringLiteral("caller's log text");
    QString messageId = QStringLiteral("caller's message ID");
};

TEST_F(Deploy, ADependencyErrorIsTriedOnceMore)
{
    bundleArchive(QStringLiteral("Foo.zip"), "Foo_1.0-1.zip");
    answer(QStringLiteral("Foo_1.0-1.zip"), "apply", {console(kAcceptanceLevel, 1), console(kSucceeded, 0)});

    EXPECT_EQ(deploy(QStringLiteral("Foo.zip"), {"--no-sig-check"}), 0);
    EXPECT_EQ(messageId, QStringLiteral("Success"));
    EXPECT_EQ(logText, bundleLogText(QStringLiteral("Foo_1.0-1.zip"), kSucceeded, 0));
    EXPECT_TRUE(logText.toUtf8().endsWith("Return Code : 0" + kRule));

    EXPECT_EQ(esxcliCallsStarting({"software", "component", "apply"}).size(), 2u);
    EXPECT_EQ(esxcliCallsStarting({"--formatter=keyvalue", "software", "component", "get"}).size(), 2u)
        << "the downgrade check runs before each attempt";
    const Entries entries = takeEntries();
    EXPECT_TRUE(hasEntry(entries, infoEntry(QStringLiteral("Retrying the deployment of Foo_1.0-1.zip"))));
    EXPECT_TRUE(hasEntry(entries, infoEntry(QStringLiteral("Component Foo_1.0-1.zip had been attempted to install 2 time(s)"))));

    ASSERT_EQ(audit.recording.calls.size(), 1u);
    const AuditLogCall &entry = audit.recording.calls[0];
    EXPECT_EQ(entry.message, logText);
    EXPECT_EQ(entry.result, 0);
    EXPECT_EQ(entry.componentName, QStringLiteral("Foo_1.0-1.zip"));
    EXPECT_TRUE(entry.isInstall);
    EXPECT_EQ(entry.targetMask, 3u);
    EXPECT_EQ(entry.codeType, 1);

    EXPECT_EQ(tree(kStaging), QStringList()) << "the archive and all it unpacked are gone";
}

TEST_F(Deploy, TwoUnrecognisedRunsAreTwoAttemptsAndAFailure)
{
    bundleArchive(QStringLiteral("Foo.zip"), "Foo_1.0-1.zip");
    answer(QStringLiteral("Foo_1.0-1.zip"), "apply", {console(kUnknownFailure, 1)});
    EXPECT_EQ(deploy(QStringLiteral("Foo.zip")), 0) << "esxcli ran and its outcome was read";
    EXPECT_EQ(messageId, QStringLiteral("UpdateFailed"));
    EXPECT_EQ(logText, bundleLogText(QStringLiteral("Foo_1.0-1.zip"), kUnknownFailure, -1));
    EXPECT_EQ(esxcliCallsStarting({"software", "component", "apply"}).size(), 2u);
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Component Foo_1.0-1.zip had been attempted to install 2 time(s)"))));
    ASSERT_EQ(audit.recording.calls.size(), 1u);
    EXPECT_EQ(audit.recording.calls[0].result, -1);
}

TEST_F(Deploy, AnUpdateThatWantsARebootIsResultOne)
{
    bundleArchive(QStringLiteral("Foo.zip"), "Foo_1.0-1.zip");
    answer(QStringLiteral("Foo_1.0-1.zip"), "apply", {console(kRebootRequired)});
    EXPECT_EQ(deploy(QStringLiteral("Foo.zip")), 0);
    EXPECT_EQ(messageId, QStringLiteral("SystemResetRequired"));
    EXPECT_TRUE(logText.toUtf8().endsWith("Return Code : 1" + kRule));
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Component Foo_1.0-1.zip had been attempted to install 1 time(s)"))));
}

TEST_F(Deploy, ADowngradeRemovesTheInstalledComponentBeforeTheApply)
{
    setInstalledComponents({QJsonObject{{"Name", "Foo"}, {"DisplayVersion", "7.0.3-1"}}});
    bundleArchive(QStringLiteral("Foo.zip"), "Foo_7.0.2-1.zip");
    EXPECT_EQ(deploy(QStringLiteral("Foo.zip")), 0);

    QStringList order;
    for (const QStringList &call : esxcliCalls())
        order << call.mid(0, 4).join(QLatin1Char(' '));
    EXPECT_EQ(order, QStringList({"software sources component list", "--formatter=keyvalue software component get",
                                  "software component remove -n", "software component apply -d"}));
    EXPECT_EQ(esxcliCallsStarting({"software", "component", "remove"}).at(0), QStringList({"software", "component", "remove", "-n", "Foo"}));
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Downgrade scenario is detected.Component Foo will be "
                                                                 "uninstalled before upgrade"))));
    EXPECT_TRUE(content(QStringLiteral("/opt/pevra/tmp/Foo_7.0.2-1_uninstallOutput.log")).startsWith("Removal Result"));
}

TEST_F(Deploy, AnUpgradeRemovesNothing)
{
    setInstalledComponents({QJsonObject{{"Name", "Foo"}, {"DisplayVersion", "7.0.3-1"}}});
    bundleArchive(QStringLiteral("Foo.zip"), "Foo_7.0.4-1.zip");
    EXPECT_EQ(deploy(QStringLiteral("Foo.zip")), 0);
    EXPECT_TRUE(esxcliCallsStarting({"software", "component", "remove"}).empty());
}

struct OwnComponentCase
{
    const char *name;
    const char *payload;
    size_t versionQueries;
};

void PrintTo(const OwnComponentCase &c, std::ostream *os)
{
    *os << c.name;
}

class OwnComponent : public Deploy, public ::testing::WithParamInterface<OwnComponentCase>
{
};

TEST_P(OwnComponent, SkipsTheDowngradeCheckOnlyForTheMarkerInItsExactCase)
{
    const OwnComponentCase &c = GetParam();
    bundleArchive(QStringLiteral("own.zip"), c.payload);
    EXPECT_EQ(deploy(QStringLiteral("own.zip")), 0);
    EXPECT_EQ(esxcliCallsStarting({"--formatter=keyvalue", "software", "component", "get"}).size(), c.versionQueries);
}

const OwnComponentCase kOwnComponentCases[] = {
    {"Marker", "pevraComponent_6.9.0-1.zip", 0},
    {"MarkerInsideTheName", "x-pevraComponent_6.9.0-1.zip", 0},
    {"CapitalFirstLetter", "PevraComponent_6.9.0-1.zip", 1},
    {"OtherComponent", "Foo_6.9.0-1.zip", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, OwnComponent, ::testing::ValuesIn(kOwnComponentCases),
                         [](const ::testing::TestParamInfo<OwnComponentCase> &info) { return std::string(info.param.name); });

// --- kinds ------------------------------------------------------------------------------

TEST(ComponentKindOfPayload, FollowsTheEndingWhateverItsCaseAndTheBlanksAround)
{
    const struct
    {
        const char *name;
        CInstall::ComponentKind kind;
    } table[] = {
        {"Fw_VMw.zip", CInstall::FirmwareComponentZip},   {"FW_VMW.ZIP", CInstall::FirmwareComponentZip},
        {" fw_vmw.zip\t", CInstall::FirmwareComponentZip}, {"cp1.vmexe64", CInstall::FirmwarePackage},
        {"CP1.VMEXE64", CInstall::FirmwarePackage},       {"cp1.vmexe", CInstall::FirmwarePackage},
        {" cp1.VmExe ", CInstall::FirmwarePackage},       {" a.zip ", CInstall::BundleZip},
        {"a.zip", CInstall::BundleZip},                   {"VMw.zip", CInstall::BundleZip},
        {"a.vmexe64.zip", CInstall::BundleZip},           {"a_VMw.zip.vmexe", CInstall::FirmwarePackage},
        {"X.ZIP", CInstall::BundleZip},
    };
    for (const auto &row : table)
        EXPECT_EQ(CInstall::componentKind(QString::fromUtf8(row.name)), row.kind) << row.name;
}

TEST_F(Deploy, AnUpperCaseFirmwareComponentZipTakesTheFirmwareComponentPath)
{
    writeArchive(QStringLiteral("/stage/a.zip"), ZipBuilder().file("X_VMW.ZIP", zipBytes(bundleZip())));
    deploy(QStringLiteral("a.zip"));
    const std::vector<QStringList> applied = esxcliCallsStarting({"software", "component", "apply"});
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].last(), real(QStringLiteral("/stage/a/X_VMW.ZIP")));
    EXPECT_EQ(esxcliCallsStarting({"software", "sources"}).size(), 0u) << "an upper-case ending is not validated";
    EXPECT_EQ(esxcliCallsStarting({"software", "component", "remove"}).size(), 1u);
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Pakto_Component folder Successfully removed "))));
}

TEST_F(Deploy, AnUpperCasePackageEndingRunsThePackage)
{
    packageArchive(QStringLiteral("a.zip"), "CP1.VMEXE64", {0});
    EXPECT_EQ(deploy(QStringLiteral("a.zip")), 0);
    ASSERT_EQ(scriptRuns().size(), 1u);
    EXPECT_EQ(scriptRuns()[0].args, QStringList({"-s", "-f"}));
    EXPECT_TRUE(esxcliCallsStarting({"software", "component"}).empty());
}

// --- firmware ---------------------------------------------------------------------------

TEST_F(Deploy, AFirmwareComponentRunsItsEntryAndLeavesNoFolderBehind)
{
    writeArchive(QStringLiteral("/stage/Fw.zip"),
                 zipHolding("Fw_VMw.zip", bundleZip().file("Execute_Component", recordingScript("entry", {0}, "entry log\n"))));
    EXPECT_EQ(deploy(QStringLiteral("Fw.zip"), {"--no-sig-check", "-f"}), 0);
    EXPECT_EQ(messageId, QStringLiteral("Success"));
    EXPECT_EQ(logText, INSTALL_LOG_BANNER + QStringLiteral("entry log\n"));
    ASSERT_EQ(scriptRuns().size(), 1u);
    EXPECT_EQ(scriptRuns()[0].args, QStringList({"-f"}));
    EXPECT_EQ(scriptRuns()[0].workingDirectory, real(QStringLiteral("/opt/Pakto_Component/Fw")));
    EXPECT_FALSE(exists(COMPONENT_DIR));
    EXPECT_EQ(tree(kStaging), QStringList());
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Pakto_Component folder Successfully removed "))));
    ASSERT_EQ(audit.recording.calls.size(), 1u);
    EXPECT_EQ(audit.recording.calls[0].componentName, QStringLiteral("Fw_VMw.zip"));
}

TEST_F(Deploy, AFirmwareComponentWithoutItsFolderFailsAndSaysTheFolderWasNotRemoved)
{
    writeArchive(QStringLiteral("/stage/Fw.zip"), zipHolding("Fw_VMw.zip", bundleZip()));
    answer(QStringLiteral("Fw_VMw.zip"), "apply", {QJsonObject{{"output", kSucceeded}, {"installs", false}}});
    EXPECT_EQ(deploy(QStringLiteral("Fw.zip")), 127);
    EXPECT_EQ(messageId, QStringLiteral("UpdateFailed"));
    EXPECT_TRUE(hasEntry(takeEntries(), errorEntry(QStringLiteral("Failed to remove the folder /opt/Pakto_Component"))));
}

TEST_F(Deploy, APackageThatIsUpToDateReturnsItsCodeAndFails)
{
    packageArchive(QStringLiteral("a.zip"), "cp1.2.vmexe64", {3});
    EXPECT_EQ(deploy(QStringLiteral("a.zip")), 3);
    EXPECT_EQ(messageId, QStringLiteral("AlreadyUpToDate"));
    EXPECT_EQ(logText, INSTALL_LOG_BANNER + QStringLiteral("package log\n"));
    ASSERT_EQ(audit.recording.calls.size(), 1u);
    EXPECT_EQ(audit.recording.calls[0].result, -1);
    EXPECT_EQ(scriptRuns().size(), 1u);
}

TEST_F(Deploy, APackageWithADependencyFailureRunsTwice)
{
    packageArchive(QStringLiteral("a.zip"), "cp1.2.vmexe64", {6, 0});
    EXPECT_EQ(deploy(QStringLiteral("a.zip"), {"-f"}, 104857601), 0);
    EXPECT_EQ(messageId, QStringLiteral("Success"));
    const std::vector<ScriptRun> runs = scriptRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].args, QStringList({QStringLiteral("--tmp=") + real(QStringLiteral("/stage/a")), "-f"}));
    EXPECT_TRUE(hasEntry(takeEntries(), infoEntry(QStringLiteral("Component cp1.2.vmexe64 had been attempted to install 2 time(s)"))));
}

TEST_F(Deploy, AfterARebootIsPendingALoneFirmwareComponentZipIsPassedOver)
{
    bundleArchive(QStringLiteral("first.zip"), "Foo_1.0-1.zip");
    answer(QStringLiteral("Foo_1.0-1.zip"), "apply", {console(kRebootRequired)});
    ASSERT_EQ(deploy(QStringLiteral("first.zip")), 0);
    ASSERT_EQ(messageId, QStringLiteral("SystemResetRequired"));

    writeArchive(QStringLiteral("/stage/alone.zip"), zipHolding("X_VMw.zip", bundleZip()));
    EXPECT_EQ(deploy(QStringLiteral("alone.zip")), 96);
    EXPECT_TRUE(hasEntry(takeEntries(), errorEntry(QStringLiteral("Unable find bundle zip file at location[/stage/alone]"))));

    writeArchive(QStringLiteral("/stage/beside.zip"), zipHolding("X_VMw.zip", bundleZip())
                                                          .file("cp1.vmexe64", recordingScript("package", {0})));
    EXPECT_EQ(deploy(QStringLiteral("beside.zip")), 0);
    EXPECT_EQ(scriptRuns().size(), 1u) << "the package beside it runs";
}

// --- failures and names -----------------------------------------------------------------

TEST_F(Deploy, AFailedSearchTouchesNoOutputAndStillRemovesTheArchive)
{
    writeArchive(QStringLiteral("/stage/a.zip"), ZipBuilder().file("b.zip", "b").file("c.zip", "c"));
    EXPECT_EQ(deploy(QStringLiteral("a.zip")), 96);
    EXPECT_EQ(logText, QStringLiteral("caller's log text"));
    EXPECT_EQ(messageId, QStringLiteral("caller's message ID"));
    EXPECT_EQ(tree(kStaging), QStringList());
    EXPECT_TRUE(audit.recording.calls.empty());
    EXPECT_TRUE(hasEntry(takeEntries(), errorEntry(QStringLiteral("Failed to get the bundle zip from the component a.zip "
                                                                  "located at /stage"))));
}

struct RefusedNameCase
{
    const char *name;
    const char *fileName;
};

void PrintTo(const RefusedNameCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedName : public Deploy, public ::testing::WithParamInterface<RefusedNameCase>
{
};

TEST_P(RefusedName, UnpacksAndRemovesNothing)
{
    const RefusedNameCase &c = GetParam();
    // What such names would reach: the archive beside the staging
    // directory, a folder named like it, and the staging directory itself
    // (deep enough to be removable).
    const QString staging = QStringLiteral("/data/stage");
    writeArchive(QStringLiteral("/data/evil.zip"), zipHolding("b.zip", bundleZip()));
    writeFile(QStringLiteral("/data/evil/sentinel"), "keep");
    writeFile(staging + QStringLiteral("/sentinel"), "keep");
    writeArchive(staging + QStringLiteral("/a/b.zip"), bundleZip());
    // Everything but the logs and the stand-in's own files.
    const auto rootTree = [this] {
        QStringList paths = tree(QStringLiteral("/"));
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const QString &path) {
                                       return path.startsWith(QLatin1String("opt/")) || path.startsWith(QLatin1String("sim/"));
                                   }),
                    paths.end());
        return paths;
    };
    const QStringList before = rootTree();
    ASSERT_TRUE(before.contains(QStringLiteral("data/evil/sentinel")));

    QString executorText;
    EXPECT_EQ(install.deployComponent(staging, QString::fromUtf8(c.fileName), {}, false, logText, messageId, executorText, 0, 0),
              96);
    EXPECT_EQ(rootTree(), before);
    EXPECT_TRUE(esxcliCalls().empty());
    EXPECT_EQ(logText, QStringLiteral("caller's log text"));
    EXPECT_TRUE(audit.recording.calls.empty());
}

const RefusedNameCase kRefusedNameCases[] = {
    {"ParentFolder", "../evil.zip"},
    {"SubFolder", "a/b.zip"},
    {"Empty", ""},
    {"Dot", "."},
    {"DotDot", ".."},
    {"OnlyTheExtension", ".zip"},
    {"DotBeforeTheExtension", "..zip"},
    {"TwoDotsBeforeTheExtension", "...zip"},
    {"ExtensionTwice", ".zip.zip"},
    {"AbsolutePath", "/data/evil.zip"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedName, ::testing::ValuesIn(kRefusedNameCases),
                         [](const ::testing::TestParamInfo<RefusedNameCase> &info) { return std::string(info.param.name); });

} // namespace
