#pragma once
// EditUnit binds a UnitEdit (or, for sweeps, a UEditSpec) to a server parameter: the
// device value is shown as a physical number with SI prefix and unit, by the
// control's scale and offset or by formulas, and what the user commits or steps is
// sent as a 64-bit value (the high word to the MSW address when there is one). The
// server may change the unit, scale, offset, visibility and lock through the named
// secondaries "Unit", "Scale", "Offset", "Show" and "Lock"; edits of one parameter
// group share their step width; the context menu edits the Pset address; profiles
// keep the secondary values received. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QLabel;
class QMenu;
class UnitEdit;

class EditUnit : public Control {
    Q_OBJECT
public:
    // A bound equal to this means none: the 32-bit limit on its side.
    static constexpr double kNoBound = 987.654321;

    // scale is device units per shown unit (0 counts as 1), offset is added to the
    // shown number; min and max are in shown units, either order. prefix is the SI
    // prefix letter numbers are entered in (' ': none), prefixSelection the edit's
    // output prefix mode. readOnly shows server values only (the mean of average of
    // them); sweep makes the sweep-capable edit; labelStyle draws the number as a
    // right-aligned text without frame. name owns the edit's step settings.
    // embedded, when given, stands in place of the caption and is owned.
    EditUnit(QString caption, QWidget* parent, Control* embedded, QString unit, double scale,
             double offset, bool isUnsigned, double min, double max, char prefix,
             int prefixSelection, bool readOnly, bool sweep, bool labelStyle,
             const bool* selectOnFocus, int average, QString name);
    ~EditUnit() override;

    void setAccuracy(int digits);
    // In per mille.
    void setTolerance(int tolerance);
    // Edits of one non-empty group share step widths (through the client's broadcast).
    void setParamGroup(const QString& group);
    // value-to-number first; both empty returns to scale and offset.
    void setFormulas(const QString& valueToNumber, const QString& numberToValue);
    void setShow(bool show);

    QString getText() const override;
    QString getDisplayedValue() const override;
    void setDialEvent(int steps) override;

    UnitEdit* getEdit() const { return edit; }
    QLabel* captionLabel() const { return caption; }
    // The edit's bounds in device units.
    Int64 getMinimum() const { return minimum; }
    Int64 getMaximum() const { return maximum; }
    int getUnitCode() const { return unitCode; }
    int getScaleValue() const { return scaleValue; }
    int getOffsetValue() const { return offsetValue; }

signals:
    void sendTel(bool set, int addr, int index, int val);
    void stepChanged(QString groupName, bool useRel, int relStep, double absStep);
    // The client's broadcast of a step change comes in here.
    void changeStep(QString groupName, bool useRel, int relStep, double absStep);

public slots:
    void saveCurrentVal(IdValueMap& idValueMap, bool includeNonPersistent) override;
    void special(const QString& name, int value);
    void completeContextMenu(QMenu* menu);
    void editPsetAddr();

private:
    void srvVal(Int64 value);
    // A bound in shown units as a device value, held to the 64-bit range.
    Int64 boundValue(double bound, Int64 none) const;

    UnitEdit* edit = nullptr;
    Control* embedded;  // owned
    QLabel* caption = nullptr;
    QString unit;
    double scale;
    double offset;
    double min;
    double max;
    char prefix;
    bool isUnsigned;
    Int64 minimum = 0;
    Int64 maximum = 0;
    int unitCode = -1;
    int scaleValue = 0;
    int offsetValue = 0;
    const bool* selectOnFocus;
    bool formulasSet = false;
};
