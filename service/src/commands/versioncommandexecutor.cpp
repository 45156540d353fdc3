#include "commands/versioncommandexecutor.h"

#include "logger/logger.h"
#include "platform/versionconstants.h"

namespace {

const QString kProductName = QStringLiteral("Pevra");
const QString kVersionLine = QStringLiteral("%1 version %2");
const QString kCopyright = QStringLiteral("Copyright (C) 2024 The Pevra Project. All rights reserved.");

} // namespace

CVersionCommandExecutor::CVersionCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CPEVRAMetadataInterface *metadataInterface, bool shortForm)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_shortForm(shortForm)
{
}

CVersionCommandExecutor::~CVersionCommandExecutor() = default;

QString CVersionCommandExecutor::copyrightLine()
{
    return kCopyright;
}

bool CVersionCommandExecutor::isCommandAllowed()
{
    return true;
}

int CVersionCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 0;
    if (m_shortForm) {
        displayMessage(PROGRAM_VERSION_FULL, true, true, 0, CLogger::NoAudit);
        return 0;
    }
    displayMessage(copyrightLine(), true, true, 0, CLogger::NoAudit);
    displayMessage(kVersionLine.arg(kProductName, PROGRAM_VERSION_FULL), true, true, 0, CLogger::NoAudit);
    return 0;
}
