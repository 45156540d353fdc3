#pragma once
#include "commands/commandexecutor.h"

#include <QString>

// CLEARZOLCREDS: removes the stored controller user name and password from
// the controller-details record, unless an update request is staging,
// installing or activating. 0 removed, 1 nothing stored or the record not
// written, 15 refused by the request state.
class CClearZOLCredsCommandExecutor : public CCommandExecutor
{
public:
    CClearZOLCredsCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CClearZOLCredsCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    // The request-state check of both clear commands: false, after showing
    // "Current deploy status is <state>. Zol <what> cannot be cleared in this
    // state", while RequestStatus of the Settings namespace is Staging,
    // Installing or Activating (any case).
    static bool isClearingAllowed(CCommandExecutor &executor, CPEVRAMetadataInterface &metadata,
                                  const QString &what);

private:
    CPEVRAMetadataInterface *m_metadatainterface;
};
