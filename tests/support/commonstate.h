#pragma once
// The common library's process-wide state back as a fresh process has it:
// the connection pool, the global logger and every replaced seam (clock,
// local time, audit log, syslog), the run flags and caches at the values a
// process starts with, and no service lock held.
#include "db/dbconnectionpool.h"
#include "logger/logger.h"
#include "logger/syslogwriter.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/processsignals.h"

namespace testsupport {

inline void ResetCommonLibrary()
{
    CGlobal::closeLogging();
    CDBConnectionPool::instance().reset();
    CClock::setFunctions({}, {});
    CLogger::setLocalTimeFunction({});
    CLogger::setAuditLogFactory({});
    CSyslogWriter::setWriter({});
    CGlobal::setNewGenerationController(true);
    CGlobal::setServiceMode(false);
    CGlobal::setESXi700Host(false);
    CGlobal::setVmwComponentZipEnabled(true);
    CGlobal::resetStagingTimer();
    CGlobal::resetComponentBuildCache();
    CGlobal::setApplicationDirectoryPath(QString());
    CGlobal::releaseServiceInstanceLock();
    CLockWait::resetForTests();
    CProcessSignals::clearStopSignal();
}

} // namespace testsupport
