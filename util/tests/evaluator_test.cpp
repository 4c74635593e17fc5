/*
 * Checks the Evaluator, which computes expressions in prefix form, such as +(1, *(2,3)), whose
 * innermost parts are numbers or variables. evaluateDouble gives the plain result, evaluate rounds
 * it to an integer, and tryToEvaluate returns a text and doesn't throw in the cases tested. The
 * source name and line handed in serve the error messages, and the last flag prints the parts as
 * they are computed. Names are sought in the primary scope, filled by setVariable, and then in the
 * map secondary.
 */
#include "util/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include "base/error.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Operations differ in how they treat fractions. The integer ones round, so %(7.6, 3) is 8 % 3 = 2
// and bor(4, 2.6) is 4 | 3 = 7. and and or take 0.4 as false and 0.5 as true, yet ? and ! count
// 0.4 as true because it isn't zero. exp2 shifts within 32 bits: 31 gives the smallest int, 32
// starts again at 1, and -1 acts like 31.
TEST(Evaluator, ComputesEveryBuiltInOperation) {
    struct Case {
        // The backslash in the rows with two question marks keeps them and the parenthesis from
        // forming a trigraph. That operation cuts its first parameter to an index, so 2.9 picks
        // the third choice, and an index without a choice is itself the result.
        const char* expr;
        double value;
    } cases[] = {
        {"+(1, 2, 3)", 6},
        {"*( 2 ,3 )", 6},
        {"-(10,*(2,3))", 4},
        {"+(1,2)x", 3},
        {"/(1,4)", 0.25},
        {"%(-7, 3)", -1},
        {"%(7.6, 3)", 2},
        {"==(2, 2)", 1},
        {"==(2, 3)", 0},
        {"!=(2, 3)", 1},
        {">(3, 2)", 1},
        {">(2, 2)", 0},
        {">=(2, 2)", 1},
        {"<(1, 2)", 1},
        {"<=(3, 2)", 0},
        {"?(0, 1, 2)", 2},
        {"?(0.4, 1, 2)", 1},
        {"?\?(1, 10, 20, 30)", 20},
        {"?\?(2.9, 10, 20, 30)", 30},
        {"?\?(3, 10, 20, 30)", 3},
        {"?\?(-1, 10, 20)", -1},
        {"and(0.4, 1)", 0},
        {"and(1, 2, 0.6)", 1},
        {"or(0.4, 0)", 0},
        {"or(0, 0.5)", 1},
        {"!(0.4)", 0},
        {"!(0)", 1},
        {"band(6, 3)", 2},
        {"band(-1, 0x0F)", 15},
        {"bor(4, 2.6)", 7},
        {"exp2(10)", 1024},
        {"exp2(31)", -2147483648.0},
        {"exp2(32)", 1},
        {"exp2(-1)", -2147483648.0},
        {"log2(8)", 3},
        {"0x1F", 31},
        {"0x7FFFFFFF", 2147483647},
        {"1e3", 1000},
        {"-2.5", -2.5},
        {"+.5", 0.5},
        {"  7\t", 7},
    };
    Evaluator e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_DOUBLE_EQ(c.value, e.evaluateDouble(c.expr, "f.xml", 3, false));
    }
}

TEST(Evaluator, TreatsNotANumberAsTheOperationsSay) {
    Evaluator e;
    // NaN has no literal, as a bare word is looked up as a variable, so it comes in through one.
    e.setVariable("nan", kNaN);
    EXPECT_EQ(0, e.evaluateDouble("==(nan, nan)", "", -1, false));
    EXPECT_EQ(1, e.evaluateDouble("!=(nan, 1)", "", -1, false));
    EXPECT_EQ(0, e.evaluateDouble(">=(nan, 1)", "", -1, false));
    // NaN isn't zero, so it counts as true here and for the negation below.
    EXPECT_EQ(5, e.evaluateDouble("?(nan, 5, 6)", "", -1, false));
    EXPECT_EQ(0, e.evaluateDouble("!(nan)", "", -1, false));
    EXPECT_TRUE(std::isinf(e.evaluateDouble("/(1, 0)", "", -1, false)));
    EXPECT_TRUE(std::isinf(e.evaluateDouble("log2(0)", "", -1, false)));
    EXPECT_TRUE(std::isnan(e.evaluateDouble("log2(-1)", "", -1, false)));
}

TEST(Evaluator, ModuloWithoutIntegerResultDoesNotStopTheProgram) {
    Evaluator e;
    // 0.4 rounds to the divisor 0, for which an integer modulo is undefined; NaN is the answer
    // instead.
    EXPECT_TRUE(std::isnan(e.evaluateDouble("%(5, 0.4)", "", -1, false)));
    // The quotient 2147483648 doesn't fit an int, which makes this modulo undefined in C++ too,
    // although the remainder is plainly 0.
    EXPECT_EQ(0, e.evaluateDouble("%(-2147483648, -1)", "", -1, false));
}

TEST(Evaluator, RoundsHalvesAwayFromZero) {
    Evaluator e;
    // 2.5 becomes 3, where rounding to even would give 2.
    EXPECT_EQ(3, e.evaluate("/(5, 2)", "", -1, false));
    EXPECT_EQ(-3, e.evaluate("-(0, 2.5)", "", -1, false));
    EXPECT_EQ(3, e.evaluate("log2(8)", "", -1, false));
}

// A message quotes the innermost part that failed, so *(2, -(5)) complains about -(5). Sums take a
// limited number of parameters, and eleven are too many. Numbers must fit their type: 0x80000000
// exceeds an int and 1e999 a double. Hexadecimal needs the lower-case x.
TEST(Evaluator, ReportsErrorsWithTheCallersSourceExceptForTheParameterCount) {
    struct Case {
        const char* expr;
        const char* message;
    } cases[] = {
        {"", "f.xml line 12: Empty expression"},
        {"   ", "f.xml line 12: Empty expression"},
        {"+(1,)", "f.xml line 12: Empty expression"},
        {"!()", "f.xml line 12: Empty expression"},
        {"+(1,,2)", "f.xml line 12: Empty expression"},
        {"(1)", "f.xml line 12: Unbalanced Parentheses in \"(1)\""},
        {"+(1,2", "f.xml line 12: Unbalanced Parentheses in \"+(1,2\""},
        {"1)", "f.xml line 12: Unbalanced Parentheses in \"1)\""},
        {"(", "f.xml line 12: Unbalanced Parentheses in \"(\""},
        {"+(1, (2))", "f.xml line 12: Unbalanced Parentheses in \"(2)\""},
        {"-(5)", "Parameter count doesn't match in \"-(5)\""},
        {"-(1,2,3)", "Parameter count doesn't match in \"-(1,2,3)\""},
        {"+(1,1,1,1,1,1,1,1,1,1,1)",
         "Parameter count doesn't match in \"+(1,1,1,1,1,1,1,1,1,1,1)\""},
        {"*(2, -(5))", "Parameter count doesn't match in \"-(5)\""},
        {"foo(1)", "f.xml line 12: Can't evaluate \"foo(1)\""},
        {"foo(+(1))", "f.xml line 12: Can't evaluate \"foo(+(1))\""},
        {"+(k, 1)", "f.xml line 12: Can't evaluate \"k\""},
        {"0X1F", "f.xml line 12: Can't evaluate \"0X1F\""},
        {"0x80000000", "f.xml line 12: Can't evaluate \"0x80000000\""},
        {"0x", "f.xml line 12: Can't evaluate \"0x\""},
        {"inf", "f.xml line 12: Can't evaluate \"inf\""},
        {"1e", "f.xml line 12: Can't evaluate \"1e\""},
        {"1 2", "f.xml line 12: Can't evaluate \"1 2\""},
        {"1e999", "f.xml line 12: Can't evaluate \"1e999\""},
        {"+(1,2),3", "f.xml line 12: Can't evaluate \"+(1,2),3\""},
    };
    Evaluator e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        try {
            e.evaluateDouble(c.expr, "f.xml", 12, false);
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const XmlError& err) {
            EXPECT_EQ("XML Error", err.kind);
            EXPECT_EQ(c.message, err.message);
        }
    }
}

TEST(Evaluator, LooksUpPrimaryBeforeSecondaryScope) {
    Evaluator e;
    e.setVariable("x", 1);
    e.secondary["x"] = 2;
    e.secondary["y"] = 5;
    EXPECT_EQ(1, e.evaluateDouble("x", "", -1, false));
    EXPECT_EQ(6, e.evaluateDouble("+(x, y)", "", -1, false));
    // Removing the primary x uncovers the secondary one with the value 2. Removing an unknown name
    // does nothing.
    e.removeVariable("x");
    e.removeVariable("missing");
    EXPECT_EQ(2, e.evaluateDouble("x", "", -1, false));
    // A variable may carry a name that is no number.
    e.setVariable("0X1F", 9);
    EXPECT_EQ(9, e.evaluateDouble("0X1F", "", -1, false));
}

// What follows the hash is evaluated and its value joined to the text before it, so Ch#+(1,2)
// reads Ch3. If a variable has the whole text as its name, as with Ch# and a#b#c, that one is
// found.
TEST(Evaluator, BuildsVariableNamesFromTheTextBehindTheHash) {
    Evaluator e;
    e.setVariable("Ch3", 5);
    e.setVariable("Ch2.5", 7);
    e.setVariable("Ch#", 8);
    // The number is put into the name with six significant digits, so 1000000 turns into 1e+06.
    e.setVariable("Ch1e+06", 9);
    e.setVariable("a#b#c", 10);
    EXPECT_EQ(5, e.evaluateDouble("Ch#3", "", -1, false));
    EXPECT_EQ(5, e.evaluateDouble("Ch#+(1,2)", "", -1, false));
    EXPECT_EQ(7, e.evaluateDouble("Ch#2.5", "", -1, false));
    EXPECT_EQ(8, e.evaluateDouble("Ch#", "", -1, false));
    EXPECT_EQ(9, e.evaluateDouble("Ch#1000000", "", -1, false));
    EXPECT_EQ(10, e.evaluateDouble("a#b#c", "", -1, false));
    EXPECT_EQ(6, e.evaluateDouble("+(Ch#3, 1)", "", -1, false));
    try {
        e.evaluateDouble("Ch#4", "s", 1, false);
        ADD_FAILURE() << "no error";
    } catch (const XmlError& err) {
        // The message quotes the text as written, not the name Ch4 built from it.
        EXPECT_EQ("s line 1: Can't evaluate \"Ch#4\"", err.message);
    }
}

// A process locale with a decimal comma must not change how numbers read or
// how variable names are built from them.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(Evaluator, ReadsAndNamesNumbersInTheClassicLocaleWhateverTheProcessLocale) {
    // global returns the locale that was set before, which is put back ahead of the checks. The
    // new locale takes over the CommaPoint object and deletes it.
    const std::locale before =
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    Evaluator e;
    e.setVariable("Ch2.5", 4);
    const double plain = e.evaluateDouble("2.5", "", -1, false);
    // 5 / 2 must give the name Ch2.5; with the process locale it would be Ch2,5 and not be found.
    const double named = e.evaluateDouble("Ch#/(5, 2)", "", -1, false);
    std::locale::global(before);
    EXPECT_DOUBLE_EQ(2.5, plain);
    EXPECT_EQ(4, named);
}

TEST(Evaluator, TakesUserOperationsAndReplacesBuiltIns) {
    Evaluator e;
    // The last two arguments are the least and the greatest parameter count. The function reads
    // a[0] and a[1] unchecked, so it relies on them.
    e.setFunction(
        "max", [](const std::vector<double>& a) { return a[0] > a[1] ? a[0] : a[1]; }, 2, 2);
    e.setFunction(
        "+", [](const std::vector<double>& a) { return a[0] - a[1]; }, 2, 2);
    EXPECT_EQ(4, e.evaluateDouble("max(4, 3)", "", -1, false));
    EXPECT_EQ(1, e.evaluateDouble("+(4, 3)", "", -1, false));
    // The replacement brings its own limits: the built-in sum takes three parameters, this one
    // doesn't.
    EXPECT_THROW(e.evaluateDouble("+(4, 3, 2)", "", -1, false), XmlError);
}

// The result is rounded before it becomes text, so -2.5 gives -3. An unknown variable and a wrong
// parameter count both return the expression unchanged.
TEST(Evaluator, TryToEvaluateFallsBackToTheExpression) {
    Evaluator e;
    EXPECT_EQ("-3", e.tryToEvaluate("-(0, 2.5)", "", -1));
    EXPECT_EQ("+(a,1)", e.tryToEvaluate("+(a,1)", "", -1));
    EXPECT_EQ("-(5)", e.tryToEvaluate("-(5)", "", -1));
}

TEST(Evaluator, VerboseOutputListsEveryPartInnermostFirst) {
    Evaluator e;
    e.setVariable("x", 2);
    testing::internal::CaptureStdout();
    e.evaluateDouble("*(x, +(1, 0.5))", "", -1, true);
    // Parameters are listed from left to right, each ahead of the operation that uses it. Blanks
    // around a part are dropped, those inside it stay.
    EXPECT_EQ(
        "Evaluated: x --> 2\n"
        "Evaluated: 1 --> 1\n"
        "Evaluated: 0.5 --> 0.5\n"
        "Evaluated: +(1, 0.5) --> 1.5\n"
        "Evaluated: *(x, +(1, 0.5)) --> 3\n",
        testing::internal::GetCapturedStdout());
}

TEST(Evaluator, DumpsBothScopesInNameOrder) {
    Evaluator e;
    // b is set before a, so the dump shows sorting by name and not the order of setting.
    e.setVariable("b", 1000000);
    e.setVariable("a", 0.5);
    e.secondary["z"] = -1;
    testing::internal::CaptureStdout();
    e.dumpEnvironment();
    EXPECT_EQ(
        "Evaluator Variable Dump\n"
        "Primary:   a = 0.5\n"
        "Primary:   b = 1e+06\n"
        "Secondary: z = -1\n",
        testing::internal::GetCapturedStdout());
}

// The nesting is limited, so 10000 levels end in an XmlError instead of using up the stack.
TEST(Evaluator, RefusesNestingDeepEnoughToExhaustTheStack) {
    Evaluator e;
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "!(";
    deep += "0";
    deep += std::string(10000, ')');
    EXPECT_THROW(e.evaluateDouble(deep, "", -1, false), XmlError);

    std::string fine = "0";
    // Each pass wraps one more sum around the text and adds 1, so 50 levels give 50 and must still
    // be accepted.
    for (int i = 0; i < 50; ++i) fine = "+(1, " + fine + ")";
    EXPECT_EQ(50, e.evaluateDouble(fine, "", -1, false));
}

}  // namespace
