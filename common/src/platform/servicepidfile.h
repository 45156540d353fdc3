#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// Whether the root's service runs, judged as the daemon control script
// judges it: by the process that holds the root's service lock (an flock on
// "/var/run/vmware/daemon-pevra-pevra.lock", held from a service's start to
// its end) together with the pid file. A pid file alone is trusted no more:
// after a service killed outright its pid may name any process, or none.
// The holder is found without taking the lock (a look that held it even for
// a moment would turn a starting service away): the pid file's process by
// its own descriptors (/proc/PID/fd and the locks their fdinfo lists), any
// other holder in the kernel's lock table.
class CServicePidFile
{
public:
    enum State {
        // The pid file names the lock's holder.
        Running,
        // The lock's holder has marked its end in the lock file (pid file
        // or not): a service recording its end, which lets the root go once
        // it has. A start waits for it; it is not running.
        Stopping,
        // A holder the pid file does not name and that marked no end: a
        // service before its pid file is written (or, at its very end, one
        // that marks nothing).
        Held,
        // A pid file and no holder: its process is gone or is not the service.
        Stale,
        // Neither.
        Absent,
        // The kernel's lock table cannot be read.
        Unknown,
    };
    // The first word of the holder's end mark in the lock file; its pid follows.
    static constexpr const char kStoppingMark[] = "stopping";
    // processId: the holder's pid (Running, Stopping, Held) or the pid
    // file's (Stale).
    static State state(qint64 *processId = nullptr);
    // The service runs: Running, or, where the lock table cannot be read, a
    // pid file exists (the host's own rule).
    static bool serviceRuns();
    static bool serviceRuns(State now);
    // Whether the lock file at the real path holds the end mark of the
    // process holder (a mark naming any other process counts for nothing:
    // a service killed at its end leaves its mark behind). The file is
    // read, never locked, and not followed when it is a link.
    static bool stoppingMarked(const QString &realPath, qint64 holder);
    // The pid of the process holding an flock on the file at the real path,
    // 0 when none does, -1 when the kernel's table cannot be read. named: a
    // process looked at first, by its own descriptors.
    static qint64 flockHolder(const QString &realPath, qint64 named = 0);
    // The same for the file of that device and inode (a descriptor's), from
    // the kernel's table (a line that matches by inode alone, as a btrfs
    // subvolume's does, once the holder's own descriptors confirm it).
    static qint64 flockHolderOf(dev_t device, ino_t inode);
    // Whether the process is stopped by a signal or a tracer (the state
    // field of /proc/PID/stat); false for one that cannot be looked at.
    static bool processStopped(qint64 pid);

    // An flock held, as a line of the kernel's lock table or a "lock:" line
    // of a descriptor's fdinfo names it: "1: FLOCK  ADVISORY  WRITE 4242
    // fe:00:1234 0 EOF".
    struct Flock
    {
        qint64 pid;      // 0 where the line shows none (another pid namespace's)
        QByteArray file; // MAJOR:MINOR:INODE, the device in hex
    };
    // The flocks the text's lines hold (a waiter's line is none).
    static QList<Flock> heldFlocks(const QByteArray &text);
};
