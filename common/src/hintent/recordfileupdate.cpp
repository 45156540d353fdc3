#include "hintent/recordfileupdate.h"

#include "hintent/hintent.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The lock is this thread's while it holds the descriptor; a nested update
// only counts. Two threads open the file each for itself, and flock keeps
// two descriptions of one file apart as it keeps two processes apart.
struct Holding
{
    int depth = 0;
    int descriptor = -1;
};

thread_local Holding holding;

} // namespace

CRecordFileUpdate::CRecordFileUpdate()
{
    if (holding.depth++ > 0)
        return;
    // A failure logged inside the update is shipped to the controller after
    // it, not while the other runs wait for the lock.
    CLogger::holdAuditShipping();
    const QByteArray path = QFile::encodeName(CSystemPath::resolve(lockFilePath()));
    // Opened read-only: taking the lock writes nothing that the record
    // directory's watch would take for a changed record.
    int descriptor = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0 && CGlobal::flockUninterrupted(descriptor, LOCK_EX) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    holding.descriptor = descriptor;
}

CRecordFileUpdate::~CRecordFileUpdate()
{
    if (--holding.depth > 0)
        return;
    if (holding.descriptor >= 0)
        ::close(holding.descriptor);
    holding.descriptor = -1;
    CLogger::releaseAuditShipping();
}

bool CRecordFileUpdate::heldByThisThread()
{
    return holding.descriptor >= 0;
}

QString CRecordFileUpdate::lockFilePath()
{
    return CHIntent::jsonFileDirectory() + QStringLiteral(".records.lock");
}
