// Zip extraction: a 2,000-entry, 64 MiB archive (20 folders, deflated
// entries half text, half noise) unpacked by the agent's extractor against
// Debian's unzip into the same kind of directory on the same file system.
// Both trees must hold the same bytes.
#include "benchsupport.h"
#include "zipbuilder.h"

#include "platform/ziparchiveextractor.h"

#include <QCoreApplication>

namespace {

QByteArray Content(int index, int size)
{
    QByteArray bytes(size, '\0');
    uint32_t x = 2654435761u * static_cast<uint32_t>(index + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // The first half compresses like text, the second not at all.
        bytes[i] = i < size / 2 ? static_cast<char>("component payload line\n"[(i + index) % 23])
                                : static_cast<char>(x >> 24);
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    const int entries = options.smoke ? 200 : 2000;
    const int entrySize = (64 << 20) / 2000; // 2,000 of them make 64 MiB
    bench::TemporaryDirectory root;
    setenv("PEVRA_ROOT", root.Path().c_str(), 1);

    testsupport::ZipBuilder zip;
    for (int i = 0; i < entries; ++i)
        zip.file(QStringLiteral("dir%1/file%2.bin").arg(i % 20, 2, 10, QLatin1Char('0')).arg(i).toUtf8(),
                 Content(i, entrySize));
    const std::string archive = root.Path() + "/bundle.zip";
    if (!zip.write(QString::fromStdString(archive)))
        bench::Fail("cannot build the archive");

    const std::string agentDir = root.Path() + "/agent", limitDir = root.Path() + "/unzip";
    const bench::Pair pair = bench::Alternate(
        options.rounds,
        [&](bool agentSide) {
            const std::string &dir = agentSide ? agentDir : limitDir;
            bench::RemoveTree(dir);
            bench::MakeDirectory(dir);
        },
        [&] {
            if (CZipArchiveExtractor::extract(QStringLiteral("/bundle.zip"), QStringLiteral("/agent")) != 0)
                bench::Fail("the extractor failed");
        },
        [&] {
            if (bench::RunTool({"unzip", "-q", "-o", archive, "-d", limitDir}) != 0)
                bench::Fail("unzip failed");
        });
    const auto agentTree = bench::DescribeTree(agentDir), limitTree = bench::DescribeTree(limitDir);
    if (agentTree != limitTree || agentTree.size() < static_cast<size_t>(entries))
        bench::Fail("zip: the extractor and unzip wrote different trees: " +
                    bench::FirstDifference(agentTree, limitTree));

    const double a = pair.Agent(&bench::Sample::wall), l = pair.Limit(&bench::Sample::wall);
    bench::Row("zip extraction", bench::Format("%.3f s", a) + bench::Format(" (%.3f CPU-s)", pair.AgentCpu()),
               bench::Format("%.3f s", l) + bench::Format(" (%.3f CPU-s)", pair.LimitCpu()), a / l, "<= 1.2x",
               std::to_string(entries) + " entries, " + bench::Format("%.0f MiB", entries * entrySize / 1048576.0) +
                   "; wall time");
    return bench::Finish();
}
