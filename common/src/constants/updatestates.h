#pragma once
#include "constants/constantfamily.h"

// The twelve states of an update request, in the order the controller's
// namespace validation expects them.
static const QStringList UPDATE_STATES = QStringList()
    << QStringLiteral("Pending")
    << QStringLiteral("Staging")
    << QStringLiteral("Staged")
    << QStringLiteral("StageFailed")
    << QStringLiteral("Installing")
    << QStringLiteral("InstalledPendingReboot")
    << QStringLiteral("InstallFailed")
    << QStringLiteral("Activating")
    << QStringLiteral("ActivateFailed")
    << QStringLiteral("Activated")
    << QStringLiteral("ScheduleFailed")
    << QStringLiteral("Scheduled");
