#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

// appaccount delete: removes the program's application account.
// Until its own work is built, execute does nothing and answers 1.
class CDeleteAppAccountCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CDeleteAppAccountCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);
    ~CDeleteAppAccountCommandExecutor() override;

    int execute() override;

    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    CPEVRAMetadataInterface m_metadataCopy;
};
