#pragma once
// HistogramPlugin ("3D Histogram Display") shows a 3D histogram h(x, y, t) of
// a channel as a grey-level image of the sums over the visible t slices. The
// channel delivers either the histogram's contents in scan order (encoding
// Int32) or single events whose words carry packed x, y and t (Coord3d); the
// binning says how many bits each coordinate has. Blocks pass on unchanged.
// GUI thread only.

#include <QFrame>
#include <QPointer>

#include "display/framework/gplugin.h"

class Histogram;
class QPushButton;
class QSpinBox;
class ScrollBox;

class PLOTDECK_EXPORT HistogramPlugin : public GPlugin {
    Q_OBJECT

public:
    // The frame is built in parent and deleted with the plug-in. Starts with
    // 512 x 512 x 512 bins.
    HistogramPlugin(QWidget* parent, QString name);
    ~HistogramPlugin() override;

    QWidget* getWidget() override;
    int getStretch() override { return 10; }
    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    // Bytes 0, 1 and 2 are the bit counts of x, y and t; more than 27 bits in
    // all are refused. A new binning clears the histogram.
    void setDataBinning(int binning) override;
    void setData(const int* data, int count, int index) override;

    Histogram* getHistogram() const { return histogram; }
    ScrollBox* getScrollBox() const { return scrollBox; }
    QSpinBox* getGradStartBox() const { return gradStartBox; }
    QSpinBox* getGradEndBox() const { return gradEndBox; }
    QSpinBox* getSliceBox() const { return sliceBox; }
    QSpinBox* getSliceCountBox() const { return sliceCountBox; }
    QPushButton* getAutoButton() const { return autoButton; }
    QPushButton* getZoomInButton() const { return zoomInButton; }
    QPushButton* getZoomOutButton() const { return zoomOutButton; }
    int getBinning() const { return binning; }
    int getZoom() const { return zoom; }

public slots:
    void zoomIn();
    void zoomOut();
    // "Auto": the grey limits from the smallest and largest sum shown.
    void resetGradation();
    void setSlice(int slc);
    void setSlcCnt(int cnt);

private:
    bool applyBinning(int b);
    QString outOfMemoryText() const;

    QPointer<QFrame> frame;  // gone with the parent when that goes first
    ScrollBox* scrollBox;
    Histogram* histogram;
    QSpinBox* gradStartBox;
    QSpinBox* gradEndBox;
    QSpinBox* sliceBox;
    QSpinBox* sliceCountBox;
    QPushButton* autoButton;
    QPushButton* zoomInButton;
    QPushButton* zoomOutButton;
    int encoding = 0;
    int binning = 0x090909;
    int zoom = 1;
    int maskX = 511, maskY = 511, maskT = 511;
    int shiftX = 0, shiftY = 9, shiftT = 18;
};
