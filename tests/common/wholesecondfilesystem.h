#pragma once
// A file system whose file times tick in whole seconds, as those of an ext4
// made with 128-byte inodes, vfat and many ramdisks do: a small ext4 image
// of that kind, made inside the test's own temporary directory and
// loop-mounted on a directory there. Only where the machine lets the test
// mount (root, with loop devices); otherwise reason() says why not, and
// nothing is left behind. Unmounted when the object goes, also after a
// failed assertion.
#include "platform/childprocess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

namespace testsupport {

class WholeSecondFileSystem
{
public:
    // image: the image file to make; mountPoint: an existing empty directory.
    WholeSecondFileSystem(const QString &image, const QString &mountPoint) : m_mountPoint(mountPoint)
    {
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("mounting an image needs root");
            return;
        }
        const QString makeFs = tool(QStringLiteral("mkfs.ext4"));
        const QString mount = tool(QStringLiteral("mount"));
        if (makeFs.isEmpty() || mount.isEmpty()) {
            m_reason = QStringLiteral("mkfs.ext4 or mount is not installed");
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 * 1024 * 1024)) {
            m_reason = QStringLiteral("cannot make the image file ") + image;
            return;
        }
        file.close();
        QString failure;
        if (!runs(makeFs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"), QStringLiteral("128"), image},
                  &failure)) {
            m_reason = QStringLiteral("mkfs.ext4 -I 128 failed: ") + failure;
            return;
        }
        if (!runs(mount, {QStringLiteral("-o"), QStringLiteral("loop,nodev,nosuid"), image, mountPoint}, &failure)) {
            m_reason = QStringLiteral("the machine does not let the test mount a loop image: ") + failure;
            return;
        }
        m_mounted = true;
    }
    ~WholeSecondFileSystem()
    {
        if (!m_mounted)
            return;
        const QString umount = tool(QStringLiteral("umount"));
        // A file still open in the test (a failed assertion mid-way) keeps
        // the mount busy: it is then detached at once and goes when closed.
        if (!runs(umount, {m_mountPoint}, nullptr))
            runs(umount, {QStringLiteral("-l"), m_mountPoint}, nullptr);
    }
    WholeSecondFileSystem(const WholeSecondFileSystem &) = delete;
    WholeSecondFileSystem &operator=(const WholeSecondFileSystem &) = delete;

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
