#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The files of one directory that match name patterns (letter case
// ignored), newest first: the update manager leaves its reports and log
// archives side by side, and the newest is the one that counts or the one
// that stays.
class CFilesByAge
{
public:
    struct Entry
    {
        QString name;       // without the directory
        QString path;       // the directory as given, "/" and the name
        QDateTime modified; // last modification, to the millisecond
    };

    // The regular files (never a link) of directory (a system path);
    // newest first, equal times ordered by name, ascending, letter case
    // counting. Empty when the directory is missing.
    static QList<Entry> newestFirst(const QString &directory, const QStringList &patterns);
    // Whether a regular file is at the system path, and when it was last
    // modified, measured as newestFirst measures it.
    static bool modificationTime(const QString &path, QDateTime &modified);
};
