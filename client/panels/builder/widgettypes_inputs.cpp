// The widget types of number inputs, knobs, indicators and text fields: which
// control each Type makes, from which attributes, and what is wired after it.

#include <QColor>
#include <QStringList>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "client/controls/control.h"
#include "client/controls/edit.h"
#include "client/controls/editunit.h"
#include "client/controls/eventlabel.h"
#include "client/controls/knob.h"
#include "client/controls/meter.h"
#include "client/controls/msgbox.h"
#include "client/controls/progress.h"
#include "client/controls/slider.h"
#include "client/controls/stringedit.h"
#include "client/controls/symbolic.h"
#include "client/controls/walker.h"
#include "client/core/prefdialog.h"
#include "client/panels/builder/panelbuild.h"
#include "util/docnode.h"
#include "util/enummap.h"
#include "util/qthelpers.h"

namespace {

// Hands out the address of the preference and not its value, so a control that keeps the pointer
// sees later changes of the setting. The client's parameters therefore have to outlive the
// controls.
bool* selectOnFocus(const WidgetSpec& s) {
    return &s.client->getInitParams()->selOnFocus;
}

// The control of the element's last child, built apart to stand in the
// caption's place; none when the children make no control.
Control* embeddedControl(WidgetSpec& s) {
    return s.client->populateBox(s.panel, nullptr, nullptr, nullptr, s.node, nullptr);
}

// The embedded control is built first because the constructor takes it. Without attributes the
// limits arrive as 1 and -1, a minimum above the maximum, which no ordinary range has.
Control* makeEdit(WidgetSpec& s) {
    Control* embedded = embeddedControl(s);
    auto* edit = new Edit(s.caption, s.parent, embedded, s.text("Display"), s.dbl("Min", 1),
                          s.dbl("Max", -1), s.scale, selectOnFocus(s));
    // The client's preference stands in when the attribute is missing. It is read once, while the
    // panel is built, unlike the focus setting, which is passed as a pointer.
    edit->precision = s.intAttr("Accuracy", s.client->getInitParams()->floatAccuracy);
    edit->tolerance = s.intAttr("Tolerance", s.client->getInitParams()->floatTolerance);
    return edit;
}

// Any text but the exact "On" and "User" gives 0, so "Off", "on" and an empty attribute all mean
// the same.
int prefixMode(const QString& fixPrefix) {
    if (fixPrefix == QLatin1String("On")) return 1;
    if (fixPrefix == QLatin1String("User")) return 2;
    return 0;
}

Control* makeXedit(WidgetSpec& s) {
    const QString toNumber = s.text("Value2Number");
    const QString toValue = s.text("Number2Value");
    // The two formulas convert in opposite directions, so either both are given or neither:
    // Value2Number alone is refused with the place in the panel file. The check comes before
    // anything is built, so the exception leaves no half-made control behind.
    if (toNumber.isEmpty() != toValue.isEmpty())
        throw XmlError("Unbalanced formula", s.node->source, s.node->line);
    // An address or index for the upper word marks a 64-bit value. -1 stands for a missing
    // attribute, so writing -1 has the same effect as leaving it out.
    const bool wide = s.intAttr("AddressMsw", -1) != -1 || s.intAttr("IndexMsw", -1) != -1;
    // The top of a 64-bit value as a double is 2^63, one past what the edit holds;
    // the edit keeps it at 2^63 - 1.
    const double minDefault = wide ? static_cast<double>(std::numeric_limits<qint64>::min())
                                   : static_cast<double>(std::numeric_limits<qint32>::min());
    // These are defaults for a missing Min or Max. The 32-bit limits, -2147483648 and 2147483647,
    // are exact as doubles, so rounding concerns the wide case alone.
    const double maxDefault = wide ? static_cast<double>(std::numeric_limits<qint64>::max())
                                   : static_cast<double>(std::numeric_limits<qint32>::max());
    // Type, address and index in hexadecimal: an Xedit at address 1200, index 3 is named
    // Xedit-4b0-3. The casts make a negative number print as its unsigned pattern, so -1 reads
    // ffffffff. Edits for the same value in different panels get the same name.
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(s.type)
                             .arg(static_cast<uint>(s.address), 0, 16)
                             .arg(static_cast<uint>(s.index), 0, 16);
    Control* embedded = embeddedControl(s);
    // Unless the attributes say otherwise, the value is signed, the prefix is a blank in mode 0,
    // Spectro is on, and Label and Average are off.
    auto* edit = new EditUnit(s.caption, s.parent, embedded, s.text("Unit"), s.scale,
                              s.dbl("Offset", 0), s.plainInt("Unsigned", 0) != 0,
                              s.dbl("Min", minDefault), s.dbl("Max", maxDefault),
                              prefixCharacter(s.text("Prefix", QStringLiteral(" "))),
                              prefixMode(s.text("FixPrefix", QStringLiteral("Off"))), s.readOnly,
                              s.intAttr("Spectro", 1) != 0, s.intAttr("Label", 0) != 0,
                              selectOnFocus(s), s.intAttr("Average", 0), name);
    edit->setAccuracy(s.intAttr("Accuracy", s.client->getInitParams()->floatAccuracy));
    edit->setTolerance(s.intAttr("Tolerance", s.client->getInitParams()->floatTolerance));
    edit->setParamGroup(s.text("ParamGroup"));
    // Both texts are empty or both are filled here, thanks to the check at the top.
    edit->setFormulas(toNumber, toValue);
    // A step chosen in one edit reaches the edits of every panel through the client.
    QObject::connect(edit, &EditUnit::sendTel, s.client,
                     qOverload<bool, int, int, int>(&Qtclient::sendClient));
    // Joined to the client's signal, which the next line connects back to this edit, so the edit
    // that sent a step hears it again like all the others.
    QObject::connect(edit, &EditUnit::stepChanged, s.client, &Qtclient::xeditStepChanged);
    QObject::connect(s.client, &Qtclient::xeditStepChanged, edit, &EditUnit::changeStep);
    return edit;
}

// Only the exact word "Vertical" turns the slider upright. Missing limits give 1 to 100 in steps
// of 1, a usable range, unlike the inverted defaults of makeEdit.
Control* makeSlider(WidgetSpec& s) {
    const Qt::Orientation orientation =
        s.text("Orientation") == QLatin1String("Vertical") ? Qt::Vertical : Qt::Horizontal;
    Control* embedded = embeddedControl(s);
    auto* slider = new Slider(s.caption, orientation, s.dbl("Min", 1), s.dbl("Max", 100),
                              s.dbl("Step", 1), s.scale, s.parent, embedded, selectOnFocus(s));
    // Applies 500 when the panel does not set Update.
    slider->updateInterval = s.intAttr("Update", 500);
    return slider;
}

Control* makeWalker(WidgetSpec& s) {
    return new Walker(s.caption, s.parent, s.plainInt("Targets", 2));
}

Control* makeKnob(WidgetSpec& s) {
    return new Knob(s.caption, s.parent);
}

// The default Mask of -1 has all bits set, so masking with it leaves a value whole. The icons are
// looked up by name, and a missing attribute is looked up as an empty name.
Control* makeLed(WidgetSpec& s) {
    auto* led = new EventLabel(s.caption, s.parent, s.text("Red"), s.text("Green"), s.text("Grey"),
                               s.text("Yellow"), s.text("DefaultColor"), s.plainInt("Mask", -1));
    led->setPixmapRed(s.client->findPixmap(s.text("IconRed")));
    led->setPixmapGreen(s.client->findPixmap(s.text("IconGreen")));
    led->setPixmapGrey(s.client->findPixmap(s.text("IconGrey")));
    led->setPixmapYellow(s.client->findPixmap(s.text("IconYellow")));
    return led;
}

Control* makeTrafficLight(WidgetSpec& s) {
    auto* light = new TrafficLightC(s.caption, s.parent, s.text("Red"), s.text("Green"),
                                    s.text("Yellow"), s.plainInt("Mask", -1));
    // Besides the common Mask each colour has its own, so the three lamps can follow different
    // bits of one value; -1 again covers all bits.
    light->setColorMasks(s.plainInt("MaskRed", -1), s.plainInt("MaskGreen", -1),
                         s.plainInt("MaskYellow", -1));
    return light;
}

Control* makeSymbolic(WidgetSpec& s) {
    auto* symbolic = new Symbolic(s.parent);
    const QString symbols = s.text("Symbols");
    if (!symbols.isEmpty()) {
        // The captions of this map are icon names: the icon named at a position is stored under
        // the value at the same position. Without Symbols the control starts with no pictures.
        const EnumMap map(symbols);
        const QStringList captions = map.getCaptions();
        for (int pos = 0; pos < captions.size(); ++pos)
            symbolic->addSymbol(map.getValueByPos(pos), s.client->findPixmap(captions[pos]));
    }
    return symbolic;
}

// Lower-casing is applied to what formula() returns, so "Red" and "red" name the same colour
// whether written plainly or produced by a formula.
Control* makeProgress(WidgetSpec& s) {
    // Background names the text shown and Format the colour behind the bar, as
    // panels have always written them.
    return new Progress(s.plainInt("MaxVal", 100), s.formula("Color").toLower(),
                        s.formula("Background").toLower(), s.formula("Format").toLower(), s.parent);
}

Control* makeMeter(WidgetSpec& s) {
    const int style = s.intAttr("Style", -1);
    // Cuts off the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    const double period = std::trunc(s.dbl("Period", 1));
    // The style is cast only when it is 0, 1 or 2; a missing one is -1 and gives the horizontal
    // meter. A period of 1e9 or more in size, or one that is not a number, fails the comparison
    // and becomes 0, because converting a double that does not fit an int is undefined.
    return new Meter(s.caption, s.parent, s.scale, s.dbl("Min", 1), s.dbl("Max", -1),
                     style >= 0 && style <= 2 ? static_cast<MeterStyle>(style) : MeterHorizontal,
                     std::abs(period) < 1e9 ? static_cast<int>(period) : 0);
}

Control* makeMessageBox(WidgetSpec& s) {
    return new MsgBox(s.caption, s.parent);
}

// A negative letter count would read as a huge one.
unsigned letterCount(const WidgetSpec& s) {
    // A missing attribute gives 4 letters, and -3 gives 0; cast directly, it would be 4294967293.
    return static_cast<unsigned>(std::max(0, s.intAttr("MaxLetters", 4)));
}

// Padding is on unless set to 0, and LetterIndex starts at 0.
Control* makeStringEdit(WidgetSpec& s) {
    Control* embedded = embeddedControl(s);
    return new StringEdit(s.caption, s.parent, embedded, s.text("Addressing"), s.readOnly,
                          letterCount(s), s.intAttr("LetterIndex", 0), s.intAttr("Padding", 1) != 0,
                          selectOnFocus(s));
}

// Takes no embedded control, so child elements are not built here as they are in makeStringEdit.
Control* makeSimpleStringEdit(WidgetSpec& s) {
    return new SimpleStringEdit(s.caption, s.parent, s.readOnly, letterCount(s), selectOnFocus(s));
}

}  // namespace

// Pairs the Type written in a panel with the function that makes it. The null pair marks the end
// for a reader that is not told the length, so new types go in before it.
const WidgetTypeEntry inputWidgetTypes[] = {{"Edit", makeEdit},
                                            {"Xedit", makeXedit},
                                            {"Slider", makeSlider},
                                            {"Walker", makeWalker},
                                            {"Knob", makeKnob},
                                            {"Led", makeLed},
                                            {"TrafficLight", makeTrafficLight},
                                            {"Symbolic", makeSymbolic},
                                            {"Progress", makeProgress},
                                            {"Meter", makeMeter},
                                            {"MessageBox", makeMessageBox},
                                            {"StringEdit", makeStringEdit},
                                            {"SimpleStringEdit", makeSimpleStringEdit},
                                            {nullptr, nullptr}};
