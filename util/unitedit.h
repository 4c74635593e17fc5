#pragma once
// A UnitEdit is a one-line field that shows a signed 64-bit device value as a
// physical number with SI prefix and unit ("12.34 µm", "3.5 kHz") and turns
// what the user types back into a device value, by factor and offset or by
// two formulas. It checks the text while it is typed, colours its background
// by edit state, emits changed(Int64) when the user commits, and, unless
// immediate, stays read-only until the device's value comes back. Up, Down,
// the wheel and the owner step it; its context menu sets the step width and
// the display prefix. GUI thread only.
//
// A formula that fails while the user types, steps or a value arrives is
// traced and shows the edit red; nothing is sent and no exception leaves a
// slot. value2Number and number2Value themselves throw XmlError.

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>

#include "util/marloutil_export.h"

class QAction;
class QButtonGroup;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class Savable;
class StepDialog;
class XmlError;

// The suite's name for a signed 64-bit value in signal signatures; users
// connect to changed(Int64) by that text.
typedef qint64 Int64;

class MARLOUTIL_EXPORT UnitEdit : public QLineEdit {
    Q_OBJECT
    friend class StepDialog;

public:
    enum EditStatus { StatusEditing = 1, StatusInvalid = 2, StatusWaiting = 3, StatusIdle = 4 };
    enum OutputPfSelect { Dynamic = 0, Static = 1, UseInput = 2 };
    enum DfltInputPf { InputPfFixed = 0, InputPfTyped = 1, InputPfShown = 2 };

    // name owns the step settings (saved values) of the edit.
    UnitEdit(QWidget* parent, DfltInputPf dfltInputPf, const bool* selectOnFocus, bool immediate,
             const QString& name);
    ~UnitEdit() override;

    // Conversions; both throw XmlError for a failing formula.
    double value2Number(Int64 value) const;
    Int64 number2Value(double number) const;
    // number / inputFactor + inputOffset, rounded; formulas are not used.
    Int64 prefixedNumber2Value(double number) const;
    // Display text of *number (base units), or of devValue when number is
    // null; empty until the edit has a value. The prefix used goes to *outPf.
    QString normalizedText(char* outPf, double* number) const;
    // Representable (the round trip moves it by less than one device unit)
    // and its device value in range.
    bool checkNumberValid(double number) const;
    void updateDisplay(bool force);

    void setMinimum(Int64 minimum) { minValue = minimum; }
    void setMaximum(Int64 maximum) { maxValue = maximum; }
    void setTolerance(double tolerance);
    void setResolution(int digits);
    void setBaseUnit(const QString& unit);
    void setInputUnsigned(bool isUnsigned);
    void setOutputPrefixSelection(OutputPfSelect select);
    // An empty formula returns that direction to factor and offset.
    void setFormulas(const QString& forward, const QString& backward);
    void setInputPrefix(char prefix, bool keepNumber);
    void setInputFactor(double factor, bool keepNumber);
    void setInputOffset(double offset, bool keepNumber);
    void configure(const QString& unit, char inputPrefix, double factor, double offset,
                   Int64 minimum, Int64 maximum, bool keepNumber);
    void setDefaultColor(const QColor& color);
    void setStatus(EditStatus status);
    static bool isStatusEditing(EditStatus status) {
        return status == StatusEditing || status == StatusInvalid;
    }
    void setInvalid(bool invalid);
    void clear();
    // The caller owns the menu.
    QMenu* createContextMenu();
    void setAbsoluteStepsize(const QString& text);

    // State, for owners and tests.
    Int64 getValue() const { return devValue; }
    EditStatus getStatus() const { return editStatus; }
    bool getTextValid() const { return textValid; }
    bool getHasValue() const { return hasValue; }
    char getEntryPrefix() const { return entryPrefix; }
    char getInputPrefix() const { return inputPrefix; }
    QString getBaseUnit() const { return baseUnit; }
    OutputPfSelect getOutputPrefixSelection() const { return outputPfSelect; }
    StepDialog* getStepDialog() const { return stepDialog; }
    Savable* getAbsStep() const { return absStep; }
    Savable* getRelStep() const { return relStep; }
    Savable* getStepIsRel() const { return stepIsRel; }

    int averageCount = 0;  // values averaged while the edit is disabled
    QString groupName;     // step group; empty: none

signals:
    void changed(Int64 value);
    void contextMenuCreated(QMenu* menu);
    void stepChanged(QString groupName, bool useRel, int relStep, double absStep);

public slots:
    // True when limit moved the value to a bound.
    bool setValue(Int64 v, bool limit = false);
    bool setValueAndCommit(Int64 v, bool limit = false);
    // prefixed: v is in inputPrefix units, else in base units.
    bool setNumber(double v, bool limit = false, bool prefixed = true);
    // Reads extText, or the shown text when extText is empty, in base units.
    // *inputPf (when given) is the default prefix and receives the prefix read.
    double getNumber(bool* valid = nullptr, char* inputPf = nullptr, bool* incomplete = nullptr,
                     QString extText = QString()) const;
    void changeStep(QString groupName, bool useRel, int relStep, double absStep);
    bool step(int steps);

private slots:
    void commit();
    void onTextChange();
    void restore();
    void configureStep();
    void configurePf(QAction* action);
    void selectContents();
    void changeStepInt(bool local, bool useRel, int relStep, double absStep);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool representable(double number) const;
    bool inRange(Int64 value) const;
    bool takeValue(Int64 v, bool limit);
    void paint(int status);
    void formulaFailed(const XmlError& error);
    // updateDisplay for the setters: a failing formula shows red instead of throwing.
    void redisplay(bool force);
    void changeConversion(const std::function<void()>& store, bool keepNumber);

    QTimer* stepTimer;
    StepDialog* stepDialog = nullptr;
    char inputPrefix = ' ';
    char entryPrefix = ' ';
    double inputFactor = 1.0;
    double inputOffset = 0.0;
    QString baseUnit;
    Int64 minValue = -1;
    Int64 maxValue = 1;
    int sigDigits = 4;
    double relTolerance = 0.0;
    Savable* absStep;
    Savable* relStep;
    Savable* stepIsRel;
    Int64 devValue = 0;
    Int64 pendingValue = 0;
    bool inputUnsigned = false;
    bool textValid = true;
    EditStatus editStatus = StatusIdle;
    bool hasValue = false;
    bool textModified = false;
    bool absStepChosen = false;
    DfltInputPf dfltInputPf;
    OutputPfSelect outputPfSelect = Dynamic;
    const bool* selectOnFocus;
    bool immediate;
    int avgCollected = 0;
    double avgSum = 0.0;
    double lastNumber = 0.0;
    bool lastNumberValid = false;
    QColor defaultColor = QColor(QStringLiteral("white"));
    std::string forwardFormula;
    std::string backwardFormula;
};

// The non-modal "Step Width Up/Down/Wheel" dialog of a UnitEdit, its child.
class MARLOUTIL_EXPORT StepDialog : public QDialog {
    Q_OBJECT
public:
    explicit StepDialog(UnitEdit* edit);

    QSpinBox* getRelSpin() const { return relSpin; }
    QLineEdit* getAbsEdit() const { return absEdit; }
    QRadioButton* getAbsRadio() const { return absRadio; }
    QRadioButton* getRelRadio() const { return relRadio; }
    QPushButton* getOkButton() const { return okButton; }

public slots:
    virtual void absStepTextChanged(const QString& text);
    void accept() override;
    void refresh();

private:
    UnitEdit* ownerEdit;
    QRadioButton* absRadio;
    QRadioButton* relRadio;
    QButtonGroup* radioGroup;
    QSpinBox* relSpin;
    QLineEdit* absEdit;
    QPushButton* okButton;
    char dlgPrefix = ' ';
};
