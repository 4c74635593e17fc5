#pragma once
// The regulator display: a narrow vertical scale showing a regulator's value (a red
// bar) against the limits the server reports: the allowed range, the enabled range,
// the overload bands beyond the allowed limits and the security bands up to the
// extended limits. RegulatorControl turns named-address values into the scale's
// ranges (every pair kept as maximum, minimum); its context menu zooms onto the
// enabled range. It sends nothing. GUI thread only.

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

#include "client/controls/control.h"

class QAction;
class QBrush;
class QFontMetrics;
class QFrame;
class QMenu;
class QPainter;

// The current-value marker: 5 rows whose middle one, white, lies on the value's row.
class BarWidget : public QWidget {
    Q_OBJECT
public:
    explicit BarWidget(QWidget* parent = nullptr);
    void setPosition(int row);
    int getPosition() const { return position; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position = 0;
};

class RegulatorWidget : public QWidget {
    Q_OBJECT
public:
    // (maximum, minimum)
    using Range = std::pair<double, double>;

    RegulatorWidget(QWidget* parent, const QString& unit, double min, double max);

    void setDisplayRangeMin(double v);
    void setDisplayRangeMax(double v);
    void setAllowedRangeMin(double v);
    void setAllowedRangeMax(double v);
    void setEnabledRangeMin(double v);
    void setEnabledRangeMax(double v);
    void setSecurityRangeBottom(double v);
    void setSecurityRangeTop(double v);
    void setOverloadRangeBottom(double v);
    void setOverloadRangeTop(double v);
    void setCurrentValue(double v);
    void showCurrentValue(bool on);
    void showSecurityRange(bool on);

    // The enabled range while zoomed, else the display range; the default range
    // when that one is empty.
    Range getSelectedDisplayRange() const;
    // Pixels per value unit of the selected range; *top receives its maximum.
    double calcPixelScale(double* top = nullptr) const;
    int range2Pixel(double v) const;
    int range2Pixel(double a, double b) const;
    // The union of the allowed range, the overload bands and the enabled range.
    Range getMaximumRange() const;
    // A tick's label in units of unitFactor; a tick that is zero up to rounding
    // (below 1/1024 of the step) reads "0".
    static QString tickLabel(double tick, double step, double unitFactor);

    // The scale's marks and texts as they are painted, in widget pixels: the
    // tick dashes, each tick's label (standing on its dash, so that the dash
    // does not read as a minus sign), the unit text at the top and the axis.
    // A text is drawn from its baseline point; its rect is the ink it covers.
    // A label that would cross an edge or touch the unit text or another label
    // is not shown; roomWidth is the width that would show every label whole.
    struct ScaleLabel {
        QPoint baseline;
        QRect rect;
        QString text;
        bool shown = false;
    };
    struct ScaleLayout {
        std::vector<QLine> ticks;
        std::vector<ScaleLabel> labels;  // one per tick
        QString unitText;
        QPoint unitBaseline;
        QRect unitRect;  // empty when there is no unit text or no room for it
        QLine axis;      // null without ticks
        int roomWidth = 0;
    };
    ScaleLayout scaleLayout(const QFontMetrics& fm) const;
    // The widest room the labels have needed so far.
    int labelRoomWidth() const { return roomWidth; }

    Range displayRange() const { return {displayRangeMax, displayRangeMin}; }
    Range allowedRange() const { return {allowedRangeMax, allowedRangeMin}; }
    Range enabledRange() const { return {enabledRangeMax, enabledRangeMin}; }
    Range securityWidths() const { return {securityRangeTop, securityRangeBottom}; }
    Range overloadWidths() const { return {overloadRangeTop, overloadRangeBottom}; }
    double getCurrentValue() const { return currentValue; }
    bool isCurrentValueShown() const { return currentValueShown; }
    bool isSecurityRangeShown() const { return securityRangeShown; }
    bool isZoomed() const { return zoomed; }
    const BarWidget* bar() const { return barWidget; }
    QAction* zoomAction() const { return zoomAct; }

public slots:
    void zoom(bool on);

signals:
    // The labels of the present range need a wider scale than any before.
    void roomWidthGrown(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void drawBox(QPainter& painter, double upper, double lower, const QBrush& brush, bool outlined);

private:
    void moveBar();
    void drawTicks(QPainter& painter);
    // Announces a wider room when the present range's labels need it.
    void checkRoom();

    QString unit;
    double displayRangeMax = 0, displayRangeMin = 0;
    double allowedRangeMax = 0, allowedRangeMin = 0;
    double enabledRangeMax = 0, enabledRangeMin = 0;
    double securityRangeTop = 0, securityRangeBottom = 0;
    double overloadRangeTop = 0, overloadRangeBottom = 0;
    double defaultRangeMax, defaultRangeMin;
    double currentValue = 0;
    bool zoomed = false;
    bool currentValueShown = false;
    bool securityRangeShown = true;
    int roomWidth = 0;  // the widest room announced so far
    BarWidget* barWidget;
    QMenu* menu;
    QAction* zoomAct;
};

class RegulatorControl : public Control {
    Q_OBJECT
public:
    // A scale of 0 counts as 1.
    RegulatorControl(QWidget* parent, const QString& unit, double scale, double displayFactor,
                     double min, double max);

    double getScale() const { return scale; }
    RegulatorWidget* scaleWidget() const { return regulator; }
    QFrame* frame() const;

public slots:
    void special(const QString& name, int value);
    void updateDisplayRange();
    void updateSecurity();
    void updateOverload();

private:
    double scale;
    RegulatorWidget* regulator;
    double displayFactor;
    bool active = false;
    bool andActive = false;
    bool securityFromExtended = false;
    bool overloadEnabled = false;
    double extendedMax = 0;
    double extendedMin = 0;
    int overloadPerMille = 0;
};
