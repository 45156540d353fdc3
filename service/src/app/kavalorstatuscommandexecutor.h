#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QMap>
#include <QString>
#include <QStringList>

// STATUS while the controller's update task queue drives the update (the
// queued-update mode): the status report, then an inventory of the queued
// component updates read from the controller's task queue and component
// repository, printed straight to the console (the executor's console flags
// do not silence it). Changes nothing anywhere.
class CKavalorStatusCommandExecutor : public CCommandExecutor
{
public:
    // statusReportFlag goes to the status report as it is;
    // serverSettingsRequested (STATUS carried serversettings) is kept and
    // changes nothing in this mode.
    CKavalorStatusCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                  bool statusReportFlag, bool serverSettingsRequested);
    ~CKavalorStatusCommandExecutor() override;

    // 0, or 1 when the controller did not answer a read of the task queue or
    // the repository (the report is printed all the same, from what was
    // read). A collection that answers with no entries is a good answer.
    int execute() override;
    bool isCommandAllowed() override;

    // Counts the queued component updates (command ApplyUpdate, any case)
    // and keeps a summary of each under its file name.
    void getExpandedUpdateTask();
    // Adds the repository's version, criticality and activation to the
    // summaries of the queued components.
    void getExpandedComponentInfo();
    // The counts, then one section per queued component in queue order.
    void printInventoryReport();

    bool serverSettingsRequested() const { return m_serverSettingsRequested; }

private:
    // The entries of a collection read with its members expanded; none when
    // the read fails or the answer counts fewer than one member. Logs
    // countText with the count when there are entries. Answers whether the
    // controller answered.
    bool readCollection(const QString &uri, const QString &countText, HIntentList &entries);

    CPEVRAMetadataInterface *m_metadataInterface;
    bool m_statusReportFlag;
    bool m_serverSettingsRequested;
    qint32 m_queuedComponentCount = 0;
    qint32 m_runtimeAgentUpdatableCount = 0;
    qint32 m_bmcUpdatableCount = 0;
    qint32 m_uefiUpdatableCount = 0;
    qint32 m_rebootRequiredAfterDeploy = 0;
    QMap<QString, HSharedPtr> m_componentsByFileName;
    // One name per ApplyUpdate item, repeated when items share a file.
    QStringList m_componentFileNames;
    bool m_readFailed = false;
};
