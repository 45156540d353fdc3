#pragma once
// A file system of a given kind made as an image file inside the test's own
// temporary directory and loop-mounted on a directory there. Only where the
// machine lets the test mount (root, loop devices, the kind's module and its
// mkfs); otherwise reason() says why not, and nothing is left behind.
// Unmounted (and its loop device detached) when the object goes, also after
// a failed assertion.
#include "platform/childprocess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace testsupport {

class LoopFileSystem
{
public:
    struct Kind
    {
        QString makeFs;           // "mkfs.ext4"
        QStringList makeFsArguments; // before the image
        qint64 bytes;             // the image's size (sparse)
    };

    // image: the image file to make; mountPoint: an existing empty directory.
    LoopFileSystem(const QString &image, const QString &mountPoint, const Kind &kind) : m_mountPoint(mountPoint)
    {
        const QString described = (QStringList{kind.makeFs} + kind.makeFsArguments).join(QLatin1Char(' '));
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("mounting an image needs root");
            return;
        }
        const QString makeFs = tool(kind.makeFs);
        const QString mount = tool(QStringLiteral("mount"));
        if (makeFs.isEmpty() || mount.isEmpty()) {
            m_reason = kind.makeFs + QStringLiteral(" or mount is not installed");
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kind.bytes)) {
            m_reason = QStringLiteral("cannot make the image file ") + image;
            return;
        }
        file.close();
        QString failure;
        if (!runs(makeFs, kind.makeFsArguments + QStringList{image}, &failure)) {
            m_reason = described + QStringLiteral(" failed: ") + failure;
            return;
        }
        // The loop option's device is detached by the unmount.
        if (!runs(mount, {QStringLiteral("-o"), QStringLiteral("loop,nodev,nosuid"), image, mountPoint}, &failure)) {
            m_reason = QStringLiteral("the machine does not let the test mount a loop image: ") + failure;
            return;
        }
        m_mounted = true;
    }
    ~LoopFileSystem()
    {
        if (!m_mounted)
            return;
        const QString umount = tool(QStringLiteral("umount"));
        // A file still open in the test (a failed assertion mid-way) keeps
        // the mount busy: it is then detached at once and goes when closed.
        if (!runs(umount, {m_mountPoint}, nullptr))
            runs(umount, {QStringLiteral("-l"), m_mountPoint}, nullptr);
    }
    LoopFileSystem(const LoopFileSystem &) = delete;
    LoopFileSystem &operator=(const LoopFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

private:
    static QString tool(const QString &name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty()
                   ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")})
                   : found;
    }
    static bool runs(const QString &program, const QStringList &arguments, QString *failure)
    {
        CChildProcess::Options options;
        options.program = program;
        options.arguments = arguments;
        options.mergeChannels = true;
        options.endInput = true;
        options.finishTimeoutMs = 120000;
        const CChildProcess::Result result = CChildProcess::run(options);
        const bool ok = result.started && result.finished && result.exitCode == 0;
        if (!ok && failure)
            *failure = QString::fromLocal8Bit(CChildProcess::trimmed(result.standardOutput));
        return ok;
    }

    QString m_mountPoint;
    QString m_reason;
    bool m_mounted = false;
};

} // namespace testsupport
