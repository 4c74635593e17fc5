#pragma once
// Edit is the one-line numeric field of a panel: it shows the control's server value
// as a decimal, hexadecimal, floating-point, IPv4-address or serial-number text,
// colours what the user types (light green: would be sent, red: does not parse or
// lies outside the range) and sends the typed value when editing ends with Return or
// a focus change. While the user is typing, a server value is held back, so a value
// polled every second does not wipe the text; it is shown once editing ends without
// a send. DLineEdit is the line edit of Edit, Slider and the string edits: it can
// select its whole text when it gains the focus. GUI thread only.

#include <QLineEdit>
#include <QString>

#include "client/controls/control.h"

class QFocusEvent;
class QLabel;

// x cut toward zero and held to the int range (NaN gives 0): the device-unit form of
// a bound or typed number that is given in shown units times a scale.
int truncToInt(double x);

class DLineEdit : public QLineEdit {
    Q_OBJECT
public:
    // selectOnFocus is owned elsewhere and read at every focus; null means never.
    DLineEdit(QWidget* parent, const bool* selectOnFocus);

protected:
    // Focus that comes back with the window's activation leaves the selection alone,
    // so switching windows does not arm the whole text for overtyping.
    void focusInEvent(QFocusEvent* event) override;

private:
    const bool* selectOnFocus;
};

class Edit : public Control {
    Q_OBJECT
public:
    enum Format { Decimal, Hex, Float, IpAddr, Serial };

    // display picks the format by name, in any case ("hex", "float", "ipaddr",
    // "serial"; anything else is decimal). min and max are in shown units; max below
    // min turns the range check off. scale (device units per shown unit) is used by
    // the floating-point format only. embedded, when given, is shown in place of the
    // caption and owned by the Edit.
    Edit(QString caption, QWidget* parent, Control* embedded, const QString& display, double min,
         double max, double scale, const bool* selectOnFocus);
    ~Edit() override;

    QString renderValue(int value) const;
    int valueFromText(bool* ok) const;

    // Set by the builder after construction.
    int precision = 4;  // significant digits of the floating-point text
    int tolerance = 0;  // per mille; a server value this close to the float shown keeps the text

    Format getFormat() const { return format; }
    int getMinimum() const { return minimum; }
    int getMaximum() const { return maximum; }
    bool getRangeCheck() const { return rangeCheck; }
    bool isModified() const { return modified; }
    // A server value kept back while the user types.
    bool hasHeldValue() const { return held; }
    DLineEdit* lineEdit() const { return line; }
    QLabel* captionLabel() const { return caption; }

public slots:
    void edited();
    void setValue();
    void srvVal(int value);

private:
    void show(int value);
    // Parses the text; *inRange tells whether the value may be sent.
    int parse(bool* ok, bool* inRange) const;

    DLineEdit* line = nullptr;
    QLabel* caption = nullptr;
    bool updating = false;
    double scale;
    Format format = Decimal;
    int minimum;
    int maximum;
    bool rangeCheck = false;
    bool modified = false;
    bool held = false;
    int heldValue = 0;
    Control* embedded;  // owned
};
