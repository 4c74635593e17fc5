// What the utility library keeps as text comes back: saved values as their
// owners read them, the saved states of detachable widgets and tab pages from
// a profile, and the text conversions of serial numbers and Latin-1.
#include <gtest/gtest.h>

#include <QMap>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "base/algo.h"
#include "util/qthelpers.h"
#include "util/removablewidget.h"
#include "util/savable.h"
#include "util/tests/guitest.h"
#include "util/tests/savedstate.h"

namespace {

using savedstate::loadProfile;
using savedstate::Place;

// The values of owner as a profile keeps them.
QMap<QString, QString> profileOf(const QString& owner) {
    QMap<QString, QString> out;
    for (Savable* s : Savable::_savableList)
        if (s->getOwner() == owner && s->getToBeSaved()) out[s->getName()] = s->getValue();
    return out;
}

// A value kept by one Savable and handed to a new one of another run.
QString keptAndRestored(const std::function<void(Savable&)>& set) {
    QString kept;
    {
        Savable s(nullptr, "V", "Writer", true);
        set(s);
        kept = s.getValue();
    }
    Savable back(nullptr, "V", "Reader", true);
    back.setValueFromExt("Reader", "V", kept);
    return back.getValue();
}

TEST(RoundTrip, SavedNumbersReadBackByTheirOwners) {
    for (int v : {INT_MIN, INT_MAX, 0, -1, 1234567, -2000001, 16777215}) {
        SCOPED_TRACE(v);
        bool ok = false;
        EXPECT_EQ(keptAndRestored([v](Savable& s) { s.setValue(v); }).toInt(&ok), v);
        EXPECT_TRUE(ok);
    }
    for (long long v : {LLONG_MIN, LLONG_MAX, 4886718345LL, -1234567890123456789LL}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(keptAndRestored([v](Savable& s) { s.setValue(v); }).toLongLong(), v);
    }
    for (double v : {0.12345678901234559, 1234567.0, -2000001.0, 16777215.0, 123456.7, 0.1,
                     -1.0 / 3, 1e-300, std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::denorm_min(), 9007199254740993.0}) {
        SCOPED_TRACE(v);
        const QString text = keptAndRestored([v](Savable& s) { s.setValue(v); });
        EXPECT_EQ(text.toDouble(), v) << text.toStdString();
    }
    // Texts of older runs, six digits, read as they always did.
    EXPECT_EQ(
        keptAndRestored([](Savable& s) { s.setValue(QStringLiteral("1.23457e+06")); }).toDouble(),
        1234570.0);
}

TEST(RoundTrip, SavedTextsComeBackAsTheyWere) {
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("<a b=\"c\"> & 'd'"),
        QStringLiteral("one\ntwo\r\nthree"),
        QString::fromUtf8("\u0394z stage \u4e2d /home/\u7528\u6237/p.ovc"),
        QString(100000, QLatin1Char('x')),
    };
    for (const QString& t : texts) {
        SCOPED_TRACE(t.left(40).toStdString());
        EXPECT_EQ(keptAndRestored([&t](Savable& s) { s.setValue(t); }), t);
    }
}

TEST(RoundTrip, SavedWidgetStatesComeBackFromAProfile) {
    const struct Case {
        const char* what;
        QMap<QString, QString> profile;
    } cases[] = {
        {"attached", {{"GeometryH", "0"}, {"Attached", "1"}}},
        {"detached at a place",
         {{"GeometryX", "90"},
          {"GeometryY", "30"},
          {"GeometryH", "100"},
          {"GeometryW", "200"},
          {"Attached", "0"}}},
        {"detached at the origin",
         {{"GeometryX", "0"},
          {"GeometryY", "0"},
          {"GeometryH", "60"},
          {"GeometryW", "120"},
          {"Attached", "0"}}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString owner = QStringLiteral("Widget %1").arg(run++);
        auto* w = new RemovableWidget(nullptr, owner, false);
        w->setMinimumSize(50, 40);
        Place place(w);
        place.show();
        loadProfile(owner, c.profile);
        const bool attached = c.profile.value("Attached") != "0";
        ASSERT_TRUE(guitest::waitUntil([&] { return w->getAttached() == attached; }));
        if (!attached) {
            EXPECT_EQ(w->pos(), QPoint(c.profile.value("GeometryX").toInt(),
                                       c.profile.value("GeometryY").toInt()));
            EXPECT_EQ(w->size(), QSize(c.profile.value("GeometryW").toInt(),
                                       c.profile.value("GeometryH").toInt()));
        }
        // The profile written next holds what was read.
        EXPECT_EQ(profileOf(owner), c.profile);
    }
    // Tab pages keep their place and whether the user hid them.
    for (const QMap<QString, QString>& tab :
         {QMap<QString, QString>{{"TabPosition", "2147483647"}, {"TabPresent", "0"}},
          QMap<QString, QString>{{"TabPosition", "7"}, {"TabPresent", "1"}}}) {
        const QString owner = QStringLiteral("Tab %1").arg(run++);
        TabsPage page(nullptr, owner, true);
        loadProfile(owner, tab);
        EXPECT_EQ(page.getPosition(), tab.value("TabPosition").toInt());
        EXPECT_EQ(page.getPresent(), tab.value("TabPresent") == "1");
        QMap<QString, QString> again = profileOf(owner);
        again.remove("GeometryH");
        again.remove("Attached");
        EXPECT_EQ(again, tab);
    }
}

TEST(RoundTrip, SerialNumbersReadBackWhatIsWritten) {
    for (unsigned serial : {0xD00000u, 0xFFFFFFu, 0xEABCDEu, 1u, 5u, 8u, 1001000u, 1150777u,
                            1201999u, 0x4154D2u, 0x6241370Fu, 0xC7006240u, 0xFDCE423Fu}) {
        const std::string text = algoRenderSerial(serial);
        SCOPED_TRACE(text);
        bool valid = false;
        EXPECT_EQ(serial, algoParseSerial(QString::fromLatin1(text.c_str()), &valid));
        EXPECT_TRUE(valid);
    }
    // What no layout holds is written so that it reads as no serial number.
    for (unsigned serial : {0xFFFFFFFFu, 0u, 9u, 0x1000u}) {
        const std::string text = algoRenderSerial(serial);
        SCOPED_TRACE(text);
        bool valid = true;
        algoParseSerial(QString::fromLatin1(text.c_str()), &valid);
        EXPECT_FALSE(valid);
    }
}

TEST(RoundTrip, Latin1TextsConvertBothWays) {
    QString every;
    for (int c = 1; c < 256; ++c) every += QChar(c);
    for (const QString& t :
         {every, QString(), QStringLiteral("<&\">\n"), QString(100000, QChar(0xE4))}) {
        const std::string bytes = qth_q2s(t);
        EXPECT_EQ(QString::fromLatin1(bytes.data(), static_cast<int>(bytes.size())), t);
    }
}

}  // namespace
