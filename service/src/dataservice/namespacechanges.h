#pragma once
#include "hintent/hintent.h"

#include <QJsonObject>

// What one run changed in a namespace object it read, so that its write
// carries only that into the copy the record, or the controller, holds by
// the time of the write: a member another run changed meanwhile keeps that
// run's value. Members are compared as their JSON forms; a record member
// (a settings group) field by field, a list as a whole. A member the run
// dropped is no change: nothing is ever removed.
class CNamespaceChanges
{
public:
    CNamespaceChanges(const CHIntent &read, const CHIntent &written);

    bool isEmpty() const { return m_changes.isEmpty(); }
    // target's members with the changes put over them and, with
    // absentFrom, the members target lacks taken from there first (a copy
    // the controller holds without a member or a settings group the record
    // has gets it whole, as a whole write gave it before); target's class
    // name is kept.
    void applyTo(CHIntent &target, const CHIntent *absentFrom = nullptr) const;

private:
    QJsonObject m_changes;
};
