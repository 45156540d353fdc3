#pragma once
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QVariant>

class CHIntent;

// The five member value types that Qt does not know by itself. Each is
// registered with the meta-type system under exactly this name, and members
// are told apart by comparing a variant's user type with the ids below.
typedef QSharedPointer<CHIntent> HSharedPtr; // one nested record, or null
typedef QList<HSharedPtr> HIntentList;       // nested records in order
typedef QList<qint64> IntList;               // 64-bit elements, whatever the name says
typedef QList<double> DoubleList;
typedef QList<bool> BoolList;

Q_DECLARE_METATYPE(HSharedPtr)
Q_DECLARE_METATYPE(HIntentList)
Q_DECLARE_METATYPE(IntList)
Q_DECLARE_METATYPE(DoubleList)
Q_DECLARE_METATYPE(BoolList)

// Process-wide meta-type ids of the five types; 0 until the types are
// registered. Ids are handed out in registration order, so they are only
// meaningful within one process.
extern int HSharedPtrTypeId;
extern int HIntentListTypeId;
extern int IntListTypeId;
extern int DoubleListTypeId;
extern int BoolListTypeId;

// Registers the five types (HSharedPtr, HIntentList, IntList, DoubleList,
// BoolList, in that order; the lists with their sequential-iterable view) and
// stores their ids. Idempotent and cheap after the first call; records call it
// when they are built, so a record constructed during static initialisation,
// before this unit's own initialiser has run, still gets typed list members.
void registerHIntentValueTypes();
