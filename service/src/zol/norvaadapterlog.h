#pragma once
// What the units of CNORVAAdapter share: their one log location and the
// small helpers every part of the adapter uses. Not for other units.
#include "logger/logger.h"
#include "platform/global.h"

#include <QDir>
#include <QString>

// Every entry of the adapter names this one location.
#define NORVA_ADAPTER_LOG_AUDIT(level, message, channel)                                                       \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/norvaadapter", __LINE__, \
                 (message), (channel))
#define NORVA_ADAPTER_LOG(level, message) NORVA_ADAPTER_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace norvaadapter {

inline bool same(const QString &text, const QString &other)
{
    return text.compare(other, Qt::CaseInsensitive) == 0;
}

// A data file's system path: the relative name of the address set joined to
// the application directory ("/opt/pevra/bin" + "../data/x" gives
// "/opt/pevra/data/x").
inline QString dataFilePath(const QString &applicationDirectory, const QString &relative)
{
    return QDir::cleanPath(applicationDirectory + QLatin1Char('/') + relative);
}

} // namespace norvaadapter
