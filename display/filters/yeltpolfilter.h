#pragma once
// "YeltPol Filter": turns pairs of packed words (time, count, position) into
// single rate words in Hz at an X index taken from the position. GUI thread only.

#include "display/framework/gplugin.h"

namespace yeltpolfilter {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor yeltPolFilterType;
}

class PLOTDECK_EXPORT YeltPolFilter : public GPlugin {
    Q_OBJECT

public:
    YeltPolFilter(QWidget* parent, QString name);

    QWidget* getWidget() override { return nullptr; }
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int range) override;
    void setDataPhysX(int phys) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    bool isPending() const { return pending; }
    double getScale() const { return scale; }

private:
    int32_t time = 0;
    int32_t countLow = 0;
    bool pending = false;
    int32_t rangeX = 1;
    int32_t physX = 1;
    double scale = 1.0;
    int32_t order = GPlugin::Cyclic;
};
