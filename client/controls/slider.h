#pragma once
// Slider is a panel's horizontal or vertical slider over a device-value range, with
// the range's ends as labels and a field that shows the value in shown units and
// takes a typed one. Keyboard and wheel moves are sent at once; while the mouse
// button holds the slider its position is sent on a timer and once more on release,
// and server values wait. A typed value is sent by the second Return: the first (or
// leaving the field) checks and colours it. XSlider is the QSlider that reports
// presses and releases. GUI thread only.

#include <QSlider>
#include <QString>
#include <QTimer>

#include "client/controls/control.h"

class DLineEdit;
class QLabel;

// A QSlider divides by zero or paints without end once its range spans about 2^31,
// so a wider range is shown at a half or a quarter of its resolution: the number of
// halvings that low..high needs, and a value in the units of a range halved so often
// (rounded down).
int sliderRangeShift(int low, int high);
int toSliderUnits(int value, int shift);

class XSlider : public QSlider {
    Q_OBJECT
public:
    XSlider(Qt::Orientation orientation, QWidget* parent);

signals:
    void mouseDown(bool down);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class Slider : public Control {
    Q_OBJECT
public:
    // min, max and step are in shown units, scale is device units per shown unit;
    // a max below min swaps the bounds and draws the slider inverted. embedded, when
    // given, stands in place of the caption and is owned by the Slider; without
    // either the slider stands alone.
    Slider(QString caption, Qt::Orientation orientation, double min, double max, double step,
           double scale, QWidget* parent, Control* embedded, bool* selectOnFocus);
    ~Slider() override;

    // Period of the sends while the mouse holds the slider; set by the builder.
    int updateInterval = 500;

    int getLow() const { return low; }
    int getHigh() const { return high; }
    bool isInverted() const { return inverted; }
    bool isMouseDown() const { return mouseIsDown; }
    bool isModified() const { return modified; }
    XSlider* slider() const { return bar; }
    DLineEdit* lineEdit() const { return field; }
    QLabel* minLabel() const { return minText; }
    QLabel* maxLabel() const { return maxText; }

public slots:
    void mouseDown(bool down);
    void sliderChanged(int value);
    void timerDone();
    void srvVal(int value);
    void textChanged();
    void edited();
    // Shows and sends a device value unless the control is updating itself. (Named
    // apart from the base's changed(int) signal, which a slot of that name would hide.)
    void changeValue(int value);

private:
    QString shownText(int value) const;
    // The typed number in device units; *ok false for a text that is no number.
    int typedValue(bool* ok) const;
    void showAndSend(int value);
    // The device value of a slider position, within the bounds.
    int fromSlider(int position) const;

    bool updating = false;
    double scale;
    DLineEdit* field = nullptr;
    XSlider* bar = nullptr;
    QLabel* minText = nullptr;
    QLabel* maxText = nullptr;
    QTimer updateTimer;
    bool mouseIsDown = false;
    bool modified = false;
    int low;
    int high;
    int rangeShift = 0;  // halvings of low..high on the slider, see sliderRangeShift
    bool inverted = false;
    Control* embedded;  // owned
};
