#include "commands/commandexecutor.h"
#include "commands/commandexecutorlog.h"

#include "constants/dataservice.h"
#include "dataservice/additionalmessageids.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"

#include <stdexcept>

namespace {

const QString kAdditionalMessageIds = QStringLiteral("AdditionalMessageIDs");
const QString kRequestChanged =
    QStringLiteral("Operation request was changed unexpectedly while processing previous request");

enum DisplayLevel { DisplayInfo = 0, DisplayError = 1, DisplayWarning = 2 };

} // namespace

CCommandExecutor::CCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface)
    : isAutoMode(isAutoMode), isSilent(isSilent), metadataInterface(metadataInterface)
{
}

CCommandExecutor::~CCommandExecutor() = default;

int CCommandExecutor::preExecute(bool)
{
    return 1;
}

void CCommandExecutor::applyRequestOverrides(bool)
{
}

void CCommandExecutor::setStringArgument(const HIntentList &)
{
}

void CCommandExecutor::setIntArgument(bool)
{
}

bool CCommandExecutor::performActivation()
{
    return false;
}

bool CCommandExecutor::isCommandAllowed()
{
    throw std::runtime_error("isCommandAllowed() is not implemented");
}

void CCommandExecutor::displayMessage(const QString &message, bool simplify, bool newline, int level,
                                      int auditChannel)
{
    // Tested before simplifying: a message of blanks still makes a line.
    if (message.isEmpty())
        return;
    const QString text = simplify ? message.simplified() : message;
    if (!isAutoMode && !isSilent)
        CGlobal::printToConsole(text, newline);
    // The display levels cross the logger's: display 1 (error) is the
    // logger's 2, display 2 (warning) its 1.
    switch (level) {
    case DisplayInfo:
        EXECUTOR_LOG_AUDIT(CLogger::Info, text, auditChannel);
        break;
    case DisplayError:
        EXECUTOR_LOG(CLogger::Error, text);
        break;
    case DisplayWarning:
        EXECUTOR_LOG(CLogger::Warn, text);
        break;
    default:
        break;
    }
}

void CCommandExecutor::setGranularStatus(MessageCode code, const QString &arguments, bool splitArgs)
{
    EXECUTOR_LOG(CLogger::Info, QStringLiteral("Clearing previous Additional Message ID's from PEVRA Settings \n"));
    metadataInterface->getNORVAInterface()->clearAdditionalMessageIDs(false);
    QString messageId;
    CGlobal::getMessageIdForEvent(code, messageId);
    const int result = metadataInterface->setAdditionalMessageIDs(messageId, arguments, splitArgs);
    EXECUTOR_LOG_AUDIT(CLogger::Info, QStringLiteral("Granular status update  is : %1").arg(messageId),
                       CLogger::RunAudit);
    if (!arguments.isEmpty())
        EXECUTOR_LOG_AUDIT(CLogger::Info, QStringLiteral("Granular status Args are : %1").arg(arguments),
                           CLogger::RunAudit);
    if (result != 0)
        EXECUTOR_LOG(CLogger::Info, QStringLiteral("Unable to set granular message \n"));
}

HIntentList CCommandExecutor::createAdditionalMessageIDs(const MessageCodeList &codes,
                                                         const MessageArgumentLists &arguments,
                                                         const QString &updateManagerMessageId)
{
    QList<CAdditionalMessageIDs::Message> messages;
    const QString controllerMessageId = CNORVAAdapter::lastZolErrorMessageId();
    if (!controllerMessageId.isEmpty())
        messages << CAdditionalMessageIDs::Message{controllerMessageId, QStringList()};
    if (!updateManagerMessageId.isEmpty()) {
        EXECUTOR_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELMadditionalMessageID = %1").arg(updateManagerMessageId),
                           CLogger::RunAudit);
        messages << CAdditionalMessageIDs::Message{updateManagerMessageId, QStringList()};
    }
    // Codes beyond what fits in the ten records are dropped unlogged.
    const int room = CAdditionalMessageIDs::LIST_LENGTH - messages.size();
    for (int i = 0; i < codes.size() && i < room; ++i) {
        QString messageId;
        CGlobal::getMessageIdForEvent(codes.at(i), messageId);
        EXECUTOR_LOG(CLogger::Info, QStringLiteral("additionalMessageID = %1").arg(messageId));
        messages << CAdditionalMessageIDs::Message{messageId, arguments.value(i)};
    }
    return CAdditionalMessageIDs::build(messages);
}

int CCommandExecutor::setAdditionalMessageIDs(const MessageCodeList &codes)
{
    if (codes.isEmpty())
        return 1;
    const HIntentList records = createAdditionalMessageIDs(codes, MessageArgumentLists(), QString());
    if (metadataInterface->setHIntentList(SETTINGS_NS, kAdditionalMessageIds, records) != 0) {
        EXECUTOR_LOG(CLogger::Info, QStringLiteral("Failed to set additional message\n"));
        return 1;
    }
    return syncToManager();
}

int CCommandExecutor::syncToManager()
{
    const int result = metadataInterface->syncPEVRAToQN(false, false);
    if (result == StateChangedInServerSettings) {
        displayMessage(kRequestChanged, true, true, DisplayError, CLogger::NoAudit);
        return result;
    }
    if (result != 0)
        EXECUTOR_LOG(CLogger::Error, QStringLiteral("Failed to sync data from PEVRA namespace to QN namespace\n"));
    return result;
}
