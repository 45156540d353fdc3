#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

// A statement text made from a pattern and one table name ("%1"), in
// UTF-8, kept per table: the store runs the same few statements for every
// row of a class, and making the text again is much of what a row would
// cost otherwise. Not shared between threads: declare each thread_local.
class CTableText
{
public:
    explicit CTableText(const char *pattern) : m_pattern(QString::fromLatin1(pattern)) {}

    // Valid until the next call.
    const QByteArray &of(const QString &table)
    {
        auto it = m_texts.find(table);
        if (it == m_texts.end()) {
            // Tables are the registered classes; a bound keeps a caller
            // that names endless others from growing it without end.
            if (m_texts.size() >= Limit)
                m_texts.clear();
            it = m_texts.insert(table, m_pattern.arg(table).toUtf8());
        }
        return it.value();
    }

private:
    static constexpr int Limit = 256;
    QString m_pattern;
    QHash<QString, QByteArray> m_texts;
};
