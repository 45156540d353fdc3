#pragma once
#include <QChar>
#include <QString>

// Checks a query condition (members compared with values, joined with AND and
// OR, grouped with parentheses) and rewrites it as a normalised token text:
// "(", ")", "AND", "OR" and one token per term, identifier|$|operator|$|value,
// a braced value becoming a double-quoted text with blanks written as %20.
//
// It knows nothing of classes, members or SQL. An invalid condition prints
// its message on standard output and translates to the empty text; nothing
// is thrown out of parse. One parser serves one parse.
class CConditionParser
{
public:
    CConditionParser();
    explicit CConditionParser(const QString &condition);
    virtual ~CConditionParser();

    QString parse();

protected:
    QChar nextChar();
    QChar peekChar(int k = 1) const;
    QChar currentChar() const;
    bool atEnd() const;

    bool parseOpenParenthesis();
    bool parseCloseParenthesis();
    bool skipBlanks();
    bool parseIdentifierChars();
    bool parseIdentifier();
    bool parseLess();
    bool parseGreater();
    bool parseEqual();
    bool parseLessEqual();
    bool parseGreaterEqual();
    bool parseNotEqual();
    bool parseLike();
    bool parseOperator();
    bool parseLogicalOperator();
    bool parseOpenBrace();
    bool parseCloseBrace();
    bool parseBracedValue();
    bool parseValue();
    bool parseTerm();

private:
    // The input before the last character consumed, for error messages.
    QString textSoFar() const;
    [[noreturn]] void fail(const char *message) const;
    bool consumeSequence(const char *sequence);
    bool expectLetter(char upper);

    int m_position = -1;
    int m_depth = 0;
    QString m_output;
    QString m_input;
};
