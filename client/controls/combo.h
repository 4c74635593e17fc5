#pragma once
// A Combo is a drop-down list of captions, each standing for a device value: choosing
// an entry sends its value plus the offset, and a server value selects its entry or,
// when none matches, shows the placeholder entry "[select]". The choices are an
// enumeration text that can be replaced at run time, or for the automatic form a
// series of numbers with SI prefixes. GUI thread only.

#include <QString>

#include "client/controls/control.h"
#include "util/enummap.h"

class QComboBox;
class QWidget;

class Combo : public Control {
    Q_OBJECT
public:
    // choices: an enumeration text ("Off:On:Auto=5").
    Combo(QString caption, QWidget* parent, QString choices, int offset);
    // Entries for i from first to last, each captioned (2^i when powersOfTwo, else i)
    // times factor in unit with an SI prefix, standing for the value i.
    Combo(QString caption, QWidget* parent, double factor, QString unit, char prefix, int first,
          int last, bool powersOfTwo);

    // The caption of the current server value, or "invalid".
    QString getText() const override;
    QString getDisplayedValue() const override;

    QComboBox* getListBox() const { return listBox; }
    bool placeholderShown() const { return placeholder; }
    const EnumMap& getChoices() const { return choices; }

public slots:
    void setChoices(QString choices);
    void addChoice(int value, QString caption);
    void srvVal(int value);
    void activated(int position);
    void special(const QString& name, int value);

private:
    void init(QWidget* parent, QString caption, QString choices);
    void refill();

    EnumMap choices{QString()};
    QComboBox* listBox = nullptr;  // owned by the widget
    int offset = 0;
    int lastServerValue = -1;
    bool placeholder = false;
};
