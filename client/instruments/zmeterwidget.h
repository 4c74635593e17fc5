#pragma once
// The drawing of the z meter: a vertical scale in units (x 0..42, y 0..250, the
// centre line at 125) showing the z setpoint with its resolution window as a band,
// numbered ticks, the z position as a translucent red marker with its reserve zones
// and an auxiliary position as a black bar. The tick numbers stand in a column of
// their own left of the scale, so that neither the band nor the moving marker
// covers them. Positions are fractions of the converter range, limits display
// units. The position moves only the marker; every other change repaints once
// within 150 ms. GUI thread only.

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

class QFontMetrics;
class QPainter;

// The z position marker: a translucent red area over the meter.
class ResWidget : public QWidget {
    Q_OBJECT
public:
    explicit ResWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ZMeterWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double zPos READ getZPos WRITE setZPos)
    Q_PROPERTY(double zSoll READ getZSoll WRITE setZSoll)
    Q_PROPERTY(double zMax READ getZMax WRITE setZMax)
    Q_PROPERTY(QColor zMeterColor READ getZMeterColor WRITE setZMeterColor)
    Q_PROPERTY(int prefSize READ getPrefSize WRITE setPrefSize)

public:
    // range: display units of a fraction of 1.
    ZMeterWidget(QWidget* parent, double range, bool unipolar, double zMin, double zMax);

    QSize sizeHint() const override;
    // The colour whose channels are those of color, each XOR the background's.
    QColor inverted(const QColor& color) const;

    double getZPos() const { return zPos; }
    double getZSoll() const { return zSoll; }
    double getZResolution() const { return zResolution; }
    double getZMax() const { return zMax; }
    double getZMin() const { return zMin; }
    double getZMaxReserve() const { return zMaxReserve; }
    double getZMinReserve() const { return zMinReserve; }
    double getAuxPos() const { return auxPos; }
    double getOffset() const { return offset; }
    double getGain() const { return gain; }
    double getRange() const { return range; }
    bool isUnipolar() const { return unipolar; }
    bool isZoomed() const { return zoomed; }
    bool isAuxActive() const { return auxActive; }
    bool isMarkerVisible() const { return markerVisible; }
    QColor getZMeterColor() const { return zMeterColor; }
    int getPrefSize() const { return prefSize; }
    void setPrefSize(int pixels);
    bool isRepaintPending() const { return repaintTimer.isActive(); }

    // The tick marks and numbers as they are painted, in widget pixels. A number
    // is drawn from its baseline point, right-aligned in the column left of the
    // scale; its rect is the ink it covers. A number whose tick lies beyond the
    // widget, or that would then touch another, is not shown.
    struct TickLabel {
        int row = 0;  // of its tick, or of the centre line
        QPoint baseline;
        QRect rect;
        QString text;
        bool shown = false;
    };
    struct TickLayout {
        std::vector<QLine> ticks;  // the centre line's number has no tick of its own
        std::vector<TickLabel> labels;
    };
    TickLayout tickLayout(const QFontMetrics& fm) const;
    // The left edge of the scale drawing: the width of the number column, which
    // only grows, so that the meter does not jump with the numbers. 0 when the
    // widget is too narrow to hold the column.
    int scaleLeft() const;
    int labelColumnWidth() const { return labelRoom; }
    // The children, for the panel's tests.
    const QWidget* marker() const { return resWidget; }
    const QWidget* markerBar() const { return redBar; }
    const QWidget* markerLine() const { return whiteLine; }
    const QWidget* auxBar() const { return auxLine; }

signals:
    // The numbers of the present scale need a wider column than any before.
    void labelColumnGrown();

public slots:
    void setZPos(double fraction);
    void setZSoll(double fraction);
    void setZResolution(double fraction);
    void setZMax(double limit);
    void setZMin(double limit);
    void setZMaxReserve(double limit);
    void setZMinReserve(double limit);
    void setAuxPos(double fraction);
    void setAuxActive(bool on);
    void setPosActive(bool on);
    void setAndActive(bool on);
    void setZMeterColor(const QColor& color);
    void zoom(bool on);
    void updateDelayed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    void drawArea(QPainter& painter);
    void drawRedLine();
    void drawAuxLine();

private:
    // One number of the scale: its distance d from the centre line in vertical
    // units (negative below) and its value.
    struct Tick {
        int d;
        double value;
    };
    std::vector<Tick> scaleTicks() const;
    void computeScale();
    // Widens the number column when the present numbers need it.
    void checkLabelRoom();
    double currentXScale() const;
    double currentYScale() const;
    void takeScales();
    // A scale of infinite or zero gain (no resolution while zoomed, equal limits
    // while not) has no band and no ticks.
    bool scaleDrawable() const;

    double zPos = 0.4;
    double zSoll = 0.2;
    double zResolution = 0.6;
    double offset = 0;
    double gain = 1;
    double range;
    double xScale = 0;
    double yScale = 0;
    double zMin;
    double zMax;
    double zMinReserve = 0;
    double zMaxReserve = 0;
    double auxPos = 0;
    int maxReserveHeight = 0;
    int minReserveHeight = 0;
    bool auxActive = false;
    bool zoomed = false;
    bool unipolar;
    bool markerVisible = true;
    bool posActive = false;
    bool andActive = false;
    QColor zMeterColor;
    int prefSize = 150;
    int labelRoom = 0;
    ResWidget* resWidget;
    QWidget* redBar;
    QWidget* whiteLine;
    QWidget* auxLine;
    QTimer repaintTimer;
};
