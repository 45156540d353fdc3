/*
 * Compiles each non-empty wildcard once, at construction, into a case-insensitive regular
 * expression; a name then passes on the first expression that matches it.
 */
#include "platform/namefilters.h"

CNameFilters::CNameFilters(const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        // Skipped patterns leave no expression, so a list holding only empty strings matches every
        // name, as an empty list does.
        if (pattern.isEmpty())
            continue;
        m_expressions << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                            QRegularExpression::CaseInsensitiveOption);
    }
}

bool CNameFilters::matches(const QString &name) const
{
    if (m_expressions.isEmpty())
        return true;
    for (const QRegularExpression &expression : m_expressions) {
        if (expression.match(name).hasMatch())
            return true;
    }
    return false;
}
