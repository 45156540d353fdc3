#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

// CLEARSTAGING, and the first link of the stage, deploy and queued-update
// chains: deletes the staging directory (the setting StagingDirectory of
// the program's namespace) with everything in it and creates it again,
// empty. A staging directory still under the former install directory is
// moved to the program's temporary directory first, and the new place
// recorded.
//
// The directory named by the setting can come from the controller and is
// deleted whole, so a path that is not a directory of its own (relative,
// "/", holding "..", the install directory, a directory directly below it,
// or an ancestor of those) is refused and nothing is removed.
class CClearStagingDirectoryCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now; every read and write of the executor goes through the
    // copy, which shares the data service and the settings store with the
    // original. allowWhenStaged: the request state Staged does not prevent
    // clearing (a chain that stages); allowInAnyState: no state does (the
    // queued-update chain).
    CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                          bool allowWhenStaged, bool allowInAnyState);
    ~CClearStagingDirectoryCommandExecutor() override;

    // 0 cleared, or no such directory (nothing is created then); 1 refused
    // by the request state, or the directory could not be cleared or may not
    // be deleted.
    int execute() override;
    // false, with the refusal shown, while an update request is being
    // staged or installed or waits for its activating reboot, and, unless
    // allowWhenStaged, while a staged baseline waits to be deployed.
    bool isCommandAllowed() override;

    bool firstLink() const { return m_allowWhenStaged; }
    bool queuedUpdate() const { return m_allowInAnyState; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    // The setting, moved from the former install directory when it still
    // names the staging directory there.
    QString stagingDirectory();

    CPEVRAMetadataInterface m_metadataCopy;
    bool m_allowWhenStaged;
    bool m_allowInAnyState;
};
