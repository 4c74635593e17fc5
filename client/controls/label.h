#pragma once
// A Label shows the value of one server parameter as text or picture: in decimal, in
// hexadecimal, scaled as a floating-point number, as the name of an enumeration entry
// or as one of several pictures, always with its caption and unit; or just its
// caption. It can write every text it shows, time-stamped, to a log file in the
// panel log folder. GUI thread only.

#include <QMap>
#include <QPixmap>
#include <QString>
#include <memory>

#include "client/controls/control.h"

class QFile;
class QLabel;
class QWidget;

// The caption, the value text and the unit as one text: the caption alone for an empty
// value text; every "%1" of the caption replaced by the value text (no unit); the value
// text and unit for an empty caption; else caption, ": ", value text and unit.
QString formatText(const QString& caption, const QString& unit, const QString& valueText);

class Label : public Control {
    Q_OBJECT
public:
    enum Display { CaptionOnly = 0, Decimal = 1, Hex = 2, Float = 3, Enum = 4, Graph = 5 };

    // display: "Decimal", "Hex", "Float", "Enum" or "Graph"; anything else shows the
    // caption alone. A scale of 0 divides by 1. logName is a bare file name in the panel
    // log folder (empty: no log).
    Label(QString caption, QWidget* parent, bool richText, const QString& unit,
          const QString& display, double scale, int minimumWidth, bool degreeHandling,
          const QString& logName);
    ~Label() override;

    // Alignment words, in any case: Left, Right, HCenter, Top, Bottom, VCenter and
    // Center by itself; a direction without a word is centred.
    void setAlignment(const QString& spec);
    // A null picture is ignored; the picture for 0 is shown at once.
    void setPixmap(const QPixmap& pixmap, int value);
    // Decimals of the floating-point display; 4 until set.
    void setAccuracy(int decimals) { accuracy = decimals; }

    QLabel* getLabel() const { return label; }
    int getDisplay() const { return display; }
    bool hasLog() const { return log != nullptr; }

public slots:
    void change(int val);
    void special(const QString& name, int val);
    void setCaption(QString caption);

private:
    QString enumText(int val);
    void writeLog();

    QLabel* label = nullptr;  // owned by the parent widget
    QString caption;
    QString unit;
    double scale;
    int display;
    int accuracy = 4;
    bool degreeHandling;
    int unitForDegrees = 128;
    QMap<int, QPixmap> pictures;
    QString logName;
    std::unique_ptr<QFile> log;
};
