// The install engine's three component kinds against the esxcli stand-in
// and recording scripts: the command each runs, how its outcome becomes an
// exit status and a message ID, and what each leaves in its console log.
#include "componentfixture.h"

#include "constants/packagetools.h"

#include <gtest/gtest.h>

#include <QDir>

#include <ostream>
#include <string>

using namespace testsupport;

namespace {

typedef std::vector<std::string> Entries;

QStringList withRoot(QStringList words, const QString &rootPath)
{
    for (QString &word : words)
        word.replace(QStringLiteral("<root>"), rootPath);
    return words;
}

// --- bundle zips ----------------------------------------------------------------------

class SoftwareComponent : public ComponentRoot
{
protected:
    // Applies "/stage/<name>" (which need not exist: the stand-in answers
    // by name).
    int apply(const QString &name, const QStringList &parameters)
    {
        if (!exists(kStaging + QLatin1Char('/') + name))
            writeFile(kStaging + QLatin1Char('/') + name, "a bundle");
        return install.applySoftwareComponent(kStaging, name, parameters, exitStatus, messageId, consoleOutput);
    }
    int exitStatus = 100;
    QString messageId = QStringLiteral("UpdateFailed");
    QString consoleOutput = QStringLiteral("before");
};

struct EsxcliCommandCase
{
    const char *name;
    const char *hostVersion; // "" for a version report esxcli cannot give
    const char *payload;
    QStringList parameters;
    QStringList esxcliArguments; // "<root>" stands for the test root
    const char *consoleLog;
};

void PrintTo(const EsxcliCommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class EsxcliCommand : public SoftwareComponent, public ::testing::WithParamInterface<EsxcliCommandCase>
{
};

TEST_P(EsxcliCommand, RunsTheHostsInstallCommandWithEachWordWhole)
{
    const EsxcliCommandCase &c = GetParam();
    if (*c.hostVersion)
        setHostVersion(c.hostVersion);
    else
        setVersionReport("nothing a version can be read from\n");
    const QString payload = QString::fromUtf8(c.payload);

    EXPECT_EQ(apply(payload, withRoot(c.parameters, root.path())), 0);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(messageId, QStringLiteral("Success"));
    const std::vector<QStringList> calls = esxcliCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], withRoot(c.esxcliArguments, root.path()));
    const QString consoleLog = QString::fromUtf8(c.consoleLog);
    EXPECT_TRUE(consoleOutput.startsWith(QStringLiteral("Installation Result\n"))) << consoleOutput.toStdString();
    EXPECT_EQ(content(consoleLog), consoleOutput.toUtf8()) << "esxcli's output went into " << c.consoleLog;
    EXPECT_FALSE(exists(QStringLiteral("/planted")));
}

const EsxcliCommandCase kEsxcliCommandCases[] = {
    {"VibInstallOnSixSeven", "6.7.0", "abc.zip", {"--no-sig-check"},
     {"software", "vib", "install", "--no-sig-check", "-d", "<root>/stage/abc.zip"}, "/opt/pevra/tmp/abc.log"},
    {"ComponentApplyOnSeven", "7.0.3", "abc.zip", {"--no-sig-check"},
     {"software", "component", "apply", "--no-sig-check", "-d", "<root>/stage/abc.zip"}, "/opt/pevra/tmp/abc.log"},
    {"ComponentApplyOnEight", "8.0.2", "abc.zip", {}, {"software", "component", "apply", "-d", "<root>/stage/abc.zip"},
     "/opt/pevra/tmp/abc.log"},
    {"UnreadableVersionUsesVibs", "", "abc.zip", {}, {"software", "vib", "install", "-d", "<root>/stage/abc.zip"},
     "/opt/pevra/tmp/abc.log"},
    {"EveryZipLeavesTheLogName", "7.0.3", "zipper.zip", {}, {"software", "component", "apply", "-d", "<root>/stage/zipper.zip"},
     "/opt/pevra/tmp/per.log"},
    {"ParametersInTheirOrder", "7.0.3", "abc.zip", {"--no-sig-check", "--maintenance-mode", "--dry-run"},
     {"software", "component", "apply", "--no-sig-check", "--maintenance-mode", "--dry-run", "-d", "<root>/stage/abc.zip"},
     "/opt/pevra/tmp/abc.log"},
    {"BlankInTheName", "7.0.3", "a b.zip", {}, {"software", "component", "apply", "-d", "<root>/stage/a b.zip"},
     "/opt/pevra/tmp/a b.log"},
    {"ShellWordsInTheName", "7.0.3", "x$(cd $PEVRA_ROOT;touch planted)';.zip", {},
     {"software", "component", "apply", "-d", "<root>/stage/x$(cd $PEVRA_ROOT;touch planted)';.zip"},
     "/opt/pevra/tmp/x$(cd $PEVRA_ROOT;touch planted)';.log"},
    {"ShellWordsInAParameter", "7.0.3", "abc.zip", {"--x=$(touch <root>/planted)", "; touch <root>/planted"},
     {"software", "component", "apply", "--x=$(touch <root>/planted)", "; touch <root>/planted", "-d", "<root>/stage/abc.zip"},
     "/opt/pevra/tmp/abc.log"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EsxcliCommand, ::testing::ValuesIn(kEsxcliCommandCases),
                         [](const ::testing::TestParamInfo<EsxcliCommandCase> &info) { return std::string(info.param.name); });

TEST_F(SoftwareComponent, LogsTheOneShellLineItRuns)
{
    setHostVersion("6.7.0");
    ASSERT_EQ(apply(QStringLiteral("abc.zip"), {"--no-sig-check"}), 0);
    const QString line = QStringLiteral("esxcli software vib install --no-sig-check -d %1/stage/abc.zip > %1/opt/pevra/tmp/abc.log 2>&1")
                             .arg(root.path());
    const Entries entries = takeEntries();
    EXPECT_TRUE(hasEntry(entries, infoEntry(QStringLiteral("Setting the passed parameters software vib install --no-sig-check"))));
    EXPECT_TRUE(hasEntry(entries, infoEntry(QStringLiteral("Deploying software component (%1/stage/abc.zip) using command (%2)")
                                                .arg(root.path(), line))));
}

struct ClassificationCase
{
    const char *name;
    QString output;
    int result;
    int exitStatus;
    const char *messageId;
    bool singleVmwZipStillChosen;
};

void PrintTo(const ClassificationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Classification : public SoftwareComponent, public ::testing::WithParamInterface<ClassificationCase>
{
};

TEST_P(Classification, TurnsTheConsoleOutputIntoTheOutcome)
{
    const ClassificationCase &c = GetParam();
    answer(QStringLiteral("abc.zip"), "apply", {console(c.output, 1)});
    EXPECT_EQ(apply(QStringLiteral("abc.zip"), {}), c.result);
    EXPECT_EQ(exitStatus, c.exitStatus);
    EXPECT_EQ(messageId, QString::fromUtf8(c.messageId));
    EXPECT_EQ(consoleOutput, c.output) << "esxcli's exit status counts for nothing, its output for all";
    EXPECT_EQ(CGlobal::isVmwComponentZipEnabled(), c.singleVmwZipStillChosen);
}

const ClassificationCase kClassificationCases[] = {
    {"Installed", kSucceeded, 0, 0, "Success", true},
    {"HostNotChanged", installResult("Host is not changed.", false), 0, 2, "Success", true},
    {"RebootRequired", kRebootRequired, 0, 1, "SystemResetRequired", false},
    {"AcceptanceLevel", kAcceptanceLevel, 0, 6, "UpdateDependencyFailure", true},
    {"UnknownFailure", kUnknownFailure, 0, 7, "UpdateFailed", true},
    {"UntrustedSigner", kUntrustedSigner, 96, 100, "UpdateInvalidFile", true},
    {"Downgrade", QStringLiteral("[ComponentDowngradeError]\n The component is older.\n"), 0, 3, "UpdateFailed", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Classification, ::testing::ValuesIn(kClassificationCases),
                         [](const ::testing::TestParamInfo<ClassificationCase> &info) { return std::string(info.param.name); });

TEST_F(SoftwareComponent, AConsoleLogThatCannotBeReadLeavesTheOutcomeAsItWas)
{
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp/abc.log"));
    EXPECT_EQ(apply(QStringLiteral("abc.zip"), {}), 96);
    EXPECT_EQ(exitStatus, 100);
    EXPECT_EQ(messageId, QStringLiteral("UpdateFailed"));
    EXPECT_EQ(consoleOutput, QStringLiteral("before"));
    EXPECT_EQ(takeEntries().back(),
              errorEntry(QStringLiteral("Unable to read from console log file : [/opt/pevra/tmp/abc.log]")));
}

// --- firmware component zips ----------------------------------------------------------

class FirmwareComponent : public ComponentRoot
{
protected:
    // "/stage/a/Fw_VMw.zip" holding an Execute_Component that exits with code.
    void component(int entryCode)
    {
        writeArchive(QStringLiteral("/stage/a/Fw_VMw.zip"),
                     bundleZip().file("Execute_Component", recordingScript("entry", {entryCode}, "flashed Fw\n")));
    }
    int apply(const QStringList &parameters)
    {
        return install.applyFirmwareComponent(QStringLiteral("/stage/a"), QStringLiteral("Fw_VMw.zip"), parameters,
                                              exitStatus, messageId);
    }
    int exitStatus = 100;
    QString messageId = QStringLiteral("UpdateFailed");
};

struct FirmwareComponentCase
{
    const char *name;
    const char *hostVersion;
    QStringList parameters;
    int entryCode;
    QStringList esxcliCalls; // "<zip>" stands for the real path of the zip
    QStringList entryArguments;
    const char *messageId;
};

void PrintTo(const FirmwareComponentCase &c, std::ostream *os)
{
    *os << c.name;
}

class FirmwareComponentRun : public FirmwareComponent, public ::testing::WithParamInterface<FirmwareComponentCase>
{
};

TEST_P(FirmwareComponentRun, AppliesRunsTheEntryInItsFolderAndRemovesTheComponent)
{
    const FirmwareComponentCase &c = GetParam();
    setHostVersion(c.hostVersion);
    component(c.entryCode);
    const QString workingDirectory = QDir::currentPath();

    EXPECT_EQ(apply(c.parameters), c.entryCode);
    EXPECT_EQ(exitStatus, c.entryCode);
    EXPECT_EQ(messageId, QString::fromUtf8(c.messageId));
    EXPECT_EQ(QDir::currentPath(), workingDirectory);

    QStringList calls;
    for (const QStringList &call : esxcliCalls())
        calls << call.join(QLatin1Char(' ')).replace(real(QStringLiteral("/stage/a/Fw_VMw.zip")), QStringLiteral("<zip>"));
    EXPECT_EQ(calls, c.esxcliCalls);

    const std::vector<ScriptRun> runs = scriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].workingDirectory, real(QStringLiteral("/opt/Pakto_Component/Fw")));
    EXPECT_EQ(runs[0].args, c.entryArguments);

    // esxcli's output, then the entry's, then the removal's, one after another.
    const QByteArray log = content(QStringLiteral("/opt/pevra/tmp/Fw_VMw.log"));
    const int applied = log.indexOf("Installation Result");
    const int entry = log.indexOf("console output of entry");
    const int removed = log.indexOf("Removal Result");
    EXPECT_TRUE(applied == 0 && entry > applied && removed > entry) << log.toStdString();
    EXPECT_TRUE(content(COMPONENT_LOG_FILE).endsWith(INSTALL_LOG_BANNER.toUtf8() + "flashed Fw\n"));
}

const FirmwareComponentCase kFirmwareComponentCases[] = {
    {"SignatureSwitchToEsxcliTheRestToTheEntry", "7.0.3", {"--no-sig-check", "-f"}, 0,
     {"software component apply --no-sig-check -d <zip>", "software component remove -n Pakto-Component-Fw"}, {"-f"},
     "Success"},
    {"SignatureSwitchAloneGivesTheDefaults", "7.0.3", {"--no-sig-check"}, 0,
     {"software component apply --no-sig-check -d <zip>", "software component remove -n Pakto-Component-Fw"}, {"-s", "-f"},
     "Success"},
    {"NoParameters", "7.0.3", {}, 0, {"software component apply -d <zip>", "software component remove -n Pakto-Component-Fw"},
     {"-s", "-f"}, "Success"},
    {"OtherParametersOnlyToTheEntry", "7.0.3", {"-f", "--x=a b"}, 0,
     {"software component apply -d <zip>", "software component remove -n Pakto-Component-Fw"}, {"-f", "--x=a b"}, "Success"},
    {"VibsBelowSeven", "6.7.0", {"--no-sig-check"}, 0,
     {"software vib install --no-sig-check -d <zip>", "software vib remove -n Fw"}, {"-s", "-f"}, "Success"},
    {"EntryWantsAReboot", "7.0.3", {}, 1,
     {"software component apply -d <zip>", "software component remove -n Pakto-Component-Fw"}, {"-s", "-f"},
     "SystemResetRequired"},
    {"EntryAlreadyUpToDate", "7.0.3", {}, 3,
     {"software component apply -d <zip>", "software component remove -n Pakto-Component-Fw"}, {"-s", "-f"},
     "AlreadyUpToDate"},
    {"EntryFails", "7.0.3", {}, 4, {"software component apply -d <zip>", "software component remove -n Pakto-Component-Fw"},
     {"-s", "-f"}, "UpdateFailed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareComponentRun, ::testing::ValuesIn(kFirmwareComponentCases),
                         [](const ::testing::TestParamInfo<FirmwareComponentCase> &info) { return std::string(info.param.name); });

TEST_F(FirmwareComponent, AFailedApplyStillLetsTheEntryDecide)
{
    component(0);
    answer(QStringLiteral("Fw_VMw.zip"), "apply", {QJsonObject{{"output", kUnknownFailure}, {"installs", true}}});
    EXPECT_EQ(apply({}), 0);
    EXPECT_EQ(messageId, QStringLiteral("Success"));
    EXPECT_EQ(scriptRuns().size(), 1u);
}

TEST_F(FirmwareComponent, AMissingTrustedSignerRunsNoEntryButRemovesTheComponent)
{
    component(0);
    answer(QStringLiteral("Fw_VMw.zip"), "apply", {console(kUntrustedSigner, 1)});
    EXPECT_EQ(apply({"--no-sig-check", "-f"}), 96);
    EXPECT_EQ(exitStatus, 100);
    EXPECT_EQ(messageId, QStringLiteral("UpdateInvalidFile"));
    EXPECT_TRUE(scriptRuns().empty());
    EXPECT_EQ(esxcliCallsStarting({"software", "component", "remove"}).size(), 1u);
}

TEST_F(FirmwareComponent, AnEntryFolderThatCannotBeEnteredRunsNothingAnywhere)
{
    component(0);
    // esxcli says it applied the component but made no folder for it; an
    // Execute_Component in the current directory must not run instead.
    answer(QStringLiteral("Fw_VMw.zip"), "apply", {QJsonObject{{"output", kSucceeded}, {"installs", false}}});
    writeFile(QStringLiteral("/elsewhere/Execute_Component"), recordingScript("stray", {0}), QFile::ReadOwner | QFile::ExeOwner);
    const QString workingDirectory = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(real(QStringLiteral("/elsewhere"))));
    const int result = apply({});
    const QString during = QDir::currentPath();
    QDir::setCurrent(workingDirectory);

    EXPECT_EQ(result, 127);
    EXPECT_EQ(exitStatus, 127);
    EXPECT_EQ(messageId, QStringLiteral("UpdateFailed"));
    EXPECT_EQ(during, real(QStringLiteral("/elsewhere")));
    EXPECT_TRUE(scriptRuns().empty());
    EXPECT_EQ(esxcliCallsStarting({"software", "component", "remove"}).size(), 1u) << "the removal still runs";
    EXPECT_TRUE(hasEntry(takeEntries(), errorEntry(QStringLiteral("Unable to enter the folder /opt/Pakto_Component/Fw; "
                                                                 "Execute_Component is not run"))));
}

TEST_F(FirmwareComponent, AComponentLogThatCannotBePreparedRunsNothing)
{
    component(0);
    writeFile(VENDOR_LOG_DIR, "a file where the folder belongs");
    EXPECT_EQ(apply({}), 96);
    EXPECT_EQ(exitStatus, 100);
    EXPECT_TRUE(esxcliCalls().empty());
    EXPECT_TRUE(scriptRuns().empty());
    EXPECT_EQ(takeEntries().back(), errorEntry(QStringLiteral("Unable to configure component log")));
}

// --- firmware packages ----------------------------------------------------------------

class FirmwarePackage : public ComponentRoot
{
protected:
    void package(const std::vector<int> &codes)
    {
        writeFile(QStringLiteral("/stage/a/cp1.2.vmexe64"), recordingScript("package", codes, "flash log of this run\n"),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    int run(const QStringList &parameters, qint64 size)
    {
        return install.runFirmwarePackage(QStringLiteral("/stage/a"), QStringLiteral("cp1.2.vmexe64"), parameters,
                                          exitStatus, messageId, size);
    }
    int exitStatus = 100;
    QString messageId = QStringLiteral("UpdateFailed");
};

struct PackageSwitchCase
{
    const char *name;
    QStringList parameters;
    qint64 size;
    QStringList arguments; // "<location>" stands for the package's real folder
};

void PrintTo(const PackageSwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class PackageSwitches : public FirmwarePackage, public ::testing::WithParamInterface<PackageSwitchCase>
{
};

TEST_P(PackageSwitches, RunsThePackageInItsFolderWithItsSwitches)
{
    const PackageSwitchCase &c = GetParam();
    package({0});
    const QString workingDirectory = QDir::currentPath();
    QStringList parameters = c.parameters;
    parameters.replaceInStrings(QStringLiteral("<location>"), real(QStringLiteral("/stage/a")));
    EXPECT_EQ(run(parameters, c.size), 0);
    EXPECT_EQ(QDir::currentPath(), workingDirectory);
    const std::vector<ScriptRun> runs = scriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    QStringList expected = c.arguments;
    expected.replaceInStrings(QStringLiteral("<location>"), real(QStringLiteral("/stage/a")));
    EXPECT_EQ(runs[0].args, expected);
    EXPECT_EQ(runs[0].workingDirectory, real(QStringLiteral("/stage/a")));
    EXPECT_FALSE(exists(QStringLiteral("/planted")));
}

const PackageSwitchCase kPackageSwitchCases[] = {
    {"LargePackageGetsItsFolder", {"-f", "--no-sig-check"}, 104857601, {"--tmp=<location>", "-f"}},
    {"ExactlyTheThreshold", {"-f", "--no-sig-check"}, 104857600, {"-f"}},
    {"SizeUnknown", {"-f", "--no-sig-check"}, -3276890, {"-f"}},
    {"NoParameters", {}, 50000000, {"-s", "-f"}},
    {"LargeWithTheDefaults", {}, 4294967296LL, {"--tmp=<location>", "-s", "-f"}},
    {"SignatureSwitchAloneLeavesNone", {"--no-sig-check"}, 0, {}},
    {"EveryCopyOfTheSignatureSwitchGoes", {"--no-sig-check", "-x", "--no-sig-check"}, 0, {"-x"}},
    {"ShellWordsStayWords", {"$(touch <location>/../../planted)", "a b", "'"}, 0,
     {"$(touch <location>/../../planted)", "a b", "'"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackageSwitches, ::testing::ValuesIn(kPackageSwitchCases),
                         [](const ::testing::TestParamInfo<PackageSwitchCase> &info) { return std::string(info.param.name); });

TEST_F(FirmwarePackage, TheExitCodeNamesTheOutcome)
{
    const struct
    {
        int code;
        const char *messageId;
    } table[] = {{0, "Success"},        {1, "SystemResetRequired"},    {2, "AlreadyUpToDate"},
                 {3, "AlreadyUpToDate"}, {4, "UpdateFailed"},           {5, "UpdateCancelled"},
                 {6, "UpdateDependencyFailure"}, {96, "UpdateFailed"}, {127, "UpdateFailed"}};
    for (const auto &row : table) {
        package({row.code});
        exitStatus = 100;
        messageId.clear();
        EXPECT_EQ(run({}, 0), row.code);
        EXPECT_EQ(exitStatus, row.code);
        EXPECT_EQ(messageId, QString::fromUtf8(row.messageId)) << row.code;
    }
}

TEST_F(FirmwarePackage, ItsConsoleLogHoldsThisRunsUpdateLogNotItsOutput)
{
    writeFile(COMPONENT_LOG_FILE, "an earlier run\n");
    package({0});
    ASSERT_EQ(run({}, 0), 0);
    EXPECT_EQ(content(QStringLiteral("/opt/pevra/tmp/cp1_2_vmexe64.log")),
              INSTALL_LOG_BANNER.toUtf8() + "flash log of this run\n");
}

TEST_F(FirmwarePackage, APackageThatCannotStartFails)
{
    EXPECT_EQ(run({}, 0), 127);
    EXPECT_EQ(messageId, QStringLiteral("UpdateFailed"));
    EXPECT_EQ(content(QStringLiteral("/opt/pevra/tmp/cp1_2_vmexe64.log")), INSTALL_LOG_BANNER.toUtf8())
        << "the run header alone when the package wrote nothing";
}

TEST_F(FirmwarePackage, AComponentLogThatCannotBePreparedRunsNothing)
{
    package({0});
    writeFile(VENDOR_LOG_DIR, "a file where the folder belongs");
    EXPECT_EQ(run({}, 0), 96);
    EXPECT_EQ(exitStatus, 100);
    EXPECT_EQ(messageId, QStringLiteral("UpdateFailed"));
    EXPECT_TRUE(scriptRuns().empty());
}

} // namespace
