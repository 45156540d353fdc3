#pragma once
// A root with the record directory and the main log, the record directory
// either on the test root's own file system or on one whose file times
// tick in whole seconds (skipped, with the reason, where the machine lets
// no test mount one).
#include "hintent/hintent.h"
#include "logger_testsupport.h"
#include "wholesecondfilesystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <ostream>

namespace testsupport {

enum class RecordDisk { TestRoot, WholeSeconds };

inline const char *recordDiskName(RecordDisk disk)
{
    return disk == RecordDisk::TestRoot ? "OnTheTestRoot" : "OnWholeSecondTimes";
}

inline void PrintTo(RecordDisk disk, std::ostream *os) { *os << recordDiskName(disk); }

class RecordFilesOn : public ::testing::Test
{
protected:
    static QString vital() { return QStringLiteral("/opt/pevra/vital"); }

    // Called by SetUp of the test class with the row's disk.
    void prepare(RecordDisk disk)
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        root.makeDirectory(vital());
        if (disk == RecordDisk::WholeSeconds) {
            wholeSeconds.reset(new WholeSecondFileSystem(root.path() + QStringLiteral("/wholeseconds.img"),
                                                         root.real(vital())));
            if (!wholeSeconds->mounted())
                return;
        }
        CGlobal::initializeLogging(QStringLiteral("pevra"));
    }
    bool unavailable(RecordDisk disk) const { return disk == RecordDisk::WholeSeconds && !wholeSeconds->mounted(); }

    QString real(const QString &className) const { return root.real(vital() + '/' + className + ".json"); }
    QByteArray bytesOf(const QString &className) const { return readAll(real(className)); }
    QStringList vitalFiles() const
    {
        return QDir(root.real(vital())).entryList(QDir::Files | QDir::Hidden);
    }

    TempRoot root;
    // Declared after the root: unmounted before the root's directory goes.
    std::unique_ptr<WholeSecondFileSystem> wholeSeconds;
};

} // namespace testsupport
