#pragma once
// Every family of shared constants is an X-macro list of (name, literal)
// pairs. The family header expands it into constants with internal linkage,
// so each unit that includes a family holds its own copy, built by the unit's
// static initialiser before anything declared later in that unit (record
// prototypes included) can read it. Tests expand the same lists to check
// counts and order.
#include <QString>
#include <QStringList>

#define PEVRA_DEFINE_TEXT_CONSTANT(name, literal) \
    static const QString name = QStringLiteral(literal);

#define PEVRA_LIST_TEXT_CONSTANT(name, literal) \
    { QStringLiteral(#name), QStringLiteral(literal) },
