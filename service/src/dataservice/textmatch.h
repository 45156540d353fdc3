#pragma once
// The names the managers and the controller write (states, modes,
// requestors, options) compared as the data-service units compare them:
// ignoring case, the whole text.
#include <QString>

#include <initializer_list>

namespace textmatch {

inline bool same(const QString &text, const QString &other)
{
    return text.compare(other, Qt::CaseInsensitive) == 0;
}

inline bool sameAsAny(const QString &text, std::initializer_list<const char *> others)
{
    for (const char *other : others) {
        if (same(text, QString::fromLatin1(other)))
            return true;
    }
    return false;
}

} // namespace textmatch
