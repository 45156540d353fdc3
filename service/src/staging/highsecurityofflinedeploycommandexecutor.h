#pragma once
#include "commands/commandexecutor.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of an install set that is meant for this agent.
struct InstallSetEntry
{
    QString fileName;
    // The component's parameters as written; split at each blank for the
    // deploy step.
    QString executionParameters;
    // Seconds to wait after the entry's deploy step; 0 when absent.
    int waitTimeSeconds = 0;
};

typedef QList<InstallSetEntry> InstallSetEntryList;

// DEPLOY offlinehighsecurity: an install set handed to the server on a USB
// medium (the controller's virtual floppy) while the program runs in offline
// mode (the QUESSA run flag). It finds "installset.json" among the USB
// mounts, copies the packages of the entries meant for the agent from the
// booted image at "/mnt/boot" into "/var/tmp/pevra/stagingdirectory", and
// then takes the entries in file order: a deploy entry in the log for each
// component that arrived, and the entry's wait.
//
// It reports through the log only, needs no controller, and answers 1 on
// every path. The copied packages stay where they are.
class CHighSecurityOfflineDeployCommandExecutor : public CCommandExecutor
{
public:
    // offlineMode: the QUESSA run flag.
    CHighSecurityOfflineDeployCommandExecutor(bool isAutoMode, bool isSilent,
                                              CPEVRAMetadataInterface *metadataInterface, bool offlineMode);
    ~CHighSecurityOfflineDeployCommandExecutor() override;

    int execute() override;
    // offlineMode, logging the refusal when it is clear.
    bool isCommandAllowed() override;

    // Appends the entries of the install-set file at path that are meant
    // for this agent, in file order: "UpdatableBy" exactly one text,
    // "RuntimeAgent", "Command" "ApplyUpdate" (both without regard to case),
    // "Filename" (not empty) and "ExecutionParameters" present as texts (a
    // number is taken in its text form), "WaitTimeSeconds" a decimal integer, as a
    // number or a text, or 0. Anything else is skipped without a word;
    // nothing is appended when the file cannot be read or parsed or has no
    // "Sequence" array of objects.
    static void readInstallSet(const QString &path, InstallSetEntryList &entries);
    // The deploy step of one entry: one log entry, nothing else.
    void deployComponent(const QString &fileName, const QStringList &parameters);

    bool quessaFlag() const { return m_offlineMode; }

private:
    bool m_offlineMode;
};
