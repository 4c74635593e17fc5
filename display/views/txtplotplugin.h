#pragma once
// TxtPlotPlugin ("Text Display") shows the latest sample of a channel as one
// large number with SI prefix and unit. setData only computes the number; a
// 330 ms timer puts it into the label, so the drawing rate does not follow the
// data rate. Blocks pass on to the successor unchanged. GUI thread only.

#include <QPointer>

#include "display/framework/gplugin.h"

class QLabel;
class QTimer;

class PLOTDECK_EXPORT TxtPlotPlugin : public GPlugin {
    Q_OBJECT

public:
    // The label is built in parent and deleted with the plug-in.
    TxtPlotPlugin(QWidget* parent, QString name);
    ~TxtPlotPlugin() override;

    QWidget* getWidget() override;
    int getStretch() override { return 2; }
    // "style" (0 sunken panel, else no frame), "fontincr", "digits"; values are
    // integers in C notation, anything else is ignored.
    void setOption(QString key, QString value) override;
    void init() override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysVal(int divisor) override;  // 0 keeps the scale
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;
    virtual void setFrameStyle(int style);

    double getValue() const { return value; }
    bool getHasValue() const { return hasValue; }
    double getResolution() const { return resolution; }

public slots:
    void updateDisplay();

private:
    // The label's fixed size for its font.
    void fitLabel();

    QPointer<QLabel> label;
    QTimer* refreshTimer;
    double scale = 1.0;
    int offset = 0;
    int unit = 128;
    int encoding = 0;
    double value = 0.0;
    double resolution = 0.0001;
    bool hasValue = false;
};
