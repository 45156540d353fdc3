#pragma once
#include "constants/messagecode.h"
#include "hintent/hintent.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CPEVRAMetadataInterface;

// A list of message codes, and the argument lists that belong to them: the
// argument list at position i is that of the code at position i, and the
// argument lists may be fewer than the codes.
typedef QList<MessageCode> MessageCodeList;
typedef QList<QStringList> MessageArgumentLists;

// The base of every command executor, the commands an operator types and
// the internal ones the service runs alike. The factory builds executors
// and hands them out in shared pointers; the runner calls execute once.
//
// An executor reports what a user is to see through displayMessage, which
// prints unless the run is the service's automatic cycle or a silent one,
// and logs by display level. It records each outcome of an update request
// through setStatusFromReturnCode (MessageID, RequestStatus and the
// additional messages of the program's Settings namespace), and publishes
// progress with setGranularStatus.
//
// The virtual operations keep this order: the factory and the chained
// executors rely on the slots (destructor, execute, the five hooks,
// displayMessage, isCommandAllowed). Everything runs on the main thread.
class CCommandExecutor
{
public:
    virtual ~CCommandExecutor();
    CCommandExecutor(const CCommandExecutor &) = delete;
    CCommandExecutor &operator=(const CCommandExecutor &) = delete;

    // Does the command's work; a MessageCode (0 and 34 count as success).
    virtual int execute() = 0;

    // ---- hooks through which one executor steers another it holds ----
    // The bool is not read by the base; answers 1.
    virtual int preExecute(bool flag);
    virtual void applyRequestOverrides(bool flag);
    // Parameter records (parameter_name, parameter_value, parameter_index).
    virtual void setStringArgument(const HIntentList &parameters);
    virtual void setIntArgument(bool flag);
    // false.
    virtual bool performActivation();

    // The one road for user-facing messages. An empty message is dropped
    // before anything else; simplify collapses the text's whitespace
    // (trimmed, inner runs one blank). The text is printed unless isAutoMode
    // or isSilent is set, followed by a line end with newline. Levels: 0
    // logged at INFO with auditChannel; 1 at ERROR and 2 at WARN, both
    // without a channel of their own (the logger files them under its
    // default one); any other level is printed and never logged.
    virtual void displayMessage(const QString &message, bool simplify, bool newline, int level, int auditChannel);

    // Whether the command may run now. The base has no answer: it throws
    // std::runtime_error ("isCommandAllowed() is not implemented").
    virtual bool isCommandAllowed();

    // ---- progress and additional messages ----

    // Publishes a progress message (the codes 114 to 123 and 130) as the
    // first AdditionalMessageIDs record of the Settings namespace, with the
    // argument text split at "," when splitArgs is set. Reports nothing to
    // the caller: a failure is only logged.
    void setGranularStatus(MessageCode code, const QString &arguments, bool splitArgs);

    // Always ten message records: the controller's last error message ID
    // (the REST data service adapter's, process-wide) when there is one, the
    // update manager's message ID when given, then the full message IDs of
    // the codes with their argument lists, as many as fit; empty records
    // after them.
    static HIntentList createAdditionalMessageIDs(const MessageCodeList &codes, const MessageArgumentLists &arguments,
                                                  const QString &updateManagerMessageId);

    // Replaces AdditionalMessageIDs of the Settings namespace with the codes
    // (no arguments) and syncs the namespaces: 0 done, 1 for no codes or a
    // failed write, 17 when the request was changed meanwhile (412 from the
    // data service), another code when the sync failed otherwise.
    int setAdditionalMessageIDs(const MessageCodeList &codes);

    // Records an outcome: the message name of returnCode as MessageID and
    // state (an update-request state name, the caller's choice) as
    // RequestStatus of the Settings namespace, the additional messages, the
    // automatic-or-on-demand mark of staging and deploying, "Ignore" as the
    // sub-operation instruction once the request ends, then the sync of the
    // namespaces. A code without a name records nothing and is returned.
    // The operation may append 82 (a missed schedule waiting for the update
    // manager) to additionalMessageIds, and 111 with its argument list (the
    // components with failed dependencies) to both lists; argument lists
    // the caller left out are given as empty ones first, so the names stay
    // with 111.
    //
    // Result: the sync's (0, 17, or another failure code); returnCode when it
    // has no name; when MessageID or RequestStatus cannot be written,
    // returnCode, except that a success code (34) becomes 1, so a caller
    // never reports success for an outcome that was not recorded.
    int setStatusFromReturnCode(const QString &state, int returnCode, MessageCodeList &additionalMessageIds,
                                bool serverUpToDate, MessageArgumentLists &additionalMessageArgs,
                                const QString &updateManagerMessageId);

    // Whole texts compared without regard to case, as executors compare
    // states, modes and names read from the settings and the controller.
    static bool sameText(const QString &text, const char *name)
    {
        return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    }

protected:
    // metadataInterface is borrowed: the application object owns it, it
    // outlives every executor and is never null.
    CCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface);

    // The command runs for the service's automatic cycle, not an operator.
    const bool isAutoMode;
    // Console output is suppressed for a run nobody is to see.
    const bool isSilent;
    CPEVRAMetadataInterface *const metadataInterface;

private:
    // The parts of setStatusFromReturnCode.
    void addMissedScheduleMessage(const QString &state, int returnCode, MessageCodeList &additionalMessageIds);
    void addFailedDependencyMessage(const QString &state, bool serverUpToDate, MessageCodeList &additionalMessageIds,
                                    MessageArgumentLists &additionalMessageArgs);
    void writeInstallOrStageMode(const QString &state);
    // The sync that ends setAdditionalMessageIDs and setStatusFromReturnCode.
    int syncToManager();
};

typedef QSharedPointer<CCommandExecutor> CCommandExecutorSharedPtr;
