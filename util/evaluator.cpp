#include "util/evaluator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <system_error>

#include "base/algo.h"
#include "base/error.h"

namespace {

// Real formulas nest a handful of levels; the bound keeps a hostile text from
// exhausting the stack (each level also rescans its text).
constexpr int kMaxDepth = 200;

constexpr double kTrue = 1.0;
constexpr double kFalse = 0.0;

double truth(bool b) {
    return b ? kTrue : kFalse;
}

double add(const std::vector<double>& a) {
    double r = 0;
    for (double v : a) r += v;
    return r;
}

double multiply(const std::vector<double>& a) {
    double r = 1;
    for (double v : a) r *= v;
    return r;
}

double subtract(const std::vector<double>& a) {
    return a[0] - a[1];
}
double divide(const std::vector<double>& a) {
    return a[0] / a[1];
}

double modulo(const std::vector<double>& a) {
    const int32_t x = algoNearest(a[0]);
    const int32_t y = algoNearest(a[1]);
    // Integer division by zero has no result; treat it like "/" does.
    if (y == 0) return std::numeric_limits<double>::quiet_NaN();
    // INT32_MIN % -1 traps on common hardware although the remainder is 0.
    if (y == -1) return 0;
    return x % y;
}

double equal(const std::vector<double>& a) {
    return truth(a[0] == a[1]);
}
double nequal(const std::vector<double>& a) {
    return truth(!(a[0] == a[1]));
}
double grth(const std::vector<double>& a) {
    return truth(a[0] > a[1]);
}
double greq(const std::vector<double>& a) {
    return truth(a[0] >= a[1]);
}
double leth(const std::vector<double>& a) {
    return truth(a[0] < a[1]);
}
double leeq(const std::vector<double>& a) {
    return truth(a[0] <= a[1]);
}

double qmark(const std::vector<double>& a) {
    return a[0] != 0 ? a[1] : a[2];
}

double select(const std::vector<double>& a) {
    const double s = a[0];
    const double n = static_cast<double>(a.size() - 1);
    if (s >= 0 && s < n) return a[1 + static_cast<size_t>(s)];
    return s;
}

double logAnd(const std::vector<double>& a) {
    for (double v : a)
        if (algoNearest(v) == 0) return kFalse;
    return kTrue;
}

double logOr(const std::vector<double>& a) {
    for (double v : a)
        if (algoNearest(v) != 0) return kTrue;
    return kFalse;
}

double logNot(const std::vector<double>& a) {
    return truth(a[0] == 0);
}

double bitAnd(const std::vector<double>& a) {
    uint32_t r = 0xFFFFFFFFu;
    for (double v : a) r &= static_cast<uint32_t>(algoNearest(v));
    return static_cast<int32_t>(r);
}

double bitOr(const std::vector<double>& a) {
    uint32_t r = 0;
    for (double v : a) r |= static_cast<uint32_t>(algoNearest(v));
    return static_cast<int32_t>(r);
}

double exp2(const std::vector<double>& a) {
    const uint32_t bit = static_cast<uint32_t>(algoNearest(a[0])) & 31u;
    return static_cast<int32_t>(1u << bit);
}

double logBin(const std::vector<double>& a) {
    return std::log(a[0]) / 0.6931471805599453;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string stripWhiteSpace(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string formatDefault(double v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" and hexadecimal digits up to 0x7FFFFFFF, or a plain decimal floating
// point number; nothing else (no "inf", no hexadecimal floats, no blanks).
bool parseNumber(const std::string& t, double* out) {
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'x') {
        if (t.size() == 2) return false;
        int64_t v = 0;
        for (size_t i = 2; i < t.size(); ++i) {
            const int d = hexDigit(t[i]);
            if (d < 0) return false;
            v = v * 16 + d;
            if (v > 0x7FFFFFFF) return false;
        }
        *out = static_cast<double>(v);
        return true;
    }
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t numStart = i;
    size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    // from_chars takes no leading '+' and ignores the locale.
    const char* first = t.data() + (t[0] == '+' ? numStart : 0);
    const char* last = t.data() + t.size();
    double v = 0;
    const auto res = std::from_chars(first, last, v);
    if (res.ec != std::errc() || res.ptr != last) return false;
    *out = v;
    return true;
}

}  // namespace

Evaluator::Evaluator() {
    struct Builtin {
        const char* name;
        double (*fct)(const std::vector<double>&);
        int minParams;
        int maxParams;
    };
    static const Builtin builtins[] = {
        {"+", add, 2, 10},     {"*", multiply, 2, 10},  {"-", subtract, 2, 2},
        {"/", divide, 2, 2},   {"%", modulo, 2, 2},     {"==", equal, 2, 2},
        {"!=", nequal, 2, 2},  {">", grth, 2, 2},       {">=", greq, 2, 2},
        {"<", leth, 2, 2},     {"<=", leeq, 2, 2},      {"?", qmark, 3, 3},
        {"??", select, 3, 10}, {"and", logAnd, 2, 10},  {"or", logOr, 2, 10},
        {"!", logNot, 1, 1},   {"band", bitAnd, 2, 10}, {"bor", bitOr, 2, 10},
        {"exp2", exp2, 1, 1},  {"log2", logBin, 1, 1},
    };
    for (const Builtin& b : builtins) setFunction(b.name, b.fct, b.minParams, b.maxParams);
}

Evaluator::~Evaluator() = default;

void Evaluator::setVariable(const std::string& name, double value) {
    primary[name] = value;
}

void Evaluator::removeVariable(const std::string& name) {
    primary.erase(name);
}

void Evaluator::setFunction(const std::string& name, double (*fct)(const std::vector<double>&),
                            int minCount, int maxCount) {
    functions[name] = FctInfo{fct, minCount, maxCount};
}

double Evaluator::evaluateDouble(const std::string& expression, const std::string& source, int line,
                                 bool verbose) const {
    return eval(expression, source, line, verbose, 0);
}

int Evaluator::evaluate(const std::string& expression, const std::string& source, int line,
                        bool verbose) const {
    return algoNearest(evaluateDouble(expression, source, line, verbose));
}

std::string Evaluator::tryToEvaluate(const std::string& expression, const std::string& source,
                                     int line) const {
    try {
        return std::to_string(evaluate(expression, source, line, false));
    } catch (const XmlError&) {
        return expression;
    }
}

void Evaluator::dumpEnvironment() const {
    std::cout << "Evaluator Variable Dump" << std::endl;
    for (const auto& v : primary)
        std::cout << "Primary:   " << v.first << " = " << v.second << std::endl;
    for (const auto& v : secondary)
        std::cout << "Secondary: " << v.first << " = " << v.second << std::endl;
}

double Evaluator::eval(const std::string& s, const std::string& source, int line, bool verbose,
                       int depth) const {
    if (depth > kMaxDepth) throw XmlError("Can't evaluate " + quoted(s), source, line);

    const size_t npos = std::string::npos;
    size_t openPos = npos;
    {
        int d = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '(') {
                if (d == 0) {
                    openPos = i;
                    break;
                }
                ++d;
            } else if (s[i] == ')') {
                --d;
            }
        }
    }
    size_t closePos = npos;
    {
        int d = 0;
        for (size_t i = openPos == npos ? 0 : openPos + 1; i < s.size(); ++i) {
            if (s[i] == ')') {
                if (d == 0) {
                    closePos = i;
                    break;
                }
                --d;
            } else if (s[i] == '(') {
                ++d;
            }
        }
    }
    bool hash = false;
    if (!s.empty() && s[0] != '#') {
        int d = 0;
        for (size_t i = 0; i < s.size() && !hash; ++i) {
            if (s[i] == '#' && d == 0)
                hash = true;
            else if (s[i] == '(')
                ++d;
            else if (s[i] == ')')
                --d;
        }
    }

    if (s.empty() || hash || (openPos == npos && closePos == npos))
        return evalLeaf(s, stripWhiteSpace(s), source, line, verbose, depth);

    if (openPos == npos || openPos == 0 || closePos == npos || closePos == 0)
        throw XmlError("Unbalanced Parentheses in " + quoted(s), source, line);

    const std::string name = stripWhiteSpace(s.substr(0, openPos));
    const auto fi = functions.find(name);
    if (fi == functions.end()) throw XmlError("Can't evaluate " + quoted(s), source, line);

    // Text after the closing parenthesis is ignored, but a comma there would
    // silently drop what looks like a further argument.
    {
        int d = 0;
        for (size_t i = closePos + 1; i < s.size(); ++i) {
            if (s[i] == '(')
                ++d;
            else if (s[i] == ')')
                --d;
            else if (s[i] == ',' && d == 0)
                throw XmlError("Can't evaluate " + quoted(s), source, line);
        }
    }

    std::vector<std::string> argTexts;
    {
        int d = 0;
        size_t start = openPos + 1;
        for (size_t i = openPos + 1; i < closePos; ++i) {
            if (s[i] == '(') {
                ++d;
            } else if (s[i] == ')') {
                --d;
            } else if (s[i] == ',' && d == 0) {
                argTexts.push_back(stripWhiteSpace(s.substr(start, i - start)));
                start = i + 1;
            }
        }
        argTexts.push_back(stripWhiteSpace(s.substr(start, closePos - start)));
    }

    std::vector<double> args;
    args.reserve(argTexts.size());
    for (const std::string& a : argTexts) args.push_back(eval(a, source, line, verbose, depth + 1));

    const FctInfo& info = fi->second;
    const auto count = static_cast<int64_t>(args.size());
    if (count < info.minParams || count > info.maxParams)
        throw XmlError("Parameter count doesn't match in " + quoted(s), std::string(), -1);

    const double value = info.fct(args);
    if (verbose) std::cout << "Evaluated: " << s << " --> " << value << std::endl;
    return value;
}

double Evaluator::evalLeaf(const std::string& s, const std::string& token,
                           const std::string& source, int line, bool verbose, int depth) const {
    if (token.empty()) throw XmlError("Empty expression", source, line);

    double value = 0;
    if (!parseNumber(token, &value)) {
        std::string name = token;
        const size_t hashPos = token.find('#');
        if (hashPos != std::string::npos && hashPos + 1 < token.size() &&
            token.find('#', hashPos + 1) == std::string::npos) {
            const double suffix = eval(token.substr(hashPos + 1), source, line, verbose, depth + 1);
            name = token.substr(0, hashPos) + formatDefault(suffix);
        }
        auto it = primary.find(name);
        if (it != primary.end()) {
            value = it->second;
        } else {
            it = secondary.find(name);
            if (it == secondary.end()) throw XmlError("Can't evaluate " + quoted(s), source, line);
            value = it->second;
        }
    }
    if (verbose) std::cout << "Evaluated: " << s << " --> " << value << std::endl;
    return value;
}
