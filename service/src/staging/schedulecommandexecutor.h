#pragma once
#include "commands/commandexecutor.h"

#include <QString>

// The scheduled stage and deploy (internal, no command word): carries out a
// stage-and-deploy request the infrastructure manager scheduled for a date
// and time. The service's update cycle runs it once per cycle while the
// settings store holds an active schedule; each run compares the scheduled
// time with the controller's clock in whole minutes and then waits, stages
// at once, deploys or gives the schedule up, moving the schedule state on
// through the metadata interface. The controller's clock is the only
// reference: the host's clock is never read.
//
// The deploy executor holds the same stage executor and stages first while
// the request is still Pending or Scheduled.
class CScheduleCommandExecutor : public CCommandExecutor
{
public:
    CScheduleCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                             const CCommandExecutorSharedPtr &stageExecutor,
                             const CCommandExecutorSharedPtr &installExecutor, bool quessaFlag);
    ~CScheduleCommandExecutor() override;

    // One evaluation of the schedule: 0 when the update mode allows no
    // schedule or there is nothing to do in its state, 1 when it waited or
    // gave the schedule up, else the code of the stage or deploy it ran.
    int execute() override;

    // RequestStatus is Pending, Scheduled or Staged (any case).
    bool isCommandAllowed() override;

    const CCommandExecutorSharedPtr &stageExecutor() const { return m_stageExecutor; }
    const CCommandExecutorSharedPtr &installExecutor() const { return m_installExecutor; }
    bool quessaFlag() const { return m_quessaFlag; }

private:
    int performScheduleStage();
    int performScheduleDeploy();
    // Whole minutes from the controller time to the scheduled time, each
    // division truncated toward zero; positive: the time lies ahead. false
    // (minutes untouched) when the controller time is no date-time; a
    // scheduled text that is none counts as 0.
    bool getMinutesToScheduledTime(int &minutes);
    // 16 or more minutes back.
    bool isScheduleMissed();
    // From 15 minutes back to less than a minute ahead.
    bool isScheduleTimeArrived();
    bool isBaselineUriChanged();
    bool isModeSupportedForSchedule();
    bool isOnDemandRequestExecuted();
    int setScheduleResult(int code, MessageCodeList messageIds, MessageArgumentLists messageArguments);
    int processPendingSchedule();
    int processWaitingForStageAndDeploy();
    int processWaitingForDeploy();

    // What is common to the waits before the scheduled time (states 4, 5
    // and 6): given up on an on-demand run or once missed, else waiting.
    int processNotArrived();
    // The deploy of a schedule whose time has come (state 7), with the
    // self-update rule after it; a deploy refused for this time returns the
    // schedule to stateOnRefusal, unless that is 0.
    int deployAndFinish(int stateOnRefusal, const QString &refusalMessage);
    // After a scheduled deploy: 7 while the agent updates itself (a later
    // run continues once that completed), else 8.
    void applySelfUpdateRule();

    CCommandExecutorSharedPtr m_stageExecutor;
    CCommandExecutorSharedPtr m_installExecutor;
    bool m_quessaFlag;
    // The controller's date-time text, read at the start of every run.
    QString m_controllerTime;
};
