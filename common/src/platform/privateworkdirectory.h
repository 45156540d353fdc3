#pragma once
#include <QString>

// A directory of the process's own in the host's temporary directory, for
// work files of host tools: created afresh under an unpredictable name with
// mode 0700, so nobody else can plant a link or a file where a tool's
// output is redirected or read back. Removed with what it holds when the
// object goes.
class CPrivateWorkDirectory
{
public:
    CPrivateWorkDirectory();
    ~CPrivateWorkDirectory();
    CPrivateWorkDirectory(const CPrivateWorkDirectory &) = delete;
    CPrivateWorkDirectory &operator=(const CPrivateWorkDirectory &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    // System paths (behind the root prefix); empty when the directory could
    // not be made.
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

private:
    QString m_path;
};
