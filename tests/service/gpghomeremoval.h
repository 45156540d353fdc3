#pragma once
// The removal of a temporary directory that holds a gpg home whose agent
// has just been told to end.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace testsupport {

// The agent ends a moment after gpgconf returns and may still write into its
// home meanwhile (its sockets go as it exits), which keeps a removal from
// emptying the directory on a busy machine: the directory is removed once
// nothing comes back, or left to its own destructor after ten seconds.
inline void removeOnceTheAgentHasGone(QTemporaryDir &directory)
{
    QElapsedTimer waited;
    waited.start();
    while (!directory.remove() && waited.elapsed() < 10000)
        QThread::msleep(20);
}

} // namespace testsupport
