/*
 * Checks the number, unit, scale and text helpers of base/algo.h, mostly by walking a table of
 * cases and comparing each row with the helper's result. SCOPED_TRACE names the row, so a failure
 * inside a loop can be told from its neighbours. Output variables start at values such as -99, -7
 * or '?', which shows whether a call wrote them or left them alone. Unit codes hold the unit
 * number above the low byte, and 128 plus a power of 1000 in the low byte.
 */
#include "base/algo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();
// The micro sign as one Latin-1 byte. The cast is needed where char is signed, as 0xB5 is beyond
// 127.
const char MICRO = static_cast<char>(0xB5);

TEST(AlgoRounding, HalvesGoAwayFromZero) {
    struct Case {
        double x;
        int expected;
    } cases[] = {{2.5, 3},
                 {-2.5, -3},
                 {-0.4, 0},
                 {0.4, 0},
                 {1.49, 1},
                 {-1.5, -2},
                 {0.0, 0},
                 {2147483646.5, 2147483647},
                 {-2147483647.5, -2147483647 - 1},
                 // In long double 0.49999999999999994 + 0.5 stays below 1.
                 {0.49999999999999994, 0}};
    // One table serves both the int and the long long form, so its results stay within int. The
    // two large rows round exactly onto the int limits; the lowest is written as -2147483647 - 1
    // because 2147483648 doesn't fit an int literal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.expected, algoNearest(c.x));
        EXPECT_EQ(c.expected, algoNearestLongLong(c.x));
    }
    // Results past 32 bits, for the wide form alone. A double holds 5000000000.5 exactly, so this
    // is a true half and not a value already rounded on input.
    EXPECT_EQ(5000000001LL, algoNearestLongLong(5000000000.5));
    EXPECT_EQ(-5000000001LL, algoNearestLongLong(-5000000000.5));
}

// Negative input gives 0 and not the wrapped value of -4. Large input differs by form: the 32-bit
// one keeps the low bits, so 5000000000 gives 705032704, while the 64-bit one stops at its
// maximum.
TEST(AlgoRounding, UnsignedFormsGiveZeroForNonPositiveValues) {
    EXPECT_EQ(0u, algoNearestU(-3.7));
    EXPECT_EQ(0u, algoNearestU(0.0));
    EXPECT_EQ(4u, algoNearestU(3.5));
    // Rounded in 64 bits, the low 32 bits kept.
    EXPECT_EQ(static_cast<unsigned>(5000000000ULL & 0xFFFFFFFFu), algoNearestU(5000000000.0));
    EXPECT_EQ(0ull, algoNearestLongLongU(-1.0));
    EXPECT_EQ(3ull, algoNearestLongLongU(2.5));
    // 2^63 is one more than the largest long long, so a detour through the signed type would lose
    // it. The next value, 2^64 - 2048, is the largest double below 2^64.
    EXPECT_EQ(1ull << 63, algoNearestLongLongU(9223372036854775808.0));
    EXPECT_EQ(18446744073709549568ull, algoNearestLongLongU(18446744073709549568.0));
}

// C++ leaves the conversion of NaN or an out-of-range double to an integer undefined, so the
// helpers have to test before they cast. Too large or too small gives the nearest limit, NaN gives
// 0.
TEST(AlgoRounding, OutOfRangeAndNaNAreClampedNotUndefined) {
    EXPECT_EQ(std::numeric_limits<int>::max(), algoNearest(1e12));
    EXPECT_EQ(std::numeric_limits<int>::min(), algoNearest(-1e12));
    EXPECT_EQ(std::numeric_limits<int>::max(), algoNearest(INF));
    EXPECT_EQ(0, algoNearest(QNAN));
    EXPECT_EQ(std::numeric_limits<long long>::max(), algoNearestLongLong(1e30));
    EXPECT_EQ(0ll, algoNearestLongLong(QNAN));
    EXPECT_EQ(std::numeric_limits<unsigned long long>::max(), algoNearestLongLongU(1e30));
    EXPECT_EQ(0ull, algoNearestLongLongU(QNAN));
    EXPECT_EQ(0u, algoNearestU(QNAN));
}

// Zero has no set bit and gives -1, which a caller using the result as an index or shift must
// allow for. 1500 lies between 1024 and 2048, hence 10.
TEST(AlgoLog, BinaryLogarithmIsTheHighestSetBit) {
    EXPECT_EQ(0, algoLogb(1));
    EXPECT_EQ(31, algoLogb(0x80000000u));
    EXPECT_EQ(-1, algoLogb(0));
    EXPECT_EQ(10, algoLogb(1500));
}

// Flooring shows below 1: the logarithm of 0.05 is about -1.3 and gives -2, where cutting off the
// fraction would give -1. Zero and negative values have no logarithm and give 0, the same as 1
// does.
TEST(AlgoLog, DecimalLogarithmIsFloored) {
    struct Case {
        double x;
        int expected;
    } cases[] = {{1000, 3}, {999.9, 2}, {0.05, -2},  {0, 0},       {-5, 0},
                 {1, 0},    {0.5, -1},  {0.001, -3}, {1e300, 300}, {5e-324, -324}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.expected, algoLogd(c.x));
    }
}

TEST(AlgoLog, DecimalLogarithmEndsForInfinityAndNaN) {
    // 308 is also the decimal exponent of the largest finite double. Negative infinity falls under
    // the rule for negative values and gives 0.
    EXPECT_EQ(308, algoLogd(INF));
    EXPECT_EQ(0, algoLogd(-INF));
    EXPECT_EQ(0, algoLogd(QNAN));
}

// 123.4 at 0.01 needs 3 digits before the point and 2 after it, so 5. A resolution of 0, or one of
// 1 and above such as 2, adds none, and its sign is ignored. Without a resolution, values below 1
// can give 0 or less: 0.05 gives -1.
TEST(AlgoDigits, CountsIntegerDigitsPlusResolutionDigits) {
    struct Case {
        double value, resolution;
        int expected;
    } cases[] = {
        {123.4, 0.01, 5}, {0, 0, 1},    {0.5, 0, 0}, {0.05, 0, -1}, {123.4, 0, 3},  {1, 0.1, 2},
        {1, 0.001, 4},    {1, 0.25, 2}, {5, 2, 1},   {5, -0.01, 3}, {-123.4, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.resolution);
        EXPECT_EQ(c.expected, algoDigits(c.value, c.resolution));
    }
}

// The first number stays positive and the second carries the sign, so -0.4 is 2 and -5. The
// tolerance decides how far the search goes: for pi, 22/7 is off by 0.0013, while 355/113 is off
// by under 3e-7 and meets 1e-6.
TEST(AlgoApproxByRatio, FindsSmallFractionsWithSignOnSecond) {
    struct Case {
        double a, tolerance;
        int first, second;
    } cases[] = {
        {2.5, 0.01, 5, 2}, {-0.4, 0.01, 2, -5}, {3, 0.01, 3, 1},
        {-2, 0.01, 2, -1}, {0.75, 0.001, 3, 4}, {3.14159265358979, 1e-6, 355, 113},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        int first = -99, second = -99;
        algoApproxByRatio(c.a, c.tolerance, &first, &second);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.second, second);
    }
}

// A caller that may pass 0 can't read the second number unless it has set it beforehand.
TEST(AlgoApproxByRatio, ZeroWritesOnlyTheFirstNumber) {
    int first = -99, second = -99;
    algoApproxByRatio(0, 0.01, &first, &second);
    EXPECT_EQ(0, first);
    EXPECT_EQ(-99, second);
}

TEST(AlgoApproxByRatio, EndsWithoutPositiveToleranceOrFiniteValue) {
    int first = -99, second = -99;
    algoApproxByRatio(2.5, 0, &first, &second);  // exact ratio exists
    EXPECT_EQ(5, first);
    EXPECT_EQ(2, second);
    // No error is below zero, so the search needs another way to end. To come within 1e-12 of the
    // root, the denominator must reach roughly 600000, so stopping early would fail here.
    algoApproxByRatio(std::sqrt(2.0), -1, &first, &second);  // never met: the best pair wins
    EXPECT_NEAR(std::sqrt(2.0), static_cast<double>(first) / second, 1e-12);
    // Infinity is recognised by a first number of 0; the second isn't checked.
    algoApproxByRatio(INF, 0.01, &first, &second);
    EXPECT_EQ(0, first);
    algoApproxByRatio(1e20, 0.01, &first, &second);  // beyond int32: the nearest it can say
    EXPECT_EQ(std::numeric_limits<int>::max(), first);
    EXPECT_EQ(1, second);
}

// The micro sign and 'u' are the same prefix, and both print as the two-byte UTF-8 sign. 'X' and
// the space share factor 1 and print nothing. A letter that is no prefix gives factor 0 and "?",
// so a caller has to check before dividing by the factor; case counts, as 'k' is a prefix and 'K'
// is not.
TEST(AlgoPrefix, FactorsAndPrintableTexts) {
    struct Case {
        char letter;
        double factor;
        const char* text;
    } cases[] = {
        {'Y', 1e24, "Y"},
        {'Z', 1e21, "Z"},
        {'E', 1e18, "E"},
        {'P', 1e15, "P"},
        {'T', 1e12, "T"},
        {'G', 1e9, "G"},
        {'M', 1e6, "M"},
        {'k', 1e3, "k"},
        {' ', 1, ""},
        {'X', 1, ""},
        {'m', 1e-3, "m"},
        {MICRO, 1e-6, "\xC2\xB5"},
        {'u', 1e-6, "\xC2\xB5"},
        {'n', 1e-9, "n"},
        {'p', 1e-12, "p"},
        {'f', 1e-15, "f"},
        {'a', 1e-18, "a"},
        {'z', 1e-21, "z"},
        {'y', 1e-24, "y"},
        {'q', 0, "?"},
        {'K', 0, "?"},
        {'\0', 0, "?"},
    };
    for (const auto& c : cases) {
        // Printed as a number because the table holds '\0' and a lone 0xB5 byte, which don't show
        // as text.
        SCOPED_TRACE(testing::Message() << "letter " << static_cast<int>(c.letter));
        EXPECT_DOUBLE_EQ(c.factor, algoGetPrefixFactor(c.letter));
        EXPECT_STREQ(c.text, algoGetPrintablePrefixL1(c.letter));
    }
}

TEST(AlgoPrefix, MagnitudeGivesTheFirstRowOfThatPower) {
    EXPECT_EQ('Y', algoGetPrefixFromMagnitude(24));
    EXPECT_EQ(' ', algoGetPrefixFromMagnitude(0));     // never 'X'
    EXPECT_EQ(MICRO, algoGetPrefixFromMagnitude(-6));  // never 'u'
    EXPECT_EQ('y', algoGetPrefixFromMagnitude(-24));
    // The character 0 means that no prefix fits: 1 is no multiple of three, and 27 lies beyond
    // 'Y'.
    EXPECT_EQ(0, algoGetPrefixFromMagnitude(1));
    EXPECT_EQ(0, algoGetPrefixFromMagnitude(27));
}

// The value is changed in place, the new prefix is returned, and the factor is what the value was
// multiplied by. 1234567 with 'k' is 1.234567e9, so it becomes 1.234567 with 'G' and factor 1e-6.
// The digits decide what counts as 1: at 3 digits 0.9996 would show as 1.00 and stays, while
// 0.9994 becomes 999.4 with 'm'.
TEST(AlgoNormalize, ScalesIntoOneToThousand) {
    struct Case {
        double value;
        char prefix;
        int digits;
        double expected;
        char letter;
        double factor;
    } cases[] = {
        {0.005, ' ', 3, 5, 'm', 1000},
        {1234567, 'k', 3, 1.234567, 'G', 1e-6},
        {5, 'X', 3, 5, 'X', 1},
        {5e-27, 'y', 3, 5e-27, 'y', 1},  // nothing below 'y'
        {2e-6, ' ', 3, 2, MICRO, 1e6},
        {0.9996, ' ', 3, 0.9996, ' ', 1},  // within the rounding tolerance of 1
        {0.9994, ' ', 3, 999.4, 'm', 1000},
        {-4500, ' ', 3, -4.5, 'k', 1e-3},
        {3, 'u', 3, 3, MICRO, 1},  // 'u' comes back as the micro sign
        {5e30, 'Y', 3, 5e30, 'Y', 1},
        {1e-31, 'k', 3, 0, ' ', 1},
        {7, 'q', 3, 7, 'q', 1},  // no prefix: untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " '" << c.prefix << "'");
        double v = c.value;
        double f = -1;
        EXPECT_EQ(c.letter, algoNormalize(&v, c.prefix, &f, c.digits));
        EXPECT_DOUBLE_EQ(c.expected, v);
        EXPECT_DOUBLE_EQ(c.factor, f);
    }
}

TEST(AlgoNormalize, EveryPowerOfThousandGivesItsOwnPrefix) {
    // How the displays name the unit factor of their axes.
    const char letters[] = {'y', 'z', 'a', 'f', 'p', 'n', MICRO, 'm', ' ',
                            'k', 'M', 'G', 'T', 'P', 'E', 'Z',   'Y'};
    // k + 8 turns the powers -8 to 8 into indexes 0 to 16, with the space for 1000^0 in the
    // middle.
    for (int k = -8; k <= 8; ++k) {
        SCOPED_TRACE(k);
        double v = std::pow(1000.0, k);
        EXPECT_EQ(letters[k + 8], algoNormalize(&v, ' ', nullptr, 100));
        EXPECT_DOUBLE_EQ(1.0, v);
    }
}

// Dividing infinity by 1000 leaves it infinite, so it stops only at the largest prefix, whatever
// prefix it began with. NaN keeps the prefix it came with.
TEST(AlgoNormalize, NaNAndInfinityEnd) {
    double v = QNAN;
    EXPECT_EQ(' ', algoNormalize(&v, ' ', nullptr, 3));
    v = INF;
    EXPECT_EQ('Y', algoNormalize(&v, ' ', nullptr, 3));
    v = -INF;
    EXPECT_EQ('Y', algoNormalize(&v, 'm', nullptr, 3));
}

// 5 with 'k' is 5000, which is 5e6 with 'm'. If either prefix is 'X' or unknown, the value stays
// and the old prefix comes back, so the returned letter, not the requested one, is the one that
// fits the value.
TEST(AlgoNormalize, FixedRescalesBetweenScalablePrefixesOnly) {
    double v = 5;
    EXPECT_EQ('m', algoNormalizeFixed(&v, 'k', 'm'));
    EXPECT_DOUBLE_EQ(5e6, v);
    v = 5;
    EXPECT_EQ(MICRO, algoNormalizeFixed(&v, 'u', MICRO));
    EXPECT_DOUBLE_EQ(5, v);
    v = 5;
    EXPECT_EQ('X', algoNormalizeFixed(&v, 'X', 'k'));
    EXPECT_DOUBLE_EQ(5, v);
    EXPECT_EQ('k', algoNormalizeFixed(&v, 'k', 'q'));
    EXPECT_DOUBLE_EQ(5, v);
}

TEST(AlgoUnits, ParseUnitNamesExactly) {
    // The order matters: a name's place plus one is its unit number, so "m" gives 0x180 and "c/s"
    // 0x1180. The C of the degree unit is written \x43 because a plain C after \xB0 would be read
    // as another hex digit.
    const char* names[] = {"m",   "V",     "Hz",   "s",     "A",   "W",     "T", "K",
                           "deg", "[cos]", "[dB]", "[LSB]", "m/s", "steps", "%", "\xC2\xB0\x43",
                           "c/s"};
    for (int unit = 1; unit <= 17; ++unit) {
        SCOPED_TRACE(names[unit - 1]);
        EXPECT_EQ(unit << 8 | 128, algoParseUnit(names[unit - 1]));
    }
    // Names match by exact case. What isn't known, a null pointer included, gives 128: unit 0 with
    // a power of 0.
    EXPECT_EQ(128, algoParseUnit("hz"));
    EXPECT_EQ(128, algoParseUnit(""));
    EXPECT_EQ(128, algoParseUnit("-"));
    EXPECT_EQ(128, algoParseUnit(nullptr));
}

// Four legacy numbers in a row share a unit, and each next one lowers the power of 1000 by one: 9,
// 10 and 11 give 0x381, 0x380 and 0x37F. 44 is the last known number; higher and negative ones
// give 128, as an unknown name does.
TEST(AlgoUnits, LegacyNumbersMapInFours) {
    struct Case {
        int legacy, code;
    } cases[] = {{0, 0x17F},  {1, 0x17E},  {3, 0x17C},  {9, 0x381},  {10, 0x380},
                 {11, 0x37F}, {13, 0x47F}, {22, 0x97E}, {32, 0x680}, {43, 0x87D},
                 {44, 0xC80}, {45, 128},   {-1, 128},   {1000, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legacy);
        EXPECT_EQ(c.code, algoConvertLegacyUnit(c.legacy));
    }
}

// The unit number alone doesn't change with the prefix in the low byte, so 0x17E is looked up as
// m. Either output may be null, and an unknown unit sets both ends to 0.
TEST(AlgoUnits, UnitRangeComesFromTheUnitRow) {
    int lower = -99, upper = -99;
    algoGetUnitRange(0x17E, &lower, &upper);  // µm: the row of m
    EXPECT_EQ(-1, lower);
    EXPECT_EQ(4, upper);
    algoGetUnitRange(0x382, &lower, &upper);
    EXPECT_EQ(2, lower);
    EXPECT_EQ(4, upper);
    algoGetUnitRange(0x880, &lower, nullptr);
    EXPECT_EQ(0, lower);
    algoGetUnitRange(0x1280, &lower, &upper);  // unknown unit
    EXPECT_EQ(0, lower);
    EXPECT_EQ(0, upper);
    algoGetUnitRange(0x780, nullptr, &upper);
    EXPECT_EQ(3, upper);
}

// 0x37F splits into unit 3, "Hz", and 127 - 128 = -1, so 'm' and 0.001. The letter doesn't always
// tell the factor: [cos] gives 'X' even when its factor is 1000. 0x389 asks for 1000^9, past 'Y',
// and gets '\0' and factor 0, while an unknown unit gets an empty name and factor 1.
TEST(AlgoUnits, BaseUnitSplitsNamePrefixAndFactor) {
    struct Case {
        int code;
        const char* name;
        char prefix;
        double factor;
    } cases[] = {
        {0x37F, "Hz", 'm', 0.001},  {0xA81, "[cos]", 'X', 1000}, {0x180, "m", ' ', 1},
        {0x17E, "m", MICRO, 1e-6},  {0x47B, "s", 'f', 1e-15},    {0x388, "Hz", 'Y', 1e24},
        {0x978, "deg", 'y', 1e-24}, {0x80, "", 'X', 1},          {0x1080, "\xC2\xB0\x43", 'X', 1},
        {0x1181, "c/s", 'k', 1000}, {0x1280, "", 'X', 1},        {0x389, "Hz", '\0', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        char prefix = '?';
        double factor = -1;
        EXPECT_STREQ(c.name, algoGetBaseUnit(c.code, &prefix, &factor));
        EXPECT_EQ(c.prefix, prefix);
        EXPECT_DOUBLE_EQ(c.factor, factor);
    }
    EXPECT_STREQ("V", algoGetBaseUnit(0x280, nullptr, nullptr));
}

// The value moves by thousands until its size is above 1e6 and at most 1e9: 1e9 stays, but 1e6
// goes on to 1e9. 12 takes two steps to 1.2e7, so the factor is 1e6 and the code drops from 0x380
// to 0x37E. With reverse set the value moves the same way but the code goes up, to 0x382.
TEST(AlgoUnits, RescaleStepsIntoMillionToBillion) {
    struct Case {
        double value;
        int code;
        bool reverse;
        double expected;
        int expectedCode;
        double factor;
    } cases[] = {
        {5e10, 0x380, false, 5e7, 0x381, 0.001}, {12, 0x380, false, 1.2e7, 0x37E, 1e6},
        {12, 0x380, true, 1.2e7, 0x382, 1e6},    {-3e12, 0x280, false, -3e6, 0x282, 1e-6},
        {1e9, 0x480, false, 1e9, 0x480, 1},      {1e6, 0x480, false, 1e9, 0x47F, 1000},
        {0, 0x480, false, 0, 0x480, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        double v = c.value;
        int code = c.code;
        EXPECT_DOUBLE_EQ(c.factor, static_cast<double>(algoRescaleUnit(&v, &code, c.reverse)));
        EXPECT_DOUBLE_EQ(c.expected, v);
        EXPECT_EQ(c.expectedCode, code);
    }
}

TEST(AlgoUnits, RescaleEndsForNaNInfinityAndExtremes) {
    // No number of steps brings these into the range, so they must be left with factor 1 and their
    // code unchanged.
    for (double x : {QNAN, INF, -INF}) {
        SCOPED_TRACE(x);
        double v = x;
        int code = 0x380;
        EXPECT_DOUBLE_EQ(1.0, static_cast<double>(algoRescaleUnit(&v, &code, false)));
        EXPECT_EQ(0x380, code);
    }
    // The extremes of double need 100 steps down and 110 steps up, so a small cap on the number of
    // steps would leave them outside the range.
    for (double x : {1.7e308, 5e-324}) {
        SCOPED_TRACE(x);
        double v = x;
        int code = 0x380;
        algoRescaleUnit(&v, &code, false);
        EXPECT_GT(std::fabs(v), 1e6);
        EXPECT_LE(std::fabs(v), 1e9);
    }
}

// The value is passed by copy and comes back as a rounded integer, so only the code is updated in
// place. 123456789.4 already lies in the range and is just rounded.
TEST(AlgoUnits, RescaleIntRoundsTheSteppedCopy) {
    int code = 0x380;
    EXPECT_EQ(12000000, algoRescaleUnitInt(12, &code, false));
    EXPECT_EQ(0x37E, code);
    code = 0x380;
    EXPECT_EQ(0, algoRescaleUnitInt(0, &code, false));
    EXPECT_EQ(0x380, code);
    code = 0x380;
    EXPECT_EQ(123456789, algoRescaleUnitInt(123456789.4, &code, false));
    EXPECT_EQ(0x380, code);
}

// In these rows the first tick is a whole multiple of the step and can lie outside the range: -8
// for -7.5 to -2.5, and 12 for 10 down to 0. The step stays positive for a reversed range, and a
// count of 0 still gives a usable one. The factor is the largest power of 1000 not above the
// larger end: 1000 for 2500, 0.001 for 0.5.
TEST(AlgoScale, TicksForTypicalRanges) {
    struct Case {
        double start, end;
        int count;
        double first, step, factor;
    } cases[] = {
        {0, 10, 5, 4, 4, 1},
        {0, 1, 10, 0.2, 0.2, 1},
        {-1, 1, 4, -1, 1, 1},
        {0, 2500, 5, 1000, 1000, 1000},
        {0, 0.5, 5, 0.1, 0.1, 0.001},
        {10, 0, 5, 12, 4, 1},
        {3, 7, 0, 5, 5, 1},
        {-7.5, -2.5, 5, -8, 1, 1},
        // Decimal boundaries are judged on the doubles: 0..1e-6 scales like 0..1.
        {0, 1e-6, 10, 2e-7, 2e-7, 1e-6},
        {0, 1e-6, 5, 4e-7, 4e-7, 1e-6},
        {0, 1000, 5, 400, 400, 1000},
        {0, 0.001, 5, 4e-4, 4e-4, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " n=" << c.count);
        double first = -99, step = -99, factor = -99;
        algoCalcScaleTics(c.start, c.end, c.count, &first, &step, &factor);
        EXPECT_DOUBLE_EQ(c.step, step);
        EXPECT_DOUBLE_EQ(c.first, first);
        EXPECT_DOUBLE_EQ(c.factor, factor);
    }
}

TEST(AlgoScale, FactorIsLeftAloneForAZeroRangeAndMayBeNull) {
    double first, step, factor = -99;
    algoCalcScaleTics(0, 0, 5, &first, &step, &factor);
    // A range of 0 to 0 has no size to take a factor from, so the caller's value survives and has
    // to be set before the call.
    EXPECT_EQ(-99, factor);
    algoCalcScaleTics(0, 10, 5, &first, &step, nullptr);
    EXPECT_DOUBLE_EQ(4, step);
}

// The step must not be 0, or a loop adding it would never move. In both cases the first tick lies
// past the end, 0.4 after 0 and 6 after 5, so such a loop draws nothing.
TEST(AlgoScale, ZeroSpanGetsADefaultStep) {
    double first, step;
    algoCalcScaleTics(0, 0, 5, &first, &step, nullptr);
    EXPECT_DOUBLE_EQ(0.4, step);
    EXPECT_DOUBLE_EQ(0.4, first);
    algoCalcScaleTics(5, 5, 5, &first, &step, nullptr);
    EXPECT_DOUBLE_EQ(1, step);
    EXPECT_DOUBLE_EQ(6, first);
}

TEST(AlgoScale, NonFiniteRangeGivesTicksOnWhichEveryLoopEnds) {
    const double bad[][2] = {{0, INF}, {-INF, 0}, {QNAN, 1}, {0, QNAN}, {-1.7e308, 1.7e308}};
    for (const auto& r : bad) {
        SCOPED_TRACE(testing::Message() << r[0] << ".." << r[1]);
        double first = 0, step = 0, factor = -99;
        algoCalcScaleTics(r[0], r[1], 5, &first, &step, &factor);
        int ticks = 0;
        // This is the loop of a caller that draws ticks; the limit of 100 only keeps a failing
        // case from running forever. With an infinite end, each first value but NaN would pass the
        // comparison, so no ticks means that first is NaN. The last row has finite ends, but their
        // difference overflows to infinity.
        for (double t = first; t <= r[1] && ticks < 100; t += step) ++ticks;
        EXPECT_EQ(0, ticks);
        if (std::isinf(r[0]) || std::isinf(r[1])) {
            EXPECT_EQ(-99, factor);
        }
    }
}

// The spacing is the length's share of the tick value: 100 long with full scale 10 gives 2 at 100
// * 2 / 10 = 20. It's a whole number, so full scale 7 gives 14 for 14.29. An unknown prefix
// becomes a space, and 'u' becomes the micro sign.
TEST(AlgoScale, GaugeTicks) {
    struct Case {
        int length, fullScale;
        char prefix;
        int spacing, value;
        char tickPrefix;
    } cases[] = {
        {100, 10, ' ', 20, 2, ' '},
        {200, 5, 'k', 40, 1, 'k'},
        {100, 50, 'm', 20, 10, 'm'},
        {300, 3, ' ', 100, 1, ' '},
        {100, 7, 'M', 14, 1, 'M'},
        {100, 100, ' ', 20, 20, ' '},
        {100, 10, 'q', 20, 2, ' '},
        // A thousand of any prefix is a decade: the tick does not depend on the prefix.
        {100, 1000, 'n', 20, 200, 'n'},
        {100, 1000, 'u', 20, 200, '\xB5'},
        {100, 1000, 'p', 20, 200, 'p'},
        {100, 1000, 'm', 20, 200, 'm'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.fullScale << c.prefix);
        int spacing = -1, value = -1;
        char tickPrefix = '?';
        algoCalcGaugeDisplay(c.length, c.fullScale, c.prefix, &spacing, &value, &tickPrefix);
        EXPECT_EQ(c.spacing, spacing);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.tickPrefix, tickPrefix);
    }
}

// The result starts two characters after the colon and leaves off the last two, which are " $" in
// a full header. "a: bcd" therefore keeps just "b", and anything shorter gives an empty string.
TEST(AlgoText, CvsHeaderKeepsTheValuePart) {
    EXPECT_EQ("1.23", algoExtractCvsHeader("$Revision: 1.23 $"));
    EXPECT_EQ("", algoExtractCvsHeader("abc"));
    EXPECT_EQ("", algoExtractCvsHeader("abc:"));
    EXPECT_EQ("", algoExtractCvsHeader("abc:x"));
    EXPECT_EQ("", algoExtractCvsHeader("a: bc"));
    EXPECT_EQ("b", algoExtractCvsHeader("a: bcd"));
    EXPECT_EQ("", algoExtractCvsHeader(nullptr));
}

// Parts count from the right with weights 1, 10000, 100000 and 1000000, and the text before the
// first dot is ignored: "1.2.3" is 2 * 10000 + 3. Without a dot the result is 0.
TEST(AlgoText, BuildNumberAddsDotPartsByPlace) {
    EXPECT_EQ(20003, algoCalcBuildNumber("1.2.3"));
    EXPECT_EQ(7, algoCalcBuildNumber("9.7"));
    EXPECT_EQ(0, algoCalcBuildNumber("42"));
    EXPECT_EQ(1000000 * 4 + 100000 * 3 + 10000 * 2 + 1, algoCalcBuildNumber("v.4.3.2.1"));
    EXPECT_EQ(0, algoCalcBuildNumber(nullptr));
}

// The result counts conversions as sscanf does, and without one the output keeps its -7. Digits
// are read up to the first that isn't binary, so "0b12" gives 1. Of 34 ones the low 32 bits
// remain, which is -1 as an int.
TEST(AlgoText, ScanBinary) {
    struct Case {
        const char* text;
        const char* format;
        int result, value;
    } cases[] = {
        {" 0b1011", " 0b%b", 1, 11},
        {"0b0", " 0b%b", 1, 0},
        {"0b12", " 0b%b", 1, 1},  // the longest binary prefix
        {"0b2", " 0b%b", 0, -7},
        {"0x1011", " 0b%b", 0, -7},
        {"", " 0b%b", 0, -7},
        {"101 tail", "%b tail", 1, 5},
        {"1111111111111111111111111111111111", "%b", 1, -1},  // kept to 32 bits
        {"110", "%s", 1, 6},  // a format without %b reads into the same buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" with \"" << c.format << '"');
        int v = -7;
        EXPECT_EQ(c.result, algoScanBinary(c.text, c.format, &v));
        EXPECT_EQ(c.value, v);
    }
}

// A plain %s sets no length limit of its own, so the text is far longer than a number needs. It is
// still read as binary, and its low 32 ones give -1.
TEST(AlgoText, ScanBinaryWithoutBinaryFormatCannotOverrun) {
    std::string longText(5000, '1');
    int v = 0;
    EXPECT_EQ(1, algoScanBinary(longText.c_str(), "%s", &v));
    EXPECT_EQ(-1, v);
}

// The number's range picks the layout. Up to 1201999 decimal digits are split, so 1001000 reads 10
// 01 000; one more is invalid and shown in hex. 0xD12345 has its hex digits split instead. In the
// letter layout bits 16 to 23 are the character: 0x12345678 has 0x34, which is '4', then 1 << 4 |
// 5 = 21 and 2 << 12 | 0x678 = 9848.
TEST(AlgoText, SerialNumberLayouts) {
    struct Case {
        unsigned serial;
        const char* text;
    } cases[] = {
        {3, "RAXI 1201 0003"},
        {8, "RAXI 1201 0008"},
        {9, "inv. (9)"},
        {1001000, "10 01 000"},
        {1201999, "12 01 999"},
        {1202000, "inv. (125750)"},
        {0xD12345, "0D 12 345"},
        {0xFFFFFF, "0F FF FFF"},
        {0xFFFFFFFF, "empty"},
        {0, "inv. (0)"},
        {0x423305, "B 03 0773"},
        {0x5AFFFF, "Z 15 4095"},
        {0x12345678, "4 21 9848"},
        {0x00410000, "A 00 0000"},
        // Top two bits: letters from bits 19..23 and 14..18, six digits from
        // bits 24..29 and 0..13.
        {0xC0000000u | (2u << 19) | (3u << 14) | 1234u, "CD 00 1234"},
        {0xC0000000u | (0x3Fu << 24) | 0x3FFFu, "inv. (FF003FFF)"},  // n > 999999
        {0x00FA0000u - 1, "0F 9F FFF"},
        {0x00400000u, "inv. (400000)"},
        {0x20001000u, "inv. (20001000)"},  // fields fit, but the character 0 leaves no text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.serial);
        EXPECT_EQ(std::string(c.text), algoRenderSerial(c.serial));
    }
}

// Here the first field is 0xA0 = 160, above 99, and in the next case the second is 3 << 12 =
// 12288, above 9999.
TEST(AlgoText, SerialLetterLayoutRejectsLargeFields) {
    // d = (bits 28..31 << 4) | bits 12..15 must be at most 99.
    EXPECT_EQ("inv. (A0410000)", algoRenderSerial(0xA0410000u));
    // n = (bits 24..27 << 12) | bits 0..11 must be at most 9999.
    EXPECT_EQ("inv. (3410000)", algoRenderSerial(0x03410000u));
    // The largest number that still fits: 2 << 12 | 0x70F = 9999.
    EXPECT_EQ("A 00 9999", algoRenderSerial(0x0241070Fu));
}

}  // namespace
