#pragma once
// An Evaluator computes formulas written in a small prefix language: every
// operation is its name followed by comma-separated arguments in parentheses
// ("+(1, *(2, x))"), every leaf a number or a variable. It serves the unit
// edits' conversions and the formulas, loops and conditions of panel
// descriptions; all arithmetic is in doubles and every error is an XmlError
// that carries the caller's source name and line. One thread at a time; an
// evaluation never changes the evaluator.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/marloutil_export.h"

class MARLOUTIL_EXPORT Evaluator {
public:
    struct FctInfo {
        double (*fct)(const std::vector<double>& args);
        int32_t minParams;
        int32_t maxParams;
    };

    // Both scopes empty; the built-in operations in `functions`.
    Evaluator();
    ~Evaluator();

    void setVariable(const std::string& name, double value);
    void removeVariable(const std::string& name);
    // Adds the operation or replaces the one of that name.
    void setFunction(const std::string& name, double (*fct)(const std::vector<double>&),
                     int minCount, int maxCount);

    // source and line (-1: none) only go into the error messages; verbose
    // writes every evaluated part to standard output. Throw XmlError.
    double evaluateDouble(const std::string& expression, const std::string& source, int line,
                          bool verbose) const;
    // Rounded to the nearest integer, halves away from zero.
    int evaluate(const std::string& expression, const std::string& source, int line,
                 bool verbose) const;
    // The decimal text of evaluate(), or the expression unchanged when it
    // cannot be evaluated.
    std::string tryToEvaluate(const std::string& expression, const std::string& source,
                              int line) const;

    // Writes both variable scopes to standard output.
    void dumpEnvironment() const;

    std::map<std::string, double> primary;
    // Filled and cleared by the users around an evaluation; looked up after
    // `primary`.
    std::map<std::string, double> secondary;
    std::map<std::string, FctInfo> functions;

private:
    double eval(const std::string& expression, const std::string& source, int line, bool verbose,
                int depth) const;
    double evalLeaf(const std::string& expression, const std::string& token,
                    const std::string& source, int line, bool verbose, int depth) const;
};
