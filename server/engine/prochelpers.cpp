// The free helpers of the procedures and the image reads and writes of the Procedure base.

#include "server/engine/prochelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/algo.h"
#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procedure.h"

// ---------------------------------------------------------------------------
// Free helpers

double SignalScales::getScale(int key) {
    // Only key 0 has a scale of its own; other keys get 1.0. The local static is built once, on
    // first use, even when several threads arrive together.
    static const std::map<int32_t, double> scales = {{0, 6470.866094462639}};
    auto it = scales.find(key);
    return it == scales.end() ? 1.0 : it->second;
}

double SignalScales::getOffset(int key) {
    static const std::map<int32_t, double> offsets;
    auto it = offsets.find(key);
    return it == offsets.end() ? 0.0 : it->second;
}

int procTrunc(double x) {
    // The test is negated so that NaN, which fails both comparisons, also returns here; the cast
    // below is undefined for values that do not fit. The lower bound lets -2147483648.5 through,
    // since it truncates to -2147483648.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

int procSat(int64_t x) {
    if (x > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (x < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int>(x);
}

double procDivide(double num, double den, double fallback, const char* what) {
    double q = den != 0 ? num / den : 0;
    // traceError returns true when its condition fails, so this branch is the rejected case. Two
    // finite operands can still overflow, as 1e300 / 1e-300 does, hence the test of the quotient
    // as well.
    if (traceError(den != 0 && std::isfinite(num) && std::isfinite(den) && std::isfinite(q),
                   "%s: division of %g by %g ignored", what, num, den)) {
        return fallback;
    }
    return q;
}

bool procFinite(double x, const char* what) {
    return !traceError(std::isfinite(x), "%s: value %g out of range ignored", what, x);
}

// ---------------------------------------------------------------------------
// Image access shared by the helper members

int Procedure::val(int address, int index) const {
    // A missing image, a missing element or an index past the end reads as 0, so callers cannot
    // tell these from a stored 0. A negative index reads index 0.
    GenericDate* el = _csImage ? _csImage->getElement(address) : nullptr;
    if (!el) return 0;
    if (index < 0) index = 0;
    if (index >= el->getValueCount()) return 0;
    return el->getInt32(index);
}

bool Procedure::hasValue(int address) const {
    return _csImage && _csImage->getElement(address) != nullptr;
}

int Procedure::valueCount(int address) const {
    GenericDate* el = _csImage ? _csImage->getElement(address) : nullptr;
    return el ? el->getArraySize() : 0;
}

void Procedure::setForced(int address, int value, const MetaDataSet& metadata) {
    store(address, value, 0, BothSides);
    sendInt(address, 0, BothSides, true, metadata);
}

void Procedure::correct(int address, int index, int value) {
    storeAndSend(address, value, index, CsSide);
}

void Procedure::sendAt(int address, int value, int index) {
    storeAndSend(address, value, index, BothSides);
}

double Procedure::zScale() const {
    // Equals the parameter divided by 524288, so 1048576 gives 2.0. A missing parameter gives 0,
    // so a division by this scale has to go through procDivide.
    return val(Param::ZFullScale) * 2.0 * std::ldexp(1.0, -20);
}
