#pragma once
#include <QString>
#include <exception>

// Raised inside the condition parser and caught by it; never leaves a query.
class CParserException : public std::exception
{
public:
    explicit CParserException(const QString &message) : m_message(message) {}
    ~CParserException() override = default;
    QString message() const { return m_message; }

private:
    QString m_message;
};
