#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

// appaccount delete: removes the program's app account from the controller
// and its token from the app-token store, on controllers of type 7 and
// later. Refused while the account is expired (the expiry marker exists):
// an expired account is reactivated, not deleted. 0 when the account was
// removed or there was none, 1 otherwise; nothing is written into the
// settings.
class CDeleteAppAccountCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CDeleteAppAccountCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CDeleteAppAccountCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    CPEVRAMetadataInterface m_metadataCopy;
};
