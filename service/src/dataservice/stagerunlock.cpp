#include "dataservice/stagerunlock.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The lock's entries stand among the stage command's, whichever run takes it.
#define STAGE_LOG(level, message)                                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/stagecommandexecutor", __LINE__, (message), CLogger::NoAudit)

namespace {

const QString kLockFileName = QStringLiteral("stage.lock");

// How many stage runs of this process hold the lock now; the descriptor
// stays open while one does.
struct ProcessHold
{
    std::mutex mutex;
    int depth = 0;
};

ProcessHold &processHold()
{
    static ProcessHold hold;
    return hold;
}

qint64 readHolder(int descriptor)
{
    char text[32] = {};
    const ssize_t n = ::pread(descriptor, text, sizeof(text) - 1, 0);
    return n > 0 ? QByteArray(text, int(n)).trimmed().toLongLong() : 0;
}

} // namespace

CStageRunLock::CStageRunLock()
    : m_descriptor(-1), m_held(true), m_unavailable(false), m_counted(false), m_holder(0)
{
    std::lock_guard<std::mutex> guard(processHold().mutex);
    if (processHold().depth > 0) {
        ++processHold().depth;
        m_counted = true;
        return;
    }
    const QString directory = CGlobal::logDirectoryPath();
    m_path = directory.isEmpty() ? QString() : QDir::cleanPath(directory) + QLatin1Char('/') + kLockFileName;
    int openError = 0;
    if (!m_path.isEmpty()) {
        // A root without its log directory (removed, or never made) must not
        // leave the stage unguarded: the directory is made first.
        QDir().mkpath(CSystemPath::resolve(QDir::cleanPath(directory)));
        // Close-on-exec: the update manager and the host tools a stage starts
        // must not inherit the lock and keep it past the run.
        m_descriptor = ::open(QFile::encodeName(CSystemPath::resolve(m_path)).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        openError = errno;
    }
    if (m_descriptor < 0) {
        m_held = false;
        m_unavailable = true;
        m_failure = m_path.isEmpty() ? QStringLiteral("no log directory is known")
                                     : QString::fromLocal8Bit(std::strerror(openError));
        STAGE_LOG(CLogger::Error, QStringLiteral("Unable to open the stage lock %1 (%2); no staging operation runs "
                                                 "without it")
                                      .arg(m_path, m_failure));
        return;
    }
    if (CGlobal::flockUninterrupted(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        m_held = false;
        m_holder = readHolder(m_descriptor);
        STAGE_LOG(CLogger::Info, m_holder > 0
                                     ? QStringLiteral("The stage is held by the live run %1 of the program").arg(m_holder)
                                     : QStringLiteral("The stage is held by another live run of the program"));
        ::close(m_descriptor);
        m_descriptor = -1;
        return;
    }
    // The holder's process id, for the refusal another run logs.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_descriptor, 0) != 0 || ::pwrite(m_descriptor, pid.constData(), size_t(pid.size()), 0) < 0)
        STAGE_LOG(CLogger::Info, QStringLiteral("Unable to note this run in the stage lock %1").arg(m_path));
    ++processHold().depth;
    m_counted = true;
}

QString CStageRunLock::refusal() const
{
    if (m_held)
        return QString();
    if (m_unavailable)
        return QStringLiteral("the stage lock %1 could not be made or opened (%2)").arg(m_path, m_failure);
    return QStringLiteral("another staging operation is in progress");
}

CStageRunLock::~CStageRunLock()
{
    if (!m_counted)
        return;
    std::lock_guard<std::mutex> guard(processHold().mutex);
    if (--processHold().depth == 0 && m_descriptor >= 0)
        ::close(m_descriptor);
}
