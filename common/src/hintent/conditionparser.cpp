/*
 * Recognises a condition by recursive descent and writes the normalised text as it goes. Each
 * round takes opening parentheses, a term, closing parentheses and a logical operator, until the
 * input ends. The position rests on the last character consumed and starts at -1, so a plain peek
 * sees the next one. Helpers either consume and append to the output, return false, or throw
 * through fail; parse catches the exception and drops the output.
 */
#include "hintent/conditionparser.h"

#include "hintent/parserexception.h"

#include <cstdio>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isIdentifierChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
        || u == '_';
}

} // namespace

CConditionParser::CConditionParser() = default;

CConditionParser::CConditionParser(const QString &condition) : m_input(condition.trimmed())
{
}

CConditionParser::~CConditionParser() = default;

// At the end it answers NUL without moving, so the position never passes the last character.
QChar CConditionParser::nextChar()
{
    if (m_position + 1 >= m_input.size())
        return QChar(0);
    ++m_position;
    return m_input.at(m_position);
}

// The offset counts from the last character consumed: 0 is that one, 1 the next, 2 the one after
// it.
QChar CConditionParser::peekChar(int k) const
{
    const int at = m_position + k;
    if (at < 0 || at >= m_input.size())
        return QChar(0);
    return m_input.at(at);
}

QChar CConditionParser::currentChar() const
{
    return peekChar(0);
}

// The end is told by position, not by a NUL character, so that a NUL inside
// the condition is refused instead of cutting the condition short.
bool CConditionParser::atEnd() const
{
    return m_position + 1 >= m_input.size();
}

QString CConditionParser::textSoFar() const
{
    return m_position < 0 ? m_input : m_input.left(m_position);
}

void CConditionParser::fail(const char *message) const
{
    throw CParserException(QLatin1String(message) + textSoFar());
}

// For example "(a=1) and b=2" gives "( a|$|=|$|1 ) AND b|$|=|$|2".
QString CConditionParser::parse()
{
    try {
        for (;;) {
            for (;;) {
                const bool open = parseOpenParenthesis();
                const bool blanks = skipBlanks();
                if (!open && !blanks)
                    break;
            }
            parseTerm();
            bool blankBefore = false;
            for (;;) {
                const bool close = parseCloseParenthesis();
                const bool blanks = skipBlanks();
                if (!close && !blanks)
                    break;
                // Only the last round counts: in "a=1 )AND" the blank stands before the
                // parenthesis, so this ends false and the missing space is reported.
                blankBefore = blanks;
            }
            if (blankBefore)
                m_output += QLatin1Char(' ');
            if (!parseLogicalOperator()) {
                // A false answer means the end of the input, since other text makes
                // parseLogicalOperator throw. Parentheses still open are found here.
                if (m_depth != 0)
                    fail("Error parsing, expecting a ) at ");
                return m_output;
            }
            // A blank is needed on both sides of the operator, so "a=1 AND(b=2)" is refused.
            if (!blankBefore || !skipBlanks())
                fail("Error parsing, expecting a space at ");
            m_output += QLatin1Char(' ');
        }
    } catch (const CParserException &e) {
        printf("%s\n", e.message().toUtf8().constData());
        return QString();
    }
}

bool CConditionParser::parseOpenParenthesis()
{
    if (atEnd() || peekChar() != QLatin1Char('('))
        return false;
    m_output += QLatin1String("( ");
    ++m_depth;
    nextChar();
    return true;
}

bool CConditionParser::parseCloseParenthesis()
{
    if (atEnd() || peekChar() != QLatin1Char(')'))
        return false;
    m_output += QLatin1String(" )");
    // Checked at each closing parenthesis, so that "a=1)(" cannot balance out to 0 at the end.
    if (--m_depth < 0)
        fail("Error parsing, additional parenthese  ");
    nextChar();
    return true;
}

bool CConditionParser::skipBlanks()
{
    bool any = false;
    while (!atEnd() && isBlank(peekChar())) {
        nextChar();
        any = true;
    }
    return any;
}

bool CConditionParser::parseIdentifierChars()
{
    bool any = false;
    while (!atEnd() && isIdentifierChar(peekChar())) {
        m_output += nextChar();
        any = true;
    }
    return any;
}

bool CConditionParser::parseIdentifier()
{
    if (!parseIdentifierChars())
        fail("Error parsing ident at ");
    return true;
}

// Compares the whole sequence before consuming any of it. A failed try leaves position and output
// untouched for the next alternative.
bool CConditionParser::consumeSequence(const char *sequence)
{
    const QString text = QLatin1String(sequence);
    for (int i = 0; i < text.size(); ++i) {
        if (m_position + 1 + i >= m_input.size() || peekChar(1 + i) != text.at(i))
            return false;
    }
    for (int i = 0; i < text.size(); ++i)
        m_output += nextChar();
    return true;
}

bool CConditionParser::parseLess()
{
    // Looks two characters ahead because this is tried first: taking "<" out of "<=" would leave
    // "=" where a value must start.
    if (peekChar() != QLatin1Char('<') || peekChar(2) == QLatin1Char('=') || peekChar(2) == QLatin1Char('>'))
        return false;
    return consumeSequence("<");
}

bool CConditionParser::parseGreater()
{
    if (peekChar() != QLatin1Char('>') || peekChar(2) == QLatin1Char('='))
        return false;
    return consumeSequence(">");
}

bool CConditionParser::parseEqual()
{
    // The longer form goes first; otherwise "==" would match as "=" and leave the second sign to
    // the value.
    return consumeSequence("==") || consumeSequence("=");
}

bool CConditionParser::parseLessEqual()
{
    return consumeSequence("<=");
}

bool CConditionParser::parseGreaterEqual()
{
    return consumeSequence(">=");
}

bool CConditionParser::parseNotEqual()
{
    return consumeSequence("!=") || consumeSequence("<>");
}

// Consumes letter by letter, so a partial match such as "lik" is not undone. It must therefore
// stay last in parseOperator, where a false answer leads to fail. The case is kept as typed.
bool CConditionParser::parseLike()
{
    static const char word[] = "like";
    for (int i = 0; i < 4; ++i) {
        if (atEnd() || peekChar().toLower() != QLatin1Char(word[i]))
            return false;
        m_output += nextChar();
    }
    return true;
}

bool CConditionParser::parseOperator()
{
    if (parseLess() || parseGreater() || parseEqual() || parseLessEqual() || parseGreaterEqual()
        || parseNotEqual() || parseLike())
        return true;
    fail("Error parsing operator at ");
}

// Accepts either case but writes the upper one, so "and" becomes "AND".
bool CConditionParser::expectLetter(char upper)
{
    if (atEnd() || peekChar().toUpper() != QLatin1Char(upper))
        fail("Error parsing string operator at ");
    nextChar();
    m_output += QLatin1Char(upper);
    return true;
}

bool CConditionParser::parseLogicalOperator()
{
    if (atEnd())
        return false;
    const QChar c = peekChar().toUpper();
    if (c == QLatin1Char('A'))
        return expectLetter('A') && expectLetter('N') && expectLetter('D');
    if (c == QLatin1Char('O'))
        return expectLetter('O') && expectLetter('R');
    fail("Error parsing string operator at ");
}

bool CConditionParser::parseOpenBrace()
{
    if (atEnd() || peekChar() != QLatin1Char('{'))
        return false;
    nextChar();
    m_output += QLatin1Char('"');
    return true;
}

bool CConditionParser::parseCloseBrace()
{
    if (atEnd() || peekChar() != QLatin1Char('}'))
        return false;
    nextChar();
    m_output += QLatin1Char('"');
    return true;
}

bool CConditionParser::parseBracedValue()
{
    if (!parseOpenBrace())
        return false;
    int taken = 0;
    while (!atEnd() && peekChar() != QLatin1Char('{') && peekChar() != QLatin1Char('}')) {
        const QChar c = nextChar();
        // A plain blank in the output separates tokens, so one inside a value must be written
        // differently.
        if (isBlank(c))
            m_output += QLatin1String("%20");
        else
            m_output += c;
        ++taken;
    }
    // On failure the next thing is a brace or the end, neither of which is an identifier
    // character. The second alternative in parseValue then fails too, and the half-written value
    // is dropped.
    return taken > 0 && parseCloseBrace();
}

bool CConditionParser::parseValue()
{
    if (parseBracedValue() || parseIdentifierChars())
        return true;
    fail("Error parsing ident/value at ");
}

bool CConditionParser::parseTerm()
{
    skipBlanks();
    parseIdentifier();
    skipBlanks();
    // The markers go around the operator without blanks, keeping the term one token: "city = {New
    // York}" gives city|$|=|$|"New%20York".
    m_output += QLatin1String("|$|");
    parseOperator();
    m_output += QLatin1String("|$|");
    skipBlanks();
    parseValue();
    return true;
}
