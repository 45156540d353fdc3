#include "state/recordplatform.h"
#include "platform/global.h"

bool CRecordPlatform::newGenerationFlag()
{
    return CGlobal::isNewGenerationController();
}

QString CRecordPlatform::temporaryPath()
{
    QString path;
    CGlobal::getTempPath(path);
    return path;
}
