#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

// CLEARSTAGING, and the first link of the stage, deploy and queued-update
// chains (firstLink): empties the staging directory.
// Until its own work is built, execute does nothing and answers 1.
class CClearStagingDirectoryCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                          bool firstLink, bool queuedUpdate);
    ~CClearStagingDirectoryCommandExecutor() override;

    int execute() override;

    bool firstLink() const { return m_firstLink; }
    bool queuedUpdate() const { return m_queuedUpdate; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    bool m_firstLink;
    bool m_queuedUpdate;
    CPEVRAMetadataInterface m_metadataCopy;
};
