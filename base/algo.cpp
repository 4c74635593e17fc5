#include "base/algo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct PrefixRow {
    unsigned char letter;
    const char* text;  // UTF-8
    int power;
    long double factor;
    bool scalable;
};

// Lookups by letter take the first matching row, lookups by power the first row
// with that power: power 0 gives ' ' (never 'X'), power -6 the Latin-1 micro
// sign (never 'u'). The last row stands for every letter that is no prefix.
const PrefixRow PREFIXES[] = {
    {'Y', "Y", 24, 1e24L, true},        {'Z', "Z", 21, 1e21L, true},
    {'E', "E", 18, 1e18L, true},        {'P', "P", 15, 1e15L, true},
    {'T', "T", 12, 1e12L, true},        {'G', "G", 9, 1e9L, true},
    {'M', "M", 6, 1e6L, true},          {'k', "k", 3, 1e3L, true},
    {' ', "", 0, 1.0L, true},           {'X', "", 0, 1.0L, false},
    {'m', "m", -3, 1e-3L, true},        {0xB5, "\xC2\xB5", -6, 1e-6L, true},
    {'u', "\xC2\xB5", -6, 1e-6L, true}, {'n', "n", -9, 1e-9L, true},
    {'p', "p", -12, 1e-12L, true},      {'f', "f", -15, 1e-15L, true},
    {'a', "a", -18, 1e-18L, true},      {'z', "z", -21, 1e-21L, true},
    {'y', "y", -24, 1e-24L, true},      {0, "?", 0, 0.0L, false},
};
constexpr int PREFIX_ROWS = sizeof PREFIXES / sizeof PREFIXES[0];

const PrefixRow* prefixByLetter(char letter) {
    const auto c = static_cast<unsigned char>(letter);
    for (int i = 0; i < PREFIX_ROWS - 1; ++i)
        if (PREFIXES[i].letter == c) return &PREFIXES[i];
    return &PREFIXES[PREFIX_ROWS - 1];
}

const PrefixRow* prefixByPower(int power) {
    for (int i = 0; i < PREFIX_ROWS - 1; ++i)
        if (PREFIXES[i].power == power) return &PREFIXES[i];
    return nullptr;
}

struct UnitRow {
    int code;  // the unit without prefix: unit << 8 | 128
    int scalable;
    const char* name;
    int lower;
    int upper;
};

const UnitRow UNITS[] = {
    {0x180, 1, "m", -1, 4},   {0x280, 1, "V", 0, 4},
    {0x380, 1, "Hz", 2, 4},   {0x480, 1, "s", 0, 4},
    {0x580, 1, "A", 0, 4},    {0x680, 1, "W", 0, 4},
    {0x780, 1, "T", -1, 3},   {0x880, 1, "K", 0, 2},
    {0x980, 1, "deg", 0, 2},  {0xA80, 0, "[cos]", 0, 1},
    {0xB80, 0, "[dB]", 0, 1}, {0xC80, 0, "[LSB]", 0, 1},
    {0xD80, 1, "m/s", 0, 4},  {0xE80, 1, "steps", 0, 4},
    {0xF80, 0, "%", 0, 1},    {0x1080, 0, "\xC2\xB0\x43", 0, 1},
    {0x1180, 1, "c/s", 2, 4}, {0x80, 0, "", 0, 0},
};
constexpr int UNIT_ROWS = sizeof UNITS / sizeof UNITS[0];
constexpr int NO_UNIT = 0x80;

const UnitRow* unitByCode(int code) {
    const int base = (code & ~0xFF) | 0x80;
    for (int i = 0; i < UNIT_ROWS - 1; ++i)
        if (UNITS[i].code == base) return &UNITS[i];
    return &UNITS[UNIT_ROWS - 1];
}

// Legacy unit numbers come in fours: the unit and three prefix groups below it.
const int LEGACY_CODES[] = {0x17F, 0x280, 0x382, 0x480, 0x580, 0x980,
                            0xA80, 0xB80, 0x680, 0x780, 0x880, 0xC80};
constexpr unsigned LEGACY_LAST = 44;

// floor(log10 x) by repeated division or multiplication, so that a decimal
// boundary is judged on the value itself. Ends for every input: 0 for x <= 0
// and NaN, and the largest double's decade for infinity.
int logd(long double x) {
    if (!(x > 0)) return 0;
    if (std::isinf(x)) return std::numeric_limits<double>::max_exponent10;
    int n = 0;
    if (x >= 1) {
        while (x >= 1) {
            x /= 10;
            ++n;
        }
        return n - 1;
    }
    while (x < 1) {
        x *= 10;
        --n;
    }
    return n;
}

long long nearestLL(long double v) {
    v = v > 0 ? v + 0.5L : v - 0.5L;
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0L) return std::numeric_limits<long long>::max();
    if (v <= -9223372036854775809.0L) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// 10^n as the double that stands for it (correctly rounded), n in -323..308.
constexpr int DECADE_MIN = -323;
constexpr int DECADE_MAX = std::numeric_limits<double>::max_exponent10;
double decade(int n) {
    static const std::vector<double> table = [] {
        std::vector<double> t;
        for (int k = DECADE_MIN; k <= DECADE_MAX; ++k) {
            char text[16];
            std::snprintf(text, sizeof text, "1e%d", k);
            t.push_back(std::strtod(text, nullptr));
        }
        return t;
    }();
    if (n < DECADE_MIN) n = DECADE_MIN;
    if (n > DECADE_MAX) n = DECADE_MAX;
    return table[static_cast<size_t>(n - DECADE_MIN)];
}

// The largest power of ten, as a double, that is not above x (x > 0). Judged on
// the doubles the callers hold, so that a range of 1e-6 has the decade 1e-6 and
// not 1e-7 (the double 1e-6 lies a little below the real number).
long double decadeNotAbove(long double x) {
    int n = logd(x);
    while (n < DECADE_MAX && decade(n + 1) <= x) ++n;
    while (n > DECADE_MIN && decade(n) > x) --n;
    return decade(n);
}

}  // namespace

int algoNearest(double x) {
    long double v = x > 0 ? x + 0.5L : x - 0.5L;
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0L) return std::numeric_limits<int>::max();
    if (v <= -2147483649.0L) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

unsigned algoNearestU(double x) {
    if (!(x > 0)) return 0;
    long double v = x + 0.5L;
    if (v >= 18446744073709551616.0L) return 0xFFFFFFFFu;
    return static_cast<unsigned>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
}

long long algoNearestLongLong(double x) {
    return nearestLL(x);
}

unsigned long long algoNearestLongLongU(double x) {
    if (!(x > 0)) return 0;
    long double v = x + 0.5L;
    const long double two63 = 9223372036854775808.0L;
    if (v >= 2 * two63) return std::numeric_limits<unsigned long long>::max();
    if (v >= two63)
        return static_cast<unsigned long long>(static_cast<long long>(v - two63)) + (1ull << 63);
    return static_cast<unsigned long long>(static_cast<long long>(v));
}

int algoLogb(unsigned value) {
    return value == 0 ? -1 : 31 - __builtin_clz(value);
}

int algoLogd(double x) {
    return logd(x);
}

int algoDigits(double value, double resolution) {
    const long double v = std::fabs(static_cast<long double>(value));
    int n = v != 0 ? logd(v) + 1 : 1;
    if (resolution != 0 && std::fabs(resolution) < 1) {
        // In long double 1/0.1 lies just below 10, so 0.1 adds one digit.
        const long double r = 1.0L / std::fabs(static_cast<long double>(resolution));
        n += logd(std::trunc(r)) + 1;
    }
    return n;
}

void algoApproxByRatio(double a, double tolerance, int* first, int* second) {
    if (a == 0 || !std::isfinite(a)) {
        *first = 0;
        return;
    }
    const long double m = std::fabs(static_cast<long double>(a));
    const long double d = m >= 1 ? m : 1.0L / m;
    const long double tol = tolerance > 0 ? static_cast<long double>(tolerance) : 0.0L;
    const long long intMax = std::numeric_limits<int>::max();
    // The search stays within int32 and within a bounded number of steps; when
    // the tolerance is never met (or is not positive) the closest pair wins.
    constexpr long long MAX_STEPS = 1LL << 22;
    long long f = nearestLL(d);
    long long bestF = f < intMax ? f : intMax;
    long long bestE = nearestLL(bestF / d);
    if (bestE < 1) bestE = 1;
    long double bestErr = std::numeric_limits<long double>::infinity();
    for (long long steps = 0; f <= intMax && steps < MAX_STEPS; ++f, ++steps) {
        long long e = nearestLL(f / d);
        if (e < 1) e = 1;
        const long double err = std::fabs(static_cast<long double>(f) / e / d - 1);
        if (err < bestErr) {
            bestErr = err;
            bestF = f;
            bestE = e;
        }
        if (err < tol || err == 0) break;
    }
    const int sign = a < 0 ? -1 : 1;
    if (m >= 1) {
        *first = static_cast<int>(bestF);
        *second = sign * static_cast<int>(bestE);
    } else {
        *first = static_cast<int>(bestE);
        *second = sign * static_cast<int>(bestF);
    }
}

char algoGetPrefixFromMagnitude(int power) {
    const PrefixRow* row = prefixByPower(power);
    return row ? static_cast<char>(row->letter) : 0;
}

double algoGetPrefixFactor(char prefix) {
    return static_cast<double>(prefixByLetter(prefix)->factor);
}

const char* algoGetPrintablePrefixL1(char prefix) {
    return prefixByLetter(prefix)->text;
}

char algoNormalize(double* value, char prefix, double* factor, int digits) {
    if (factor) *factor = 1;
    if (std::fabs(*value) < 1e-30) {
        *value = 0;
        return ' ';
    }
    const PrefixRow* row = prefixByLetter(prefix);
    if (!row->scalable) return prefix;
    int p = row->power;
    const long double h = 0.5L * std::pow(10.0L, -static_cast<long double>(digits));
    // The value goes back to double after every step: kept in long double, an
    // exact power of 1000 such as 1e-6 would end as 999.99... one prefix too far.
    double v = *value;
    long double f = 1;
    while (std::fabs(v) < 1 - h && prefixByPower(p - 3)) {
        v = static_cast<double>(v * 1000.0L);
        p -= 3;
        f *= 1000;
    }
    while (std::fabs(v) >= 1000 && prefixByPower(p + 3)) {
        v = static_cast<double>(v / 1000.0L);
        p += 3;
        f /= 1000;
    }
    *value = v;
    if (factor) *factor = static_cast<double>(f);
    return static_cast<char>(prefixByPower(p)->letter);
}

char algoNormalizeFixed(double* value, char from, char to) {
    const PrefixRow* a = prefixByLetter(from);
    const PrefixRow* b = prefixByLetter(to);
    if (!a->scalable || !b->scalable) return from;
    *value = static_cast<double>(*value * a->factor / b->factor);
    return to;
}

int algoParseUnit(const char* name) {
    if (!name) return NO_UNIT;
    for (int i = 0; i < UNIT_ROWS - 1; ++i)
        if (std::strcmp(UNITS[i].name, name) == 0) return UNITS[i].code;
    return NO_UNIT;
}

int algoConvertLegacyUnit(int legacy) {
    const auto n = static_cast<unsigned>(legacy);
    if (n > LEGACY_LAST) return NO_UNIT;
    return LEGACY_CODES[n / 4] - static_cast<int>(n % 4);
}

void algoGetUnitRange(int code, int* lower, int* upper) {
    const UnitRow* row = unitByCode(code);
    if (lower) *lower = row->lower;
    if (upper) *upper = row->upper;
}

const char* algoGetBaseUnit(int code, char* prefix, double* factor) {
    const UnitRow* row = unitByCode(code);
    const int k = (code & 0xFF) - 128;
    const PrefixRow* p = prefixByPower(3 * k);
    char letter = p ? static_cast<char>(p->letter) : 0;
    if (!row->scalable) letter = 'X';
    if (prefix) *prefix = letter;
    if (factor) *factor = p ? static_cast<double>(p->factor) : 0.0;
    return row->name;
}

long double algoRescaleUnit(double* value, int* code, bool reverse) {
    const int c = reverse ? -1 : 1;
    long double f = 1;
    double v = *value;
    // An infinity would never come into range; callers loop on the result.
    if (!std::isfinite(v)) return f;
    while (v != 0 && std::fabs(v) > 1e9) {
        v = static_cast<double>(v / 1000.0L);
        *value = v;
        *code += c;
        f /= 1000;
    }
    while (v != 0 && std::fabs(v) <= 1e6) {
        v = static_cast<double>(v * 1000.0L);
        *value = v;
        *code -= c;
        f *= 1000;
    }
    return f;
}

int algoRescaleUnitInt(double value, int* code, bool reverse) {
    algoRescaleUnit(&value, code, reverse);
    return algoNearest(value);
}

void algoTimeAxis(double first, double step, int count, int* unit, int* phys, int* offset) {
    double span = step * count;
    double centre = first + span / 2;
    int code = 0x480;
    const long double f = algoRescaleUnit(&span, &code, false);
    centre = static_cast<double>(centre * f);
    while (centre > 2147483647.0 || centre < -2147483647.0) {
        centre /= 1000;
        span /= 1000;
        ++code;
    }
    *unit = code;
    *phys = algoNearest(span);
    *offset = algoNearest(centre);
}

void algoCalcScaleTics(double start, double end, int count, double* firstTick, double* step,
                       double* factor) {
    const long double a = start;
    const long double b = end;
    const long double l = std::fmax(std::fabs(a), std::fabs(b));
    if (factor && std::isfinite(l) && l > 0) {
        // The largest power of 1000 (as a double) not above l, kept a normal
        // double even for subnormal ranges.
        const int kMax = DECADE_MAX / 3;
        int k = static_cast<int>(std::floor(std::log10(l) / 3)) + 1;
        if (k > kMax) k = kMax;
        while (k > -kMax && decade(3 * k) > l) --k;
        *factor = decade(3 * k);
    }
    long double e = std::fabs(b - a);
    if (!(e <= std::numeric_limits<double>::max())) {
        *firstTick = NaN;
        *step = NaN;
        return;
    }
    // A zero span has no scale of its own: take it from the value (1 for 0).
    if (e == 0) e = a != 0 ? std::fabs(a) : 1.0L;
    const long double g = count > 0 ? count : 1;
    long double f = decadeNotAbove(e);
    long double h = e / f;
    while (g / 10 > h) {
        h *= 10;
        f /= 10;
    }
    if (g < h) {
        h /= 10;
        f *= 10;
    }
    long double s;
    if (h < g / 5)
        s = f / 5;
    else if (h < g / 2.5L)
        s = f / 2.5L;
    else if (h < g / 2)
        s = f / 2;
    else
        s = f;
    const long double t = a >= 0 ? s * (std::floor(a / s) + 1) : s * std::floor(a / s);
    const double ds = static_cast<double>(s);
    const double dt = static_cast<double>(t);
    if (!(ds > 0) || !std::isfinite(ds) || !std::isfinite(dt)) {
        *firstTick = NaN;
        *step = NaN;
        return;
    }
    *step = ds;
    *firstTick = dt;
}

void algoCalcGaugeDisplay(int length, int fullScale, char prefix, int* tickSpacing, int* tickValue,
                          char* tickPrefix) {
    const int power = prefixByLetter(prefix)->power;
    const long double scale = std::pow(10.0L, static_cast<long double>(power));
    // The 1-2-5 choice is made on the full scale in its own unit, a whole number:
    // in base units 1000 um lies a rounding below its decade and would get half
    // the tick of 1000 nm.
    long double f = 1.0L / scale;
    if (fullScale > 0) {
        const long double full = fullScale;
        f = decadeNotAbove(full);
        if (f > 0.8L * full)
            f /= 5;
        else if (f > 0.4L * full)
            f /= 2;
    }
    if (tickSpacing) *tickSpacing = algoNearest(static_cast<double>(length * f / fullScale));
    char letter = ' ';
    double tick = static_cast<double>(f * scale);
    if (power != 0) letter = algoNormalize(&tick, ' ', nullptr, 100);
    if (tickPrefix) *tickPrefix = letter;
    if (tickValue) *tickValue = algoNearest(tick);
}

int algoCalcBuildNumber(const char* version) {
    if (!version) return 0;
    // Parts from the last one backwards: 1, 10000, 100000, 1000000, ...; the
    // part before the first dot is not looked at. Unsigned, so that many parts
    // wrap instead of overflowing.
    unsigned long long sum = 0;
    unsigned long long place = 1;
    bool firstPart = true;
    for (const char* p = version + std::strlen(version); p != version;) {
        --p;
        if (*p != '.') continue;
        long part = std::strtol(p + 1, nullptr, 10);
        if (part < 0) part = 0;
        if (part > std::numeric_limits<int>::max()) part = std::numeric_limits<int>::max();
        sum += static_cast<unsigned long long>(part) * place;
        place = firstPart ? 10000 : place * 10;
        firstPart = false;
    }
    return static_cast<int>(static_cast<unsigned>(sum & 0xFFFFFFFFull));
}

std::string algoExtractCvsHeader(const char* text) {
    if (!text) return std::string();
    const char* colon = std::strchr(text, ':');
    if (!colon) return std::string();
    std::string s;
    if (colon[1] != '\0') s = colon + 2;
    if (s.size() >= 2) s.resize(s.size() - 2);
    return s;
}

int algoScanBinary(const char* text, const char* format, int* value) {
    if (!text || !format) return 0;
    static const char BINARY_SET[] = "%99[01]";
    const size_t formatLen = std::strlen(format);
    char* fmt = static_cast<char*>(std::malloc(formatLen + sizeof BINARY_SET));
    if (!fmt) {
        std::printf("ERROR: unable to allocate memory\n");
        return 0;
    }
    const char* b = std::strstr(format, "%b");
    if (b) {
        const size_t head = static_cast<size_t>(b - format);
        std::memcpy(fmt, format, head);
        std::memcpy(fmt + head, BINARY_SET, sizeof BINARY_SET - 1);
        std::strcpy(fmt + head + sizeof BINARY_SET - 1, b + 2);
    } else {
        std::strcpy(fmt, format);
    }
    // No conversion can read more characters than the text holds, so a format
    // without "%b" (an unbounded %s, say) cannot overrun the buffer either.
    std::vector<char> buffer(std::max<size_t>(100, std::strlen(text) + 1), '\0');
    const int items = std::sscanf(text, fmt, buffer.data());
    std::free(fmt);
    if (items != 1) return 0;
    uint32_t v = 0;
    for (const char* p = buffer.data(); *p; ++p) v = (v << 1) | (*p == '1' ? 1u : 0u);
    *value = static_cast<int>(v);
    return 1;
}

std::string algoRenderSerial(unsigned s) {
    char buf[32] = {0};
    bool valid = true;
    if (s >= 0xD00000u && s <= 0xFFFFFFu) {
        std::snprintf(buf, sizeof buf, "0%01X %02X %03X", s >> 20, (s >> 12) & 0xFF, s & 0xFFF);
    } else if (s >= 1 && s <= 8) {
        std::snprintf(buf, sizeof buf, "RAXI 1201 %04d", static_cast<int>(s));
    } else if (s >= 1001000u && s <= 1201999u) {
        std::snprintf(buf, sizeof buf, "%02d %02d %03d", static_cast<int>(s / 100000),
                      static_cast<int>((s / 1000) % 100), static_cast<int>(s % 1000));
    } else if (s == 0xFFFFFFFFu) {
        std::snprintf(buf, sizeof buf, "empty");
    } else if ((s & 0xC0000000u) == 0xC0000000u) {
        const unsigned n = ((s >> 10) & 0xFC000u) | (s & 0x3FFFu);
        if (n <= 999999u) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%06u", n);
            std::snprintf(buf, sizeof buf, "%c%c %.2s %s", 'A' + static_cast<int>((s >> 19) & 0x1F),
                          'A' + static_cast<int>((s >> 14) & 0x1F), digits, digits + 2);
        } else {
            valid = false;
        }
    } else if ((s >= 0x410000u && s <= 0x5AFFFFu) || s > 0xFFFFFFu) {
        const unsigned d = ((s >> 24) & 0xF0u) | ((s >> 12) & 0xFu);
        const unsigned n = ((s >> 12) & 0xF000u) | (s & 0xFFFu);
        if (d <= 99 && n <= 9999) {
            std::snprintf(buf, sizeof buf, "%c %02u %04u", static_cast<char>((s >> 16) & 0xFF), d,
                          n);
        } else {
            valid = false;
        }
    } else {
        valid = false;
    }
    // A leading character 0 would make the text empty.
    if (!valid || buf[0] == '\0') std::snprintf(buf, sizeof buf, "inv. (%X)", s);
    return std::string(buf);
}
