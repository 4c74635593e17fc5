// "YeltPol Filter": rates from time/count/position word pairs.
#include "display/filters/yeltpolfilter.h"

#include <cmath>

#include "base/algo.h"

namespace {

GPlugin* yeltPolFilterFactory(QWidget* parent, QString name) {
    return new YeltPolFilter(parent, std::move(name));
}

}  // namespace

namespace yeltpolfilter {
const GPlugin::PluginDescriptor yeltPolFilterType(
    QStringLiteral("YeltPol Filter"), QStringLiteral("Experimental filter for Lomvi Tirsel"),
    0x4004, yeltPolFilterFactory);
}

YeltPolFilter::YeltPolFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &yeltpolfilter::yeltPolFilterType) {}

void YeltPolFilter::setDataOrder(GPlugin::DataOrder o) {
    order = o;
    GPlugin::setDataOrder(o == 8 ? o : GPlugin::Linear);
}

void YeltPolFilter::setDataRangeX(int r) {
    rangeX = r;
    scale = static_cast<double>(physX) / r;
    GPlugin::setDataRangeX(1);
}

void YeltPolFilter::setDataPhysX(int p) {
    physX = p;
    scale = static_cast<double>(p) / rangeX;
    GPlugin::setDataPhysX(1);
}

void YeltPolFilter::setDataUnitVal(int) {
    GPlugin::setDataUnitVal(0x380);
}

void YeltPolFilter::setData(const int* data, int count, int) {
    for (int k = 0; k < count; ++k) {
        const uint32_t w = static_cast<uint32_t>(data[k]);
        if (!(w & 0x80000000u)) {
            time = static_cast<int32_t>(w & 0xFFFFF);
            countLow = static_cast<int32_t>((w >> 20) & 0x3FF);
            pending = true;
            continue;
        }
        if (!pending) continue;
        pending = false;
        // No rate without a time, no index without a scale or a cycle:
        // such a pair is dropped.
        if (time == 0 || rangeX == 0 || (order == GPlugin::Cyclic && physX == 0)) continue;
        const double pos = static_cast<double>(w & 0xFFFFF) * scale;
        if (!std::isfinite(pos) || std::fabs(pos) > 2147483647.0) continue;
        int index = algoNearest(pos);
        if (order == GPlugin::Cyclic) index %= physX;
        const int32_t n = static_cast<int32_t>((w >> 20) & 0x3FF) * 1024 + countLow;
        const int value = algoNearest(static_cast<double>(n) * 1000000 / time);
        GPlugin::setData(&value, 1, index);
    }
}
