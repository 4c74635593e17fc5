// Every control that turns a device value and a unit into text, fed units with
// and without an SI prefix: each shows the value in the unit it names, so a
// prefix is neither applied twice nor lost.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <string>

#include "client/controls/combo.h"
#include "client/controls/editunit.h"
#include "client/controls/label.h"
#include "util/unitedit.h"

namespace {

// A unit as the server names it (a code) and as a panel names it (Unit and
// Prefix), with the text a reader must see.
struct Unit {
    int code;
    const char* base;
    char prefix;
    const char* text;
};
const Unit UNITS[] = {
    {0x17D, "m", 'n', "nm"}, {0x17E, "m", 'u', "\u00b5m"}, {0x27F, "V", 'm', "mV"},
    {0x47C, "s", 'p', "ps"}, {0x280, "V", ' ', "V"},  // without a prefix
    {0xF80, "%", ' ', "%"},                           // marked as taking none
};

struct Readout {
    const char* place;
    // The text shown for 465 of the unit.
    std::function<QString(const Unit&)> show;
};

EditUnit* xedit(QWidget* parent, const QString& unit, double scale, char prefix) {
    return new EditUnit(QString(), parent, nullptr, unit, scale, 0, false, -2147483648.0,
                        2147483647.0, prefix, 0, false, false, false, nullptr, 0,
                        QStringLiteral("Xedit-readout"));
}

const Readout READOUTS[] = {
    {"edit whose unit comes from the server",
     [](const Unit& u) {
         QWidget panel;
         EditUnit* e = xedit(&panel, QString(), 1, ' ');
         e->special(QStringLiteral("Unit"), u.code);
         emit e->ackd64(465);  // as an acknowledged value arrives
         return e->getEdit()->text();
     }},
    {"edit whose unit comes from the server, with a scale from it",
     [](const Unit& u) {
         QWidget panel;
         EditUnit* e = xedit(&panel, QString(), 1, ' ');
         e->special(QStringLiteral("Unit"), u.code);
         e->special(QStringLiteral("Scale"), 1000);
         emit e->ackd64(465000);  // as an acknowledged value arrives
         return e->getEdit()->text();
     }},
    {"edit with Scale, Unit and Prefix of its panel",
     [](const Unit& u) {
         QWidget panel;
         EditUnit* e = xedit(&panel, QString::fromUtf8(u.base), 1000, u.prefix);
         emit e->ackd64(465000);  // as an acknowledged value arrives
         return e->getEdit()->text();
     }},
    {"list of values with Factor, Unit and Prefix of its panel",
     [](const Unit& u) {
         QWidget panel;
         Combo c(QString(), &panel, 465, QString::fromUtf8(u.base), u.prefix, 1, 1, false);
         // The one entry follows the box's "[select]".
         return c.getListBox()->itemText(c.getListBox()->count() - 1);
     }},
    {"label with Scale and Unit",
     [](const Unit& u) {
         QWidget panel;
         Label l(QString(), &panel, false, QString::fromUtf8(u.text), QStringLiteral("Float"), 1000,
                 0, false, QString());
         l.change(465000);
         return l.getLabel()->text();
     }},
};

TEST(Readouts, EveryControlShowsTheValueInTheUnitItNames) {
    static const QRegularExpression re(QStringLiteral("^(-?[0-9]+(?:\\.[0-9]+)?) ?(\\S*)$"));
    for (const Readout& r : READOUTS) {
        for (const Unit& u : UNITS) {
            SCOPED_TRACE(std::string(r.place) + " in " + u.text);
            const QString text = r.show(u);
            const QRegularExpressionMatch m = re.match(text.trimmed());
            ASSERT_TRUE(m.hasMatch()) << '"' << qPrintable(text) << '"';
            EXPECT_EQ(m.captured(1).toDouble(), 465) << qPrintable(text);
            EXPECT_EQ(m.captured(2), QString::fromUtf8(u.text)) << qPrintable(text);
        }
    }
}

}  // namespace
