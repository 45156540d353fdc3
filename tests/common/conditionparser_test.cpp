#include "hintent/conditionparser.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct ParseCase {
    const char *name;
    QString condition;
    std::string translation; // empty when the condition is refused
    std::string message;     // the one line printed for a refused condition
};

// Keeps ctest's listing readable: a case prints as its name.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string parseQuietly(const QString &condition, std::string *printed)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    std::string result;
    EXPECT_NO_THROW(result = CConditionParser(condition).parse().toStdString());
    fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    return result;
}

class ConditionParserTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ConditionParserTest, TranslatesOrRefuses)
{
    const ParseCase &c = GetParam();
    std::string printed;
    const std::string result = parseQuietly(c.condition, &printed);
    EXPECT_EQ(result, c.translation);
    EXPECT_EQ(printed, c.message.empty() ? "" : c.message + "\n");
}

const ParseCase kCases[] = {
    {"Plain", "a=1", "a|$|=|$|1", ""},
    {"BlanksAroundOperator", "a = 1", "a|$|=|$|1", ""},
    {"DoubleEqual", "a == b", "a|$|==|$|b", ""},
    {"AngleNotEqual", "a<>1", "a|$|<>|$|1", ""},
    {"BangNotEqual", "a!=1", "a|$|!=|$|1", ""},
    {"LessEqual", "a<=1", "a|$|<=|$|1", ""},
    {"GreaterThan", "a>1", "a|$|>|$|1", ""},
    {"LikeUpperCase", "name LIKE {x y}", "name|$|LIKE|$|\"x%20y\"", ""},
    {"ParenthesesAndLike", "( size >= 10 ) and name like {ab c}",
     "( size|$|>=|$|10 ) AND name|$|like|$|\"ab%20c\"", ""},
    {"AndOr", "a=1 and b=2 Or c.d=x_y", "a|$|=|$|1 AND b|$|=|$|2 OR c.d|$|=|$|x_y", ""},
    {"NestedParentheses", "((a=1))", "( ( a|$|=|$|1 ) )", ""},
    {"OuterBlanksTrimmed", "  \ta=1  ", "a|$|=|$|1", ""},
    {"QuoteInBracedValue", "a={it's}", "a|$|=|$|\"it's\"", ""},
    {"NoBlankBeforeAnd", "(a=1)AND b=2", "", "Error parsing, expecting a space at (a=1)AN"},
    {"NoBlankAfterAnd", "a=1 AND(b=2)", "", "Error parsing, expecting a space at a=1 AN"},
    {"UnclosedParenthesis", "(a=1", "", "Error parsing, expecting a ) at (a="},
    {"ExtraParenthesis", "a=1)", "", "Error parsing, additional parenthese  a="},
    {"MissingLogicalOperator", "a=1 b=2", "", "Error parsing string operator at a=1"},
    {"BrokenLogicalOperator", "a=1 an b=2", "", "Error parsing string operator at a=1 a"},
    {"EmptyBraces", "a={}", "", "Error parsing ident/value at a="},
    {"UnclosedBrace", "a={x", "", "Error parsing ident/value at a={"},
    {"NoIdentifier", "=1", "", "Error parsing ident at =1"},
    {"NoOperator", "a 1", "", "Error parsing operator at a"},
    {"PartialLike", "a lik 1", "", "Error parsing operator at a li"},
    {"QuoteOutsideBraces", "a='1' or 1=1", "", "Error parsing ident/value at a"},
    {"Empty", "", "", "Error parsing ident at "},
};

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionParserTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return info.param.name; });

TEST(ConditionParser, NulInsideTheConditionIsRefusedNotCutShort)
{
    QString condition = "a=1 ";
    condition += QChar(0);
    condition += " or b=2";
    std::string printed;
    EXPECT_EQ(parseQuietly(condition, &printed), "");
    EXPECT_EQ(printed.rfind("Error parsing string operator at a=1", 0), 0u) << printed;
}

} // namespace
