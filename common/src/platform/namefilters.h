#pragma once
#include <QList>
#include <QRegularExpression>
#include <QStringList>

// File-name patterns ("*.zip", "trelm???_b*.txt") matched the way directory
// listings match them: the whole name, letter case ignored. No pattern at all
// matches every name.
class CNameFilters
{
public:
    explicit CNameFilters(const QStringList &patterns = QStringList());
    bool matches(const QString &name) const;

private:
    QList<QRegularExpression> m_expressions;
};
