#pragma once
// A DblEdit is the UnitEdit's sibling for a plain double with no device value
// behind it: a one-line field showing a number with an SI prefix chosen by
// magnitude and a unit, read back with prefix and unit as the UnitEdit reads
// them, coloured by edit state, clamped to an optional range and stepped by a
// factor of 1.05. GUI thread only.

#include <QColor>
#include <QLineEdit>
#include <QString>

#include "util/marloutil_export.h"

class QTimer;

class MARLOUTIL_EXPORT DblEdit : public QLineEdit {
    Q_OBJECT
public:
    enum EditStatus { StatusEditing = 1, StatusInvalid = 2, StatusIdle = 3 };

    explicit DblEdit(QWidget* parent = nullptr, const bool* selectOnFocus = nullptr);

    double getNumber() const { return dblValue; }
    void setMinimum(double minimum) { minNumber = minimum; }
    void setMaximum(double maximum) { maxNumber = maximum; }
    void configure(const QString& unit, double minimum, double maximum);
    void setBaseUnit(const QString& unit);
    void setResolution(int digits);
    void setTolerance(double tolerance);
    void setDefaultColor(const QColor& color);
    void setStatus(EditStatus status);
    // Within the bounds, or no bounds (minimum >= maximum).
    bool checkNumberValid(double x) const;
    QString normalizedText(double x, char* outPf) const;
    // Reads the shown text; *outPf receives the prefix used.
    double parseNumber(bool* valid, char* outPf, bool* incomplete) const;
    void updateDisplay(bool force);

    EditStatus getStatus() const { return editStatus; }
    char getLastPrefix() const { return lastPrefix; }
    bool getTextValid() const { return textValid; }

signals:
    void changed(double value);

public slots:
    // True when limit clamped the number.
    bool setNumber(double v, bool limit = false);

private slots:
    void commit();
    void onTextChange();
    bool step(int direction);
    void restore();
    void selectContents();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool inBounds(double x) const;
    void rewrite();

    double dblValue = 0.0;
    QTimer* stepTimer;
    QString baseUnit;
    char lastPrefix = ' ';
    int sigDigits = 4;
    double relTolerance = 0.0;
    double minNumber = 0.0;
    double maxNumber = 0.0;
    bool textValid = false;
    EditStatus editStatus = StatusIdle;
    bool textModified = false;
    const bool* selectOnFocus;
    QColor defaultColor = QColor(QStringLiteral("white"));
};
