#pragma once
#include "hintent/hintent.h"

#include <QMetaType>
#include <QStringList>

// A record's members as "name:type" (the framework's type name: QString,
// bool, qlonglong, QStringList, HSharedPtr, HIntentList ...), sorted and
// joined by ",", so a test can compare every member's type in one line.
inline QString recordMemberTypes(const CHIntent &record)
{
    QStringList members;
    for (const QString &name : record.getMemberNames())
        members << name + QLatin1Char(':') + QString::fromLatin1(QMetaType::typeName(record.getMemberType(name)));
    members.sort();
    return members.join(QLatin1Char(','));
}
