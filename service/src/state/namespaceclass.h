#pragma once
#include "hintent/hintentinheritor.h"

// Base of the controller namespace classes. A namespace object holds one
// namespace document while it is in the agent's memory: its members are
// whatever the document holds, so a class adds only its identity (the class
// name its default constructor gives) and, for some namespaces, a check.
// clone and create keep the class. Namespace classes are transport objects,
// not persistent records: none is entered in the class registry.
//
//     class CTaskSettingsNS : public CNamespaceClass<CTaskSettingsNS>
//     {
//     public:
//         static constexpr const char *CLASS_NAME = "CTaskSettingsNS";
//     };
template <typename Derived>
class CNamespaceClass : public CHIntentClass<Derived>
{
public:
    CNamespaceClass() { this->setClassName(QString::fromLatin1(Derived::CLASS_NAME)); }
};
