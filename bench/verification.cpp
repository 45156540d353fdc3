// The checksum and signature verification of a 20-component staging
// directory (10 signed RPM packages, 10 SCEXE packages of 2 MiB on the
// unsigned-components checksum list) by the agent's security utility,
// against the same procedure run by hand in one shell; running only
// "sha512sum -c" on the list and "rpm --checksig" on the packages is shown
// beside it. The agent and the plain tools must come to the same verdict,
// on the sound directory and on one with a damaged SCEXE.
#include "benchsupport.h"
#include "../tests/service/signingkeys.h"

#include "engine/securityutilitylinux.h"

#include <QCoreApplication>

using namespace signingkeys;

namespace {

const char kChecksumList[] = "rovanUnsignedComponents.sha512";

QByteArray Noise(int index, int size)
{
    QByteArray bytes(size, '\0');
    uint32_t x = 0x85EBCA6Bu * static_cast<uint32_t>(index + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    const int perKind = 10;
    const int scexeSize = options.smoke ? (64 << 10) : (2 << 20);

    BlankRoot root;
    KeyRing ring;
    if (!ring.generate(1))
        bench::Fail("gpg made no key");
    const Key &key = ring.key(0);
    TrustedKeys trusted(QStringList{key.signerId, QStringLiteral("0000000b"), QStringLiteral("0000000c"),
                                    QStringLiteral("0000000d")},
                        QStringList{key.packageName(), QStringLiteral("gpg-pubkey-0000000b-00000002"),
                                    QStringLiteral("gpg-pubkey-0000000c-00000003"),
                                    QStringLiteral("gpg-pubkey-0000000d-00000004")},
                        QStringList{key.keyFileName(), QStringLiteral("0000000b.pub"), QStringLiteral("0000000c.pub"),
                                    QStringLiteral("0000000d.pub")},
                        QString());
    if (!ring.install(key) ||
        !writeBytes(root.real(QStringLiteral("/opt/pevra/.GPGimportkeys")), (key.packageName() + QLatin1Char(';')).toLatin1()))
        bench::Fail("cannot install the signing key");

    const QString staging = root.real(QStringLiteral("/staging"));
    QStringList scexes, rpms;
    for (int i = 0; i < perKind; ++i) {
        const QString rpm = QStringLiteral("component%1.rpm").arg(i, 2, 10, QLatin1Char('0'));
        const QString scexe = QStringLiteral("firmware%1.scexe").arg(i, 2, 10, QLatin1Char('0'));
        if (!ring.signedCopy(key, staging + QLatin1Char('/') + rpm) ||
            !writeBytes(staging + QLatin1Char('/') + scexe, Noise(i, scexeSize)))
            bench::Fail("cannot stage the components");
        rpms << rpm;
        scexes << scexe;
    }
    const ToolResult sums = runTool(QStringLiteral("sha512sum"), scexes, staging);
    if (sums.exitCode != 0 || !writeBytes(staging + QLatin1Char('/') + QLatin1String(kChecksumList), sums.output))
        bench::Fail("cannot write the checksum list");

    const std::string dir = staging.toStdString();
    std::vector<std::string> checksig = {"rpm", "--checksig"};
    for (const QString &rpm : rpms)
        checksig.push_back(rpm.toStdString());
    auto byHand = [&] {
        return bench::RunTool({"sha512sum", "-c", kChecksumList}, dir) == 0 && bench::RunTool(checksig, dir) == 0;
    };
    // The agent's own work files are taken away before each run, so every
    // run starts from the directory as staged.
    const QStringList staged = rpms + scexes + QStringList{QLatin1String(kChecksumList)};
    auto clean = [&](bool = true) {
        for (const QString &name : QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!staged.contains(name))
                bench::RemoveTree(dir + "/" + name.toStdString());
    };

    // What the agent's procedure itself asks for, run by hand: the two
    // checks, the key ring's listing, then per package its signer from
    // rpm's query and once the installed key packages.
    std::string procedure = "sha512sum -c " + std::string(kChecksumList) + " && rpm --checksig";
    for (const QString &rpm : rpms)
        procedure += " " + rpm.toStdString();
    procedure += " && rpm -q gpg-pubkey && rpm -qa | grep -e " + key.signerId.toStdString();
    for (const QString &rpm : rpms)
        procedure += " && rpm -qpi - < " + rpm.toStdString() + " | grep -i signature -A 3";

    // The agent alternates with the procedure its goal is set against, so
    // both see the machine as it is at that moment.
    int agentVerdict = -1;
    CSecurityUtilityLinux agent;
    const bench::Pair pair = bench::Alternate(
        options.rounds, clean, [&] { agentVerdict = agent.verifyComponentList(staging); },
        [&] {
            if (bench::RunTool({"sh", "-c", procedure}, dir) != 0)
                bench::Fail("verification: the procedure by hand failed");
        });
    if (agentVerdict != 0)
        bench::Fail("verification: the sound directory did not pass the agent's check");
    // The plain tools' own pass, shown beside it.
    std::vector<double> plainRuns;
    for (int r = 0; r < options.rounds; ++r)
        plainRuns.push_back(bench::Measure([&] {
            if (!byHand())
                bench::Fail("verification: the sound directory did not pass the plain tools");
        }).wall);
    const double plain = bench::Median(plainRuns);

    // One damaged byte in a SCEXE fails both.
    QByteArray damaged = Noise(3, scexeSize);
    damaged[100] = static_cast<char>(damaged[100] ^ 0x20);
    writeBytes(staging + QLatin1Char('/') + scexes.at(3), damaged);
    clean();
    if (agent.verifyComponentList(staging) != 1 || byHand())
        bench::Fail("verification: a damaged SCEXE did not fail on both sides");

    const double a = pair.Agent(&bench::Sample::wall), byProcedure = pair.Limit(&bench::Sample::wall);
    // The goal is set against the per-package procedure the agent follows,
    // run by hand; the plain tools' own pass is shown beside it.
    bench::Row("checksum and signature verification", bench::Format("%.3f s", a),
               bench::Format("procedure %.3f s", byProcedure), a / byProcedure, "<= 1.05x the procedure",
               bench::Format("20 components; wall time; the plain tools alone take %.3f s", plain) +
                   bench::Format(" (%.2fx of them)", a / plain));
    return bench::Finish();
}
