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
class CStageRunLock
{
public:
    CStageRunLock();
    ~CStageRunLock();
    CStageRunLock(const CStageRunLock &) = delete;
    CStageRunLock &operator=(const CStageRunLock &) = delete;

    // false only when another live process holds the lock. A lock file that
    // cannot be opened stops no stage (logged).
    bool isHeld() const { return m_held; }
    // The process id the holder wrote into the lock file; 0 when unknown.
    qint64 holderProcessId() const { return m_holder; }

private:
    int m_descriptor;
    bool m_held;
    bool m_counted;
    qint64 m_holder;
};
