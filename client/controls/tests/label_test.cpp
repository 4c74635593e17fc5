/*
 * Checks the text, picture, alignment, width, visibility and log file that Label derives from its
 * caption, unit, display type and current value. Most tests build a label on a panel, push a value
 * with change or ackTel and read the inner QLabel back through shown or picture. The online test
 * sends values through the fixture, and the log tests redirect the data folder first, since the
 * label opens its log during construction.
 */
#include "client/controls/label.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "base/testkit/tracecapture.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

// A single solid colour, so that picture can identify it from one pixel.
QPixmap filled(QColor colour) {
    QPixmap p(16, 16);
    p.fill(colour);
    return p;
}

QString shown(const Label& l) {
    return l.getLabel()->text();
}

// The colour of the picture shown, invalid for none.
QColor picture(const Label& l) {
    const QPixmap p = l.getLabel()->pixmap(Qt::ReturnByValue);
    return p.isNull() ? QColor() : p.toImage().pixelColor(1, 1);
}

// Points the local data folder at a scratch folder while it lives.
class ScratchDataFolder {
public:
    // On Linux QStandardPaths takes the data folder from this variable. dir is declared before old
    // and therefore exists when its path is used here. Create this object before any label that
    // logs.
    ScratchDataFolder() : old(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    }
    // Runs before dir is destroyed, so the variable stops pointing at the scratch folder before
    // that folder is removed.
    ~ScratchDataFolder() { qputenv("XDG_DATA_HOME", old); }
    QString logFolder() const {
        // Looked up on each call, so the result is the scratch folder only while this object
        // lives.
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
    }
    QTemporaryDir dir;
    QByteArray old;
};

QString readAll(const QString& path) {
    QFile f(path);
    // An unreadable file reads as empty text, which splits into a single line and fails the
    // caller's line count.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(f.readAll());
}

}  // namespace

// Without %1 the text is caption, colon, value and unit. A %1 in the caption is replaced wherever
// it occurs, and the unit is then dropped. An empty value drops both colon and unit, and an empty
// caption drops the colon.
TEST(LabelFormat, CaptionValueAndUnitCombine) {
    const struct {
        const char *caption, *unit, *value, *expected;
    } cases[] = {
        {"Gain", " dB", "12", "Gain: 12 dB"},
        {"Gain %1 (set)", " dB", "12", "Gain 12 (set)"},
        {"%1/%1", "", "3", "3/3"},
        {"", " dB", "12", "12 dB"},
        {"Gain", " dB", "", "Gain"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(formatText(c.caption, c.unit, c.value), c.expected);
    }
}

// Hex pads to four digits and grows beyond them, and a negative value prints as 64 bits. Float
// divides by the scale, so 1234 / 1000 with two decimals is 1.23. For Enum, the text before "!" is
// the caption, entries count from 0 unless "=n" sets their number, and an unlisted value shows
// "?": in "Off:On:Auto=5", 2 is unlisted because Auto took 5. The unit is not used there. Type
// names are case-sensitive, and an unknown one shows the bare caption.
TEST(Label, EachDisplayTypeShowsTheValue) {
    QWidget panel;
    const struct {
        const char *display, *caption, *unit;
        double scale;
        int accuracy, value;
        const char* expected;
    } cases[] = {
        {"Decimal", "Gain", " dB", 1, 4, 12, "Gain: 12 dB"},
        {"Decimal", "Gain %1 (set)", " dB", 1, 4, 12, "Gain 12 (set)"},
        {"Decimal", "", " dB", 1, 4, -3, "-3 dB"},
        {"Hex", "Gain", " dB", 1, 4, 255, "Gain: 0x00ff dB"},
        {"Hex", "", "", 1, 4, 74565, "0x12345"},
        {"Hex", "", "", 1, 4, -1, "0xffffffffffffffff"},
        {"Float", "", "", 1000, 2, 1234, "1.23"},
        {"Float", "U", " V", -4, 1, 10, "U: -2.5 V"},
        // A scale of 0 divides by 1.
        {"Float", "", "", 0, 1, 5, "5.0"},
        {"Enum", "Mode!Off:On:Auto=5", " dB", 1, 4, 1, "Mode: On"},
        {"Enum", "Mode!Off:On:Auto=5", "", 1, 4, 5, "Mode: Auto"},
        {"Enum", "Mode!Off:On:Auto=5", "", 1, 4, 2, "Mode: ?"},
        {"Enum", "Off:On", "", 1, 4, 0, "Off"},
        {"Enum", "Mode!=3", "", 1, 4, 3, "Mode"},
        // The last matching entry wins; an unreadable number reads 0.
        {"Enum", "A=1:B=1:C=x", "", 1, 4, 1, "B"},
        {"Enum", "A=1:B=1:C=x", "", 1, 4, 0, "C"},
        {"Enum", "P!A!B", "", 1, 4, 0, "P: A"},
        {"Status", "Ready", " V", 1, 4, 7, "Ready"},
        {"decimal", "Ready", " V", 1, 4, 7, "Ready"},
        {"", "", "", 1, 4, 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.caption + " " + std::to_string(c.value));
        Label l(c.caption, &panel, false, c.unit, c.display, c.scale, 0, false, QString());
        l.setAccuracy(c.accuracy);
        l.change(c.value);
        EXPECT_EQ(shown(l), c.expected);
    }
}

// The largest int as accuracy must be capped at 99 decimals, giving a text of 101 characters.
TEST(Label, AHugeAccuracyShowsNoMoreDecimalsThanADoubleHolds) {
    QWidget panel;
    Label l("", &panel, false, "", "Float", 1, 0, false, QString());
    l.setAccuracy(2147483647);
    l.change(3);
    EXPECT_EQ(shown(l), "3." + QString(99, QLatin1Char('0')));
}

// While the handling is active, 1234567 is divided by 1000 and the accuracy of 2 rises to 3
// decimals, giving 1234.567. UnitForDeg turns it on with 2431 and off with 2432. The last step
// shows that EnableSpecialDegHandling at 0 wins although the unit is still 2431.
TEST(Label, MillidegreesDivideByAThousandMoreWithOneMoreDecimal) {
    QWidget panel;
    Label l("", &panel, false, "", "Float", 1, 0, true, QString());
    l.setAccuracy(2);
    l.addAddress("UnitForDeg", 300, 0);
    l.addAddress("EnableSpecialDegHandling", 301, 0);
    const struct {
        int address, value;
        const char* expected;
    } steps[] = {{300, 2431, "1234.567"},
                 {300, 2432, "1234567.00"},
                 {300, 2431, "1234.567"},
                 {301, 0, "1234567.00"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        // The address word decides which of the two named addresses receives the value; the
        // label's own value comes from the change call that follows.
        int words[] = {24, UC_ACK, s.address, 0, 0, 0, s.value};
        l.ackTel(reinterpret_cast<UcAckTelegram*>(words));
        l.change(1234567);
        EXPECT_EQ(shown(l), s.expected);
    }
}

TEST(Label, PlaceholderUntilTheFirstValueAndCaptionChangesRenderAtOnce) {
    QWidget panel;
    Label l("Gain", &panel, false, " dB", "Decimal", 1, 0, false, QString());
    EXPECT_EQ(shown(l), "Gain: -9999 dB");
    l.setCaption("Amp");
    // The -9999 is display text only. The stored value is still 0, and that is what a new
    // rendering shows.
    EXPECT_EQ(shown(l), "Amp: 0 dB");
}

TEST(Label, EnumerationWidthFitsTheWidestEntry) {
    QWidget panel;
    Label l("Mode!Off:Automatic:On", &panel, false, "", "Enum", 1, 0, false, QString());
    // The width is measured with the caption included, because that is the full text a value
    // displays.
    const int widest = l.getLabel()->fontMetrics().horizontalAdvance("Mode: Automatic");
    for (int v : {0, 1, 7}) {
        SCOPED_TRACE(v);
        l.change(v);
        // Equal minimum and maximum fix the width, so changing the value, even to the unlisted 7,
        // does not move neighbouring controls.
        EXPECT_EQ(l.getLabel()->minimumWidth(), widest + 2);
        EXPECT_EQ(l.getLabel()->maximumWidth(), widest + 2);
    }
}

TEST(Label, PicturesByValue) {
    QWidget panel;
    Label l("", &panel, false, "", "Graph", 1, 0, false, QString());
    // An empty picture leaves nothing to show, even for the current value 0.
    l.setPixmap(QPixmap(), 0);
    EXPECT_FALSE(picture(l).isValid());
    // The picture for 0 shows as soon as it is stored.
    l.setPixmap(filled(Qt::red), 0);
    EXPECT_EQ(picture(l), QColor(Qt::red));
    // Storing a picture for a value other than the current one must not change the display.
    l.setPixmap(filled(Qt::blue), 1);
    EXPECT_EQ(picture(l), QColor(Qt::red));
    l.change(1);
    EXPECT_EQ(picture(l), QColor(Qt::blue));
    // A value without a picture clears the label instead of keeping the previous picture.
    l.change(2);
    EXPECT_FALSE(picture(l).isValid());
    l.change(0);
    EXPECT_EQ(picture(l), QColor(Qt::red));
}

// Words are matched without regard to case or to the separator between them. An axis that no word
// sets is centred, so "TOP" gains AlignHCenter. Center sets both axes, which is why "Left Center"
// keeps both centre flags beside AlignLeft, whereas HCenter and VCenter set one.
TEST(Label, AlignmentWords) {
    QWidget panel;
    const struct {
        const char* spec;
        Qt::Alignment expected;
    } cases[] = {
        {"right|bottom", Qt::AlignRight | Qt::AlignBottom},
        {"Center", Qt::AlignCenter},
        {"", Qt::AlignCenter},
        {"VCenter Left", Qt::AlignLeft | Qt::AlignVCenter},
        {"Top HCenter", Qt::AlignTop | Qt::AlignHCenter},
        {"TOP", Qt::AlignTop | Qt::AlignHCenter},
        {"Left Center", Qt::AlignLeft | Qt::AlignCenter},
        {"nonsense", Qt::AlignCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        Label l("x", &panel, false, "", "", 1, 0, false, QString());
        l.setAlignment(c.spec);
        EXPECT_EQ(l.getLabel()->alignment(), c.expected);
    }
}

class LabelOnline : public OnlineControlTest {
protected:
    // Outlives the labels, which are local to the test bodies.
    QWidget panel;
};

TEST_F(LabelOnline, FollowsServerValuesAndItsShowAddress) {
    Label l("Gain", &panel, true, " dB", "Decimal", 1, 40, false, QString());
    l.address = 100;
    l.index = 0;
    wire(l);
    // Added after wire, and still expected to receive its server values.
    l.addAddress("Show", 300, 0);
    // isVisible is true only when the parent is shown too, so the visibility checks below need
    // this.
    panel.show();
    EXPECT_EQ(l.getLabel()->textFormat(), Qt::RichText);
    EXPECT_EQ(l.getLabel()->minimumWidth(), 40);
    ack(100, 0, 12);
    EXPECT_EQ(shown(l), "Gain: 12 dB");
    ack(300, 0, 0);
    EXPECT_FALSE(l.getLabel()->isVisible());
    // A value other than 1 also shows the label again.
    ack(300, 0, 3);
    EXPECT_TRUE(l.getLabel()->isVisible());
    EXPECT_EQ(sets(), Lines{});
}

TEST(LabelLog, EveryShownTextIsLoggedWithItsTime) {
    ScratchDataFolder data;
    QWidget panel;
    const QString path = data.logFolder() + "/gain.log";
    {
        // The label lives in its own block, so it is destroyed before the log is read.
        Label l("Gain", &panel, false, " dB", "Decimal", 1, 0, false, "gain.log");
        EXPECT_TRUE(l.hasLog());
        l.address = 100;
        l.index = 0;
        int twelve[] = {24, UC_ACK, 100, 0, 0, 0, 12};
        l.ackTel(reinterpret_cast<UcAckTelegram*>(twelve));
        // Changing the caption renders the text again with the stored value 12, which adds a
        // second log entry.
        l.setCaption("Amp");
    }
    const QStringList lines = readAll(path).split('\n');
    // Header line, empty line, two entries, and the empty piece after the final line break.
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_TRUE(QRegularExpression("^Created on: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "");
    // The placeholder shown before the log opened is not in it.
    const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d:\\d{3}; ");
    EXPECT_TRUE(stamp.match(lines[2]).hasMatch()) << lines[2].toStdString();
    // The time stamp takes 14 characters: twelve for hh:mm:ss:zzz, then a semicolon and a space.
    EXPECT_EQ(lines[2].mid(14), "Gain: 12 dB");
    EXPECT_EQ(lines[3].mid(14), "Amp: 12 dB");
    EXPECT_EQ(lines[4], "");
}

// Names with a slash or a backslash are refused, as are the two dot names. The label still works
// without its log.
TEST(LabelLog, OnlyABareFileNameInTheLogFolderIsWritten) {
    ScratchDataFolder data;
    QWidget panel;
    const char* const refused[] = {"../escape.log", "sub/x.log", "/tmp/abs.log", "..", ".",
                                   "dir\\x.log"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        testkit::TraceCapture trace;
        Label l("Gain", &panel, false, "", "Decimal", 1, 0, false, name);
        l.change(1);
        EXPECT_FALSE(l.hasLog());
        // The refusal is reported once, and the later change does not repeat it.
        EXPECT_EQ(trace.count("not a bare file name"), 1);
    }
    EXPECT_FALSE(QFile::exists(data.logFolder() + "/../escape.log"));
    EXPECT_FALSE(QFile::exists("/tmp/abs.log"));

    // An empty name means no log, and is no fault.
    testkit::TraceCapture trace;
    Label none("Gain", &panel, false, "", "Decimal", 1, 0, false, QString());
    EXPECT_FALSE(none.hasLog());
    EXPECT_EQ(trace.text(), "");
}

TEST(LabelScreens, OneOfEachDisplayType) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    // Declared after panel, so the labels are destroyed before their parent.
    std::vector<std::unique_ptr<Label>> labels;
    auto add = [&](const char* caption, const char* unit, const char* display, double scale,
                   int value) {
        labels.push_back(std::make_unique<Label>(caption, &panel, false, unit, display, scale, 0,
                                                 false, QString()));
        labels.back()->setAccuracy(2);
        labels.back()->change(value);
        column->addWidget(labels.back()->widget);
    };
    add("Caption only", "", "", 1, 0);
    add("Gain", " dB", "Decimal", 1, 12);
    add("Status", "", "Hex", 1, 255);
    add("Voltage", " V", "Float", 1000, 1234);
    add("Mode!Off:On:Auto=5", "", "Enum", 1, 5);
    add("", "", "Graph", 1, 1);
    QPixmap lamp(20, 20);
    lamp.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the label.
        QPainter p(&lamp);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 170, 60));
        p.drawEllipse(2, 2, 16, 16);
    }
    // back() is the Graph label, because it was added last. Any label added after it would receive
    // the picture instead.
    labels.back()->setPixmap(lamp, 1);
    labels.back()->change(1);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "label_display_types"));
}
