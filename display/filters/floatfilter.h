#pragma once
// "Float Filter": turns stream words that carry single-precision floats into
// integers scaled so that the largest magnitude seen maps to 1e9, and replaces
// the stream's metadata with its own (a cyclic X axis and the value scale the
// user's LSB gives). GUI thread only.

#include <QPointer>
#include <vector>

#include "display/framework/gplugin.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace floatfilter {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor floatFilterType;
}

class PLOTDECK_EXPORT FloatFilter : public GPlugin {
    Q_OBJECT

public:
    FloatFilter(QWidget* parent, QString name);
    ~FloatFilter() override;

    QWidget* getWidget() override;
    void init() override;
    // Upstream metadata is replaced by the filter's own.
    void setDataOrder(GPlugin::DataOrder) override {}
    void setDataEncoding(GPlugin::DataEncoding) override {}
    void setDataBinning(int) override {}
    void setDataRangeX(int) override {}
    void setDataRangeY(int) override {}
    void setDataOffsetX(int) override {}
    void setDataOffsetY(int) override {}
    void setDataOffsetVal(int) override {}
    void setDataPhysX(int) override {}
    void setDataPhysY(int) override {}
    void setDataPhysVal(int) override {}
    void setDataTrigger(GPlugin::DataTrigger) override {}
    void setDataRotation(int) override {}
    void setDataUnitX(int) override {}
    void setDataUnitVal(int) override {}
    void setData(const int* data, int count, int index) override;

    // The edit's number when it lies in (1e-9, 1e9), else 1; the edit turns
    // white or red.
    static double valFromEditBox(QLineEdit* edit);

    double getFactor() const { return factor; }
    double getLargest() const { return largest; }
    int getPhysVal() const { return physVal; }
    int getUnitVal() const { return unitVal; }
    QSpinBox* pointsBox() const { return pointsSpin; }
    QLineEdit* rangeEdit() const { return rangeEd; }
    QLineEdit* lsbEdit() const { return lsbEd; }
    QComboBox* unitXBox() const { return unitXCombo; }
    QComboBox* unitYBox() const { return unitYCombo; }
    QPushButton* setButton() const { return setBtn; }

public slots:
    void sendMetaData();
    void commit();

private:
    void announce();

    QPointer<QFrame> frame;
    QSpinBox* pointsSpin = nullptr;
    QLineEdit* rangeEd = nullptr;
    QLineEdit* lsbEd = nullptr;
    QComboBox* unitXCombo = nullptr;
    QComboBox* unitYCombo = nullptr;
    QPushButton* setBtn = nullptr;
    int points = 512;
    int physX = 1;
    int physVal = 1;
    double factor = 0;
    double largest = 0;
    int unitX = 128;
    int unitVal = 128;
    std::vector<int> out;
};
