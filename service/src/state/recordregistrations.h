#pragma once
#include "hintent/hintenttypes.h"

#include <QList>
#include <QString>

// The start-up registrations of the persistent record classes: 13
// registrations of 11 classes, made one after another by one static
// initialiser before the entry point runs. The unit is linked into every
// program of the agent as an object of its own (never picked out of an
// archive), so no registration can drop out of a link.
//
// Classes that exist only as nested members (the installation options,
// optional components and reboot options of the settings record) and the
// controller namespace classes are deliberately not registered.
class CRecordRegistrations
{
public:
    struct Registration
    {
        QString className;
        // The prototype this registration made. The registry keeps the first
        // one made for a name; a later one is held only here until exit.
        HSharedPtr prototype;
    };

    // Every registration made, in the order it ran.
    static QList<Registration> made();
};
