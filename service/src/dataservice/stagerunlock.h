#pragma once
#include <QString>

// Held by a run of the program for as long as it stages, works the
// controller's task queue out of the staging directory, or clears or removes
// that directory. Two such runs at once (an operator's command beside the
// service's cycle) would each clear and fill the one staging directory under
// the other; the second finds the lock taken and stays out. The lock is the kernel's (flock on
// "stage.lock" in the log directory): it ends with the process that holds
// it, so a killed run never leaves a stage locked. Taken without waiting; a
// stage that a stage of the same process starts (a deploy's) shares it.
// A lock that cannot be had keeps the run out as well: without it, nothing
// would stop another run from clearing the directory under this one.
class CStageRunLock
{
public:
    CStageRunLock();
    ~CStageRunLock();
    CStageRunLock(const CStageRunLock &) = delete;
    CStageRunLock &operator=(const CStageRunLock &) = delete;

    // true when this run may go on: it holds the lock, or a run of this
    // process that holds it started this one.
    bool isHeld() const { return m_held; }
    // The lock file could not be made or opened (the log directory is made
    // first when it is missing); isHeld is then false.
    bool isUnavailable() const { return m_unavailable; }
    // Why the run stays out, for the caller's message: "another staging
    // operation is in progress", or that the lock file cannot be had, with
    // its path and the system's reason. Empty while the lock is held.
    QString refusal() const;
    // The process id the holder wrote into the lock file; 0 when unknown.
    qint64 holderProcessId() const { return m_holder; }

private:
    int m_descriptor;
    bool m_held;
    bool m_unavailable;
    bool m_counted;
    qint64 m_holder;
    QString m_path;
    QString m_failure;
};
