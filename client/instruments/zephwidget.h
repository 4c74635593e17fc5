#pragma once
// The range control of a Zeph laser interferometer. The sensor measures between
// xLimMin and xLimMax; a working range runs from xLeft to xLeft * (1 + widthFactor),
// and at a target speed v only its central share 1 - v / vMax is usable. ZephWidget
// draws that as a chart (distance to the right, speed upward): the range is a
// triangle whose apex reaches vMax, a grey envelope shows where it can go, and an
// orange marker at the speed vUser shows the usable part there. The user drags the
// triangle or turns the wheel to move the range, and drags the marker or turns the
// wheel with Shift or Ctrl to try speeds. ZephControl puts the chart with the laser
// intensity curve choice in a detachable frame; "Apply" sends the range and the
// curve, "Cancel" returns to what the server reported last. GUI thread only.

#include <QColor>
#include <QLine>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "client/controls/control.h"

class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class SubstitutableWidget;

class ZephWidget : public QWidget {
    Q_OBJECT
public:
    explicit ZephWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(200, 150); }

    double getXLimMin() const { return xLimMin; }
    double getXLimMax() const { return xLimMax; }
    double getXLeft() const { return xLeft; }
    double getWidthFactor() const { return widthFactor; }
    double getVMax() const { return vMax; }
    double getVUser() const { return vUser; }
    // The range's lowest and highest positions.
    double lowest() const { return xLimMin; }
    double highest() const { return xLimMax / (1 + widthFactor); }
    // Where the range stands between them, from 0 to 1 (1 when that is undefined).
    double relativePosition() const;
    bool isRangeHot() const { return rangeHot; }
    bool isSpeedHot() const { return speedHot; }
    // The triangle's and the speed marker's grab areas (inclusive corners), as the
    // chart is laid out now.
    QRect getRangeRect() const { return rangeRect; }
    QRect getSpeedRect() const { return speedRect; }

    // Everything the chart draws for its present size and values, in pixels: the
    // lines, and each label with the box it is drawn in. Painting draws exactly
    // these; the mouse works on the same positions.
    struct Label {
        QString text;
        QRect box;
        QColor color;
    };
    struct Layout {
        int yB = 0, yT = 0, left = 0, right = 0, Hd = 0;
        int xa = 0, xb = 0, xL = 0, xR = 0, xm = 0;
        int x1 = 0, x2 = 0, yu = 0;
        double r = 0;
        bool envelope = false, triangle = false, marker = false;
        double pixelsPerMetre = 1;
        QRect rangeRect, speedRect;
        QLine axes[2];  // distance, speed
        std::vector<QLine> envelopeLines, triangleLines, markerLines;
        // In drawing order; a label with no free place inside the chart is left
        // out rather than drawn across the edge or over another text or a line.
        std::vector<Label> labels;
        // Every line drawn, for keeping the labels off them.
        std::vector<QLine> marks() const;
    };
    Layout chartLayout() const;

signals:
    void moved(double xLeft);

public slots:
    void setXLimMin(double x);
    void setXLimMax(double x);
    void setVMax(double v);
    void setWidthFactor(double w);
    void setXLeft(double x);
    void setXRelativ(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateLayout();
    void paintWidget(QPainter& painter);
    void setMouseOperation(const QPoint& at);
    void performMouseOperation(const QPoint& at);
    void keepRelative(double* field, double value);
    void setClampedXLeft(double x);

    double xLimMin = 0;
    double xLimMax = 0;
    double xLeft = 0;
    double widthFactor = 0.5;
    double vMax = 0;
    double vUser = 0;
    bool rangeHot = false;
    bool speedHot = false;
    QRect rangeRect = QRect(QPoint(0, 0), QPoint(-1, -1));
    QRect speedRect = QRect(QPoint(0, 0), QPoint(-1, -1));
    int grabOffset = 0;
    double pixelsPerMetre = 1;
    Layout layout;
};

class ZephControl : public Control {
    Q_OBJECT
public:
    static constexpr int kCurves = 7;

    ZephControl(QWidget* parent, bool laserPower, int spacing);
    ~ZephControl() override;

    // Parts and state, for tests.
    ZephWidget* getZephWidget() const { return zeph; }
    SubstitutableWidget* getContainer() const { return container; }
    QComboBox* getCurveBox() const { return curveBox; }
    QLabel* getCurveLabel() const { return curveLabel; }
    QPushButton* getApplyButton() const { return applyButton; }
    QPushButton* getCancelButton() const { return cancelButton; }
    int getLastWorkRange() const { return lastWorkRange; }
    int getLastLaserIntens() const { return lastLaserIntens; }
    // The "WorkRange" value of the range as shown.
    int shownWorkRange() const;

public slots:
    void onAccept();
    void onCancel();
    void onMove();
    void special(const QString& name, int value, int index = -1);

private:
    int lastWorkRange = 500;
    int lastLaserIntens = 4;
    ZephWidget* zeph;
    SubstitutableWidget* container;
    QLabel* curveLabel;
    QComboBox* curveBox;
    QPushButton* applyButton;
    QPushButton* cancelButton;
};
