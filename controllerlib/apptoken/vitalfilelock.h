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
    // Blocks until the lock is held; not held when the file cannot be
    // opened (the store's own checks then report why).
    explicit VitalFileLock(const std::string &path);
    ~VitalFileLock();
    VitalFileLock(const VitalFileLock &) = delete;
    VitalFileLock &operator=(const VitalFileLock &) = delete;

    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace VNIC
} // namespace Zol
