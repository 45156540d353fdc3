#pragma once
#include "hintent/hintent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The schedule code that a request's state gives together with the
// manager's install schedule and the way the request was staged or
// deployed. The data-service interface derives it from the manager's
// document on the controller, the settings store from its local copy; both
// use this one table.
class CScheduleDerivation
{
public:
    struct Request
    {
        QString state;            // the request state the code follows
        QString options;          // InstallSchedule.ScheduleOptions
        QStringList messageIds;   // the MessageID texts of InstallState.AdditionalMessageIDs
        QString viaMode;          // InstallState.InstallOrStageOccurredViaMode
        // Whether the scheduled time lies a whole minute or more before the
        // controller's time; asked (once) only for a request staged by the
        // automatic mode, since it reads the controller's clock.
        std::function<bool()> scheduledTimeHasPassed;
        // Whether the program is updating itself; asked only when the
        // request was not deployed by the automatic mode.
        std::function<bool()> isSelfUpdate;
    };

    // The code the request's row gives (1 to 8), or nothing when the row
    // leaves the code as it is. State and option names ignore case.
    static std::optional<int> code(const Request &request);

    // Codes 2, 4, 5, 6 and 7: a schedule that is still to run or running.
    static bool isActive(int code);

    // An ISO 8601 date-time, with or without fractions of a second; invalid
    // when the text is not one.
    static QDateTime parseDateTime(const QString &text);
    // The difference from the controller's time to the scheduled time in
    // whole seconds (0 when either text is no date-time), in whole minutes
    // with the fraction dropped, below 0: 59 seconds late is not late.
    static bool isWholeMinuteBefore(const QString &scheduled, const QString &controllerTime);

    // The Schedule record a derivation leaves: DateTime, ScheduleOptions,
    // ScheduleType (empty), Recurrence 1, ScheduledDelayedDateTime (empty)
    // and ScheduleStatus.
    static void fillSchedule(CHIntent &schedule, const QString &dateTime, const QString &options,
                             const QString &statusText);
};
