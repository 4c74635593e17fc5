// The widget types of texts, buttons and choices, and the tab control: which
// control each Type makes, from which attributes, and what is wired after it.

#include <QStringList>
#include <QTabWidget>
#include <string>

#include "base/error.h"
#include "client/controls/bitfield.h"
#include "client/controls/button.h"
#include "client/controls/check.h"
#include "client/controls/combo.h"
#include "client/controls/constval.h"
#include "client/controls/control.h"
#include "client/controls/label.h"
#include "client/controls/radio.h"
#include "client/controls/tabs.h"
#include "client/core/prefdialog.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

// Counts entries, not the difference of the limits: Min 1 with Max 10000 is just allowed, while
// Min 0 with Max 10000 makes 10001 entries and is refused.
constexpr int kMaxAutoComboEntries = 10000;

// The switchable display string a caption or choice text stands for; a "$name$"
// that names none is the panel's fault.
VString* liveString(const WidgetSpec& s, const QString& text) {
    VString* string = s.client->getVStringManager()->evaluate(text);
    if (!string)
        throw XmlError("Used unknown Variable: " + qth_q2s(text), s.node->source, s.node->line);
    return string;
}

// A tool tip that also names the keyboard shortcut.
QString joinAccel(const QString& tip, const QString& accel) {
    // A missing half leaves no stray line break; "Save" with "Ctrl+S" gives two lines.
    if (tip.isEmpty()) return accel;
    if (accel.isEmpty()) return tip;
    return tip + QLatin1Char('\n') + accel;
}

Control* makeLabel(WidgetSpec& s) {
    // The VString is kept, not just its text: the label starts with the present text, and a
    // connection further down passes on later changes.
    VString* caption = liveString(s, s.formula("Caption"));
    auto* label = new Label(caption->getText(), s.parent, s.intAttr("Rich", 1) != 0, s.text("Unit"),
                            s.text("Display"), s.scale, s.intAttr("Size"),
                            s.intAttr("MDegAsDeg") != 0, s.text("LogName"));
    // Each picture stands for a value: the one written after "=", else one more
    // than the picture before.
    int value = 0;
    const QString icons = s.text("Icon");
    if (!icons.isEmpty()) {
        for (const QString& part : icons.split(QLatin1Char(':'))) {
            const int eq = part.indexOf(QLatin1Char('='));
            bool ok = false;
            // For "a:b=5:c" the pictures get 0, 5 and 6. A number that cannot be read, as in
            // "b=x", leaves ok false, and the picture takes the running count as if none were
            // written.
            const int given = eq < 0 ? 0 : part.mid(eq + 1).toInt(&ok);
            if (ok) value = given;
            label->setPixmap(s.client->findPixmap(eq < 0 ? part : part.left(eq)), value);
            ++value;
        }
    }
    label->setAlignment(s.text("Alignment"));
    // An element's own Accuracy wins over the client-wide setting.
    label->setAccuracy(s.intAttr("Accuracy", s.client->getInitParams()->floatAccuracy));
    QObject::connect(caption, &VString::textChanged, label, &Label::setCaption);
    return label;
}

Control* makeConstant(WidgetSpec& s) {
    auto* constant = new ConstVal(s.caption, s.parent, s.text("Keys"));
    QObject::connect(s.client, &Qtclient::secretKeyPress, constant, &ConstVal::sendKeyBinding);
    return constant;
}

Control* makeTranslate(WidgetSpec& s) {
    return new Translate(s.parent, s.text("Values"));
}

Control* makeButton(WidgetSpec& s) {
    const QString accel = s.text("Accel");
    const bool centred = !s.text("Align").contains(QLatin1String("Normal"));
    auto* button = new Button(s.caption, s.parent, s.intAttr("Toggle"), accel, centred);
    // The tip goes back to the caller through the spec; nothing is set on the button here.
    s.tip = joinAccel(s.tip, accel);
    button->setPixmap(s.client->findPixmap(s.text("Icon")));
    button->setTogglePixmaps(s.client->findPixmap(s.text("OnIcon")),
                             s.client->findPixmap(s.text("OffIcon")));
    button->onValue = s.intAttr("Data", 1);
    button->offValue = s.intAttr("OffData", 0);
    const int pixmapAddr = s.intAttr("PixmapAddr");
    if (pixmapAddr > 0) {
        // The picture follows a value of its own, bound like a control of the element.
        auto* follower = new Control(s.parent, QString());
        // The follower gets its own address and index but the same element node, so it is bound
        // beside the button. It is made read-only because it is there to receive a value, and it
        // joins the companions so that the caller learns of a control that is not the return
        // value.
        s.client->makeConnections(s.panel, follower, s.node, pixmapAddr, s.intAttr("PixmapIndex"));
        follower->setReadOnly(true);
        button->setPixmapControl(follower, s.intAttr("PixmapOn", 1), s.intAttr("PixmapMask", -1));
        s.companions.append(follower);
    }
    s.client->setButtonSecondaries(button, s.node);
    return button;
}

Control* makeCheck(WidgetSpec& s) {
    const QString accel = s.text("Accel");
    auto* check = new Check(s.caption, s.parent, accel);
    s.tip = joinAccel(s.tip, accel);
    check->setData(s.intAttr("Data", 1), s.intAttr("OffData", 0));
    s.client->setCheckSecondaries(check, s.node);
    return check;
}

Control* makeRadio(WidgetSpec& s) {
    // "Horizontal" stacks the choices in a column, as panels have always read it.
    const Qt::Orientation orientation =
        s.text("Orientation") == QLatin1String("Horizontal") ? Qt::Vertical : Qt::Horizontal;
    return new Radio(s.caption, orientation, s.translated("Choices"),
                     s.text("Style") == QLatin1String("Flat"), s.parent);
}

Control* makeBitfield(WidgetSpec& s) {
    // BitStart chooses the form: missing or negative, the boxes come from the Bits texts; from 0
    // up, they come from a first bit and BitCount, which is 8 by default.
    const int start = s.intAttr("BitStart", -1);
    const bool horizontal = s.intAttr("Horizontal") != 0;
    const int strips = s.intAttr("Strips", 1);
    if (start < 0)
        return new Bitfield(s.caption, s.parent, horizontal, strips, s.translated("Bits"));
    // A value has 32 bits; more boxes would only repeat them.
    const int count = s.intAttr("BitCount", 8);
    // The error is raised before the control is made, so no half-built one is left under the
    // parent.
    if (count > 32)
        throw XmlError("BitCount above 32: " + std::to_string(count), s.node->source, s.node->line);
    return new Bitfield(s.caption, s.parent, horizontal, strips, start, count,
                        s.intAttr("BitOffs", 0));
}

Control* makeCombo(WidgetSpec& s) {
    // As with the label's caption, the choices stay live: a change of the string reaches
    // Combo::setChoices.
    VString* choices = liveString(s, s.formula("Choices"));
    auto* combo = new Combo(s.caption, s.parent, choices->getText(), s.intAttr("Offset"));
    QObject::connect(choices, &VString::textChanged, combo, &Combo::setChoices);
    return combo;
}

Control* makeAutoCombo(WidgetSpec& s) {
    // The difference of two ints can exceed an int, for example Max 2147483647 with Min -1, so the
    // check widens to 64 bits before it subtracts.
    const int min = s.intAttr("Min");
    const int max = s.intAttr("Max");
    // One entry per step: a range beyond any list a user could choose from.
    if (qint64(max) - min >= kMaxAutoComboEntries)
        throw XmlError("AutoCombo with more than " + std::to_string(kMaxAutoComboEntries) +
                           " entries: Min " + std::to_string(min) + ", Max " + std::to_string(max),
                       s.node->source, s.node->line);
    // The prefix defaults to a blank, which reaches Combo as the character ' ', while an empty
    // text or a character beyond Latin-1 reaches it as 0.
    return new Combo(s.caption, s.parent, static_cast<double>(s.intAttr("Base", 1)), s.text("Unit"),
                     prefixCharacter(s.text("Prefix", QStringLiteral(" "))), min, max,
                     s.plainInt("Exponential", 1) != 0);
}

Control* makeTabs(WidgetSpec& s) {
    const QString owner = s.panel ? s.panel->caption : QString();
    // Tab controls are numbered in the order they are built, Tab0 first, and the number is taken
    // before the contents are populated, so tabs of the same panel nested inside get higher ones.
    // Reordering the tab elements of a panel therefore renames them. Without a panel the name is
    // Tab0 each time.
    const int number = s.panel ? s.panel->tabsCount++ : 0;
    auto* tabs = new Tabs(s.parent, owner, QStringLiteral("Tab%1").arg(number),
                          s.plainInt("HideTabs", 0) != 0);
    tabs->getTabWidget()->setTabPosition(s.client->getInitParams()->tabsOnTop ? QTabWidget::North
                                                                              : QTabWidget::South);
    s.client->populateBox(s.panel, tabs->widget, s.dialog, nullptr, s.node, tabs);
    return tabs;
}

}  // namespace

// The null pair ends the table and must stay last.
const WidgetTypeEntry textWidgetTypes[] = {
    {"Label", makeLabel},       {"Constant", makeConstant}, {"Translate", makeTranslate},
    {"Button", makeButton},     {"Check", makeCheck},       {"Radio", makeRadio},
    {"Bitfield", makeBitfield}, {"Combo", makeCombo},       {"AutoCombo", makeAutoCombo},
    {"Tabs", makeTabs},         {nullptr, nullptr}};

char prefixCharacter(const QString& prefix) {
    // Only the first character counts: "kilo" gives 'k'. The micro sign, U+00B5, fits in one byte,
    // but the Greek letter mu, U+03BC, which looks the same, does not and gives 0. Where char is
    // signed, characters above 0x7F come out negative.
    if (prefix.isEmpty() || prefix[0].unicode() > 0xFF) return 0;
    return static_cast<char>(prefix[0].unicode());
}
