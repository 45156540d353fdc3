#pragma once
// A record write cut as another run's start-up clean-up once cut one: the
// temporary file of the named record's write is gone before its rename, so
// the write fails and the record file keeps what it held. While the object
// lives; one at a time.
#include "platform/global.h"

#include <QString>

#include <unistd.h>

namespace testsupport {

class CutRecordWrite
{
public:
    explicit CutRecordWrite(const QString &className)
    {
        recordName() = className;
        CGlobal::setWriteStepHookForTests(&cut);
    }
    ~CutRecordWrite() { CGlobal::setWriteStepHookForTests(nullptr); }
    CutRecordWrite(const CutRecordWrite &) = delete;
    CutRecordWrite &operator=(const CutRecordWrite &) = delete;

private:
    static QString &recordName()
    {
        static QString name;
        return name;
    }
    static void cut(CGlobal::WriteStep step, const QByteArray &temporaryPath, const QString &targetPath)
    {
        if (step == CGlobal::TemporaryFileWritten && targetPath.endsWith(QLatin1Char('/') + recordName() + ".json"))
            ::unlink(temporaryPath.constData());
    }
};

} // namespace testsupport
