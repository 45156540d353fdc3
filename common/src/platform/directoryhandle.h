#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// A directory held open by its descriptor. Walks below it (removal, copy,
// sizes) open every child relative to it and never through a symbolic link:
// an entry that is a link is looked at with lstat semantics, unlinked or
// skipped, but never entered or read through, so a link planted in a tree
// cannot lead a walk outside it, and no walk can loop. The removals never
// enter a directory on another file system than its parent (a mount point,
// a bind mount of anyone's directory): they stop there and fail.
class CDirectoryHandle
{
public:
    enum Kind { Missing, File, Directory, Link, Other };

    struct Entry
    {
        QString name;
        Kind kind;
        qint64 size; // of the entry itself (a link's own size)
        // The name's bytes as the directory holds them: a name that is not
        // in the locale's encoding decodes to another text, so only these
        // bytes reach the entry again.
        QByteArray encodedName;
        // Whether name, encoded again, gives these bytes: only such a name
        // can be handed on as a path that reaches the entry.
        bool nameReachesEntry() const { return encodeName(name) == encodedName; }
    };

    // Deeper trees are refused rather than walked; nothing of ours nests
    // anywhere near this.
    static constexpr int MaximumDepth = 128;

    // The file system an open directory lies on: its device and the mount
    // it belongs to (0 where the kernel does not tell). A bind mount of a
    // directory of the same device differs in its mount only.
    struct FileSystem
    {
        quint64 device = 0;
        quint64 mount = 0;
    };
    using FileSystemProbe = std::function<bool(int descriptor, FileSystem &fileSystem)>;
    // Replaces how the removals learn a directory's file system (tests); an
    // empty function restores the real one (statx, else fstat).
    static void setFileSystemProbe(FileSystemProbe probe);

    CDirectoryHandle() = default;
    ~CDirectoryHandle();
    CDirectoryHandle(CDirectoryHandle &&other) noexcept;
    CDirectoryHandle &operator=(CDirectoryHandle &&other) noexcept;
    CDirectoryHandle(const CDirectoryHandle &) = delete;
    CDirectoryHandle &operator=(const CDirectoryHandle &) = delete;

    // realPath is a path of this machine (already behind the root prefix).
    // With followLink clear, a symbolic link at realPath is refused.
    bool open(const QString &realPath, bool followLink);
    // A sub-directory that is itself a directory, never a link to one.
    bool openChild(const CDirectoryHandle &parent, const QString &name);
    bool openChild(const CDirectoryHandle &parent, const QByteArray &encodedName);
    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // The entries sorted by name ignoring case (the order of a directory
    // listing); "." and ".." only when asked for.
    QList<Entry> entries(bool withDotEntries = false) const;
    Kind kindOf(const QString &name) const;
    // A sub-directory must be empty; anything else is unlinked.
    bool removeEntry(const QString &name, bool directory) const;
    bool removeEntry(const QByteArray &encodedName, bool directory) const;
    bool makeChildDirectory(const QString &name) const;
    // Removes every entry below, hidden ones included, links as links. A
    // sub-directory on another file system is not entered: the walk ends
    // there with false, the path logged.
    bool removeAllEntries(int depth = 0) const;
    // Removes the entries below that are not hidden: first the files and
    // links, then each sub-directory's own such entries and the
    // sub-directory itself. A sub-directory left holding hidden entries
    // stays, and ends the walk with false, as any failed removal does; so
    // does a sub-directory on another file system, which is not entered.
    bool removeVisibleEntries(int depth = 0) const;

    static Kind kindOfPath(const QString &realPath);
    // A name beginning with "." other than "." and "..".
    static bool isHidden(const QString &name);
    static QByteArray encodeName(const QString &name);

private:
    void close();
    // The child, just opened below this directory, lies on this one's file
    // system; otherwise the refusal is logged with the child's path.
    bool mayEnterForRemoval(const CDirectoryHandle &child) const;

    int m_fd = -1;
    // The path this handle was opened by (behind the root prefix), for the
    // log only.
    QString m_path;
};
