#pragma once
// An advisory lock on an application's vital file, held across a whole
// read-modify-write of its blob, so two processes that save or remove
// tokens at the same time do not lose each other's change. The file is
// replaced by rename, so the lock is taken on the file that the path names
// at the moment the lock is granted: after the lock is granted the path is
// checked again, and a file replaced in between is locked anew.
#include <string>

namespace Zol {
namespace VNIC {

class VitalFileLock {
public:
    // How a process waits for the lock another holds: true once held. A
    // program using the library puts its own wait here (one that says what
    // it waits for and ends on a stop); without one the library tries in
    // slices of its clock for at most a minute.
    typedef bool (*Waiter)(int fd, const char *path);
    static void SetWaiter(Waiter waiter);

    // Waits for the lock; not held when the file cannot be opened (the
    // store's own checks then report why) or the wait ended without it
    // (Failed()).
    explicit VitalFileLock(const std::string &path);
    ~VitalFileLock();
    VitalFileLock(const VitalFileLock &) = delete;
    VitalFileLock &operator=(const VitalFileLock &) = delete;

    bool IsHeld() const { return m_fd >= 0; }
    // The file was there, but another process kept it locked.
    bool Failed() const { return m_failed; }

private:
    int m_fd;
    bool m_failed;
};

} // namespace VNIC
} // namespace Zol
