#pragma once
#include "hintent/hintent.h"

// Base of every record class. A record class supplies clone and create and
// takes everything else from CHIntent.
class CHIntentInheritor : public CHIntent
{
public:
    using CHIntent::CHIntent;
    CHIntent *clone() const override = 0;
    CHIntent *create() const override = 0;
};

// Supplies clone and create for a record class Derived:
//
//     class CPEVRAData : public CHIntentClass<CPEVRAData>
//     {
//     public:
//         CPEVRAData()
//         {
//             setClassName("CPEVRAData");
//             setString("RequestStatus", "Idle");
//             enableActiveRecord();
//         }
//     };
//     PEVRA_REGISTER_HINTENT_CLASS(CPEVRAData)   // in its .cpp
template <typename Derived>
class CHIntentClass : public CHIntentInheritor
{
public:
    CHIntent *clone() const override { return new Derived(static_cast<const Derived &>(*this)); }
    CHIntent *create() const override { return new Derived(); }

    // Makes the class's prototype, keeps a reference to it in a heap cell
    // that holder points at, and enters it in the class registry.
    static void registerPrototype(HSharedPtr *&holder, const QString &className)
    {
        holder = new HSharedPtr(new Derived());
        CHIntent::registerClass(className, *holder);
    }
};

// One registration, made during static initialisation and released at exit
// (the registry keeps its own reference to the prototype).
template <typename Record>
class CHIntentRegistrar
{
public:
    explicit CHIntentRegistrar(const char *className)
    {
        Record::registerPrototype(m_holder, QString::fromUtf8(className));
    }
    ~CHIntentRegistrar() { delete m_holder; }
    CHIntentRegistrar(const CHIntentRegistrar &) = delete;
    CHIntentRegistrar &operator=(const CHIntentRegistrar &) = delete;

private:
    HSharedPtr *m_holder = nullptr;
};

// Registers Record under its own class name before main runs. Use once per
// record class, in the class's own .cpp, at namespace scope. The libraries are
// static: a unit that nothing else references is left out of the link and its
// registration never runs, so the executable must pull every record-class
// unit in (whole-archive linking or a reference from the unit list). The
// agent's own record classes register from one unit,
// service/src/state/recordregistrations.cpp, which is linked into every
// program as an object of its own.
#define PEVRA_REGISTER_HINTENT_CLASS(Record) \
    static const CHIntentRegistrar<Record> pevraHIntentRegistration_##Record(#Record);
