// SIGPIPE for the whole process: a write to a reader that has gone fails
// instead of ending it, and every program it starts, by whichever utility,
// still gets the default SIGPIPE (an inherited "ignore" would reach it
// through the shells of system() and popen()).
#include "logger_testsupport.h"
#include "platform/global.h"
#include "platform/processsignals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

const unsigned long long kPipeBit = 1ull << (SIGPIPE - 1);

// The child's own view: its ignored and caught signal masks.
const char kMasks[] = "grep -E '^Sig(Ign|Cgt):' /proc/self/status";

class ProcessSignals : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &previous), 0);
        CProcessSignals::keepSigPipeFromEndingTheProcess();
    }
    void TearDown() override { ::sigaction(SIGPIPE, &previous, nullptr); }

    QString Path(const char *name) const { return directory.path() + QLatin1Char('/') + QLatin1String(name); }

    struct sigaction previous = {};
    QTemporaryDir directory;
};

// The value of one mask line ("SigIgn:\t0000000000001000").
unsigned long long Mask(const QByteArray &masks, const char *name)
{
    for (const QByteArray &line : masks.split('\n')) {
        if (line.startsWith(name))
            return std::strtoull(line.mid(line.indexOf(':') + 1).trimmed().constData(), nullptr, 16);
    }
    ADD_FAILURE() << "no " << name << " line in [" << masks.constData() << "]";
    return ~0ull;
}

TEST_F(ProcessSignals, AWriteToAGoneReaderFailsAndTheProcessGoesOn)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

struct Starter
{
    const char *name;
    // Runs kMasks by one of the utilities; the child's output.
    QByteArray (*run)(const QString &outputFile);
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const Starter kStarters[] = {
    {"SystemCommand",
     [](const QString &file) {
         CGlobal::executeSystemCommand(QString::fromLatin1(kMasks) + QStringLiteral(" > ") +
                                           CGlobal::shellQuote(file),
                                       false);
         return ReadAll(file);
     }},
    {"CommandToFile",
     [](const QString &file) {
         QString command = QString::fromLatin1(kMasks);
         QByteArray output;
         CGlobal::runCommandToFile(command, output, file, true);
         return output;
     }},
    {"ShellCommand",
     [](const QString &) {
         QByteArray output;
         CGlobal::runShellCommand(QString::fromLatin1(kMasks), output);
         return output;
     }},
};

class ChildSigPipe : public ProcessSignals, public testing::WithParamInterface<Starter>
{
};

TEST_P(ChildSigPipe, IsTheDefault)
{
    const QByteArray masks = GetParam().run(Path("masks.txt"));
    EXPECT_EQ(Mask(masks, "SigIgn") & kPipeBit, 0u) << "ignored in the child: " << masks.constData();
    EXPECT_EQ(Mask(masks, "SigCgt") & kPipeBit, 0u) << masks.constData();
}

INSTANTIATE_TEST_SUITE_P(Process, ChildSigPipe, testing::ValuesIn(kStarters),
                         [](const testing::TestParamInfo<Starter> &info) { return std::string(info.param.name); });

} // namespace
