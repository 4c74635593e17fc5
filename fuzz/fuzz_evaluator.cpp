// Feeds arbitrary text to the formula evaluator. Every malformed formula must
// end in an XmlError, never a crash, a hang or another exception; the fallback
// evaluation must hand the text back unchanged exactly when evaluating fails.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/error.h"
#include "util/evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Evaluator* evaluator = [] {
        auto* e = new Evaluator;
        e->setVariable("x", 2.5);
        e->setVariable("Ch3", -7);
        e->setVariable("Gain1e+06", 1);
        e->secondary["x"] = 1;
        e->secondary["nan"] = std::numeric_limits<double>::quiet_NaN();
        return e;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);

    bool failed = false;
    try {
        (void)evaluator->evaluateDouble(text, "fuzz.xml", 1, false);
    } catch (const XmlError&) {
        failed = true;
    }
    const std::string fallback = evaluator->tryToEvaluate(text, "fuzz.xml", 1);
    if (failed && fallback != text) std::abort();
    return 0;
}
