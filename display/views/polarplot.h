#pragma once
// PolarPlot is the curve widget of the polar display: every point's x is an
// angle phi in degrees (0 straight up, growing clockwise) and its y a radius
// r, scaled so that the largest radius drawn reaches plotRadius pixels from
// the pole. The widget scales itself to its data: a data range that grows
// while drawing rebuilds grid and buffer at the next drawing. Spokes and
// rings replace the rectangular grid; there is no mouse selection.
// PolarPlotPlugin ("Polar Display") is the line display plug-in in
// parametric mode around such a widget. GUI thread only.

#include "display/views/lineview.h"
#include "display/views/lineviewplugin.h"

class PLOTDECK_EXPORT PolarPlot : public LineView {
    Q_OBJECT

public:
    PolarPlot(QWidget* parent, bool pointMode);

    void makeGrid() override;
    void drawToDblBuf() override;
    void drawCurveToDblBuf(LvCurve& curve, QPainter& painter) override;

    void setMarker(double value);
    void setDesignMode(int mode);
    void updateDesignSetting();
    // The pixel of a data point (phi, r).
    QPoint getPosFromRaw(const QPointF& p) const;
    // The pixel of (phi, radius in pixels), unscaled.
    QPoint unit2Pixel(const QPointF& p) const;
    void findDataRangeOfCurve(const LvCurve& curve);
    void findDataRange();

    int centerX = 0, centerY = 0;
    double plotRadius = 1.0;
    double marker = -1.0;
    int designMode = 1;
    int spokeCount = 8;
    bool showRingLabels = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // (0, -R) turned by phi, R the radius truncated, rounded half away from zero.
    static QPoint turned(double phi, double r);
};

class PLOTDECK_EXPORT PolarPlotPlugin : public LineViewPlugin {
    Q_OBJECT

public:
    PolarPlotPlugin(QWidget* parent, QString name);

    void setOption(QString key, QString value) override;
    PolarPlot* getPolar() const;

public slots:
    // value in thousandths
    void setMarker(int value);
};
