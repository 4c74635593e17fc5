// What the instrument controls write reads back with their own readers: the
// lithography path file, the path description and the action list, each with
// values at their limits. A value a format cannot hold is refused with a reason.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "base/xmldoc.h"
#include "client/instruments/pathaction.h"
#include "client/instruments/pathcontrol.h"
#include "client/instruments/shape.h"
#include "client/instruments/textlines.h"
#include "client/panels/vstring.h"
#include "util/qthelpers.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Whole numbers of 1 to 10 digits, both signs, and the hundredths and tenths that
// a division by 100 or 10 drops.
std::vector<int32_t> limitValues() {
    std::vector<int32_t> v = {0,    1,    -1,       3,        99,        -99,        201,
                              397,  -5,   10,       12345,    -12345,    1234567,    -7654321,
                              kMax, kMin, kMax - 1, kMin + 1, 123456789, 1999999999, -2000000001};
    for (int32_t p = 10; p < 1000000000; p *= 10) v.push_back(p - 1);
    return v;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<Path> throughFile(const Path& path) {
    XmlDoc doc;
    doc.setChild(path.toXml().release());
    XmlDoc back;
    back.setContent(doc.write(true), "path file");
    return makePathFromXml(back.getChild());
}

void expectSamePath(const Path& written, const Path& read) {
    ASSERT_EQ(read.commands.size(), written.commands.size());
    for (size_t i = 0; i < written.commands.size(); ++i) {
        SCOPED_TRACE(i);
        const LithoCommand& w = written.commands[i];
        const LithoCommand& r = read.commands[i];
        EXPECT_EQ(r.type, w.type);
        EXPECT_EQ(r.x, w.x);
        EXPECT_EQ(r.y, w.y);
        EXPECT_EQ(r.speed, w.speed);
        EXPECT_EQ(r.time, w.time);
        EXPECT_EQ(r.beamOn, w.beamOn);
    }
}

LithoCommand move(int32_t x, int32_t y, int32_t speed) {
    LithoCommand c;
    c.type = LithoCommand::Move;
    c.x = x;
    c.y = y;
    c.speed = speed;
    return c;
}

}  // namespace

TEST(RoundTrip, LithographyPathKeepsEveryHundredth) {
    const std::vector<int32_t> values = limitValues();
    Path path;
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t v = values[i];
        path.addCommand(move(v, values[values.size() - 1 - i], v));
        LithoCommand beam;
        beam.type = LithoCommand::Beam;
        beam.beamOn = i % 2 == 0;
        path.addCommand(beam);
        LithoCommand wait;
        wait.type = LithoCommand::Wait;
        wait.time = v;
        path.addCommand(wait);
    }
    LithoCommand handshake;
    handshake.type = LithoCommand::Handshake;
    path.addCommand(handshake);
    expectSamePath(path, *throughFile(path));

    // A long path, as a filling gives them.
    Path many;
    for (int32_t i = 0; i < 100000; ++i) many.addCommand(move(i * 7 - 350000, -i, 100 + i));
    expectSamePath(many, *throughFile(many));
    // An empty one stays empty.
    EXPECT_TRUE(throughFile(Path())->commands.empty());
}

TEST(RoundTrip, PathDescriptionKeepsEveryPointInEveryUnit) {
    testkit::ScratchDir scratch;
    const QString base = QString::fromStdString(scratch.path());
    QString answer;  // the file every file dialog chooses
    QStringList boxes;
    QthResponderScope scope([&](QthModalRequest& r) {
        if (r.kind == QthModalRequest::MessageBox) {
            boxes << r.text;
            r.clickButton(QMessageBox::Ok);
            return;
        }
        r.selectFiles({answer});
    });
    const std::vector<int32_t> values = limitValues();
    // Every value as x, with others as y, up to the most points a path has.
    std::vector<PathControl::Point> points;
    for (size_t k = 0; static_cast<int>(points.size()) < PathControl::kMaxPoints; ++k)
        points.push_back({values[k % values.size()], values[(k * 7 + 3) % values.size()]});

    const std::pair<int, const char*> units[] = {
        {1, "pm"}, {1000, "nm"}, {1000000, "um"}, {1000000000, "mm"}};
    for (const auto& unit : units) {
        SCOPED_TRACE(unit.second);
        QWidget panel;
        PathControl c("Path", &panel);
        // The control writes in the unit of the file it loaded last.
        answer = base + "/unit.txt";
        ASSERT_EQ(saveTextLines(answer, {"Path", QStringLiteral("Unit: ") + unit.second}),
                  QString());
        c.clickedLoadButton();
        ASSERT_EQ(c.getUnitFactor(), unit.first);
        for (size_t i = 0; i < points.size(); ++i) {
            c.setCoordX(static_cast<int>(i), points[i].x);
            c.setCoordY(static_cast<int>(i), points[i].y);
        }
        c.setPathMode(static_cast<int>(points.size()));
        answer = base + "/saved.txt";
        c.clickedSaveButton();
        EXPECT_EQ(boxes, QStringList{});

        QByteArray bytes = readAll(answer);
        QBuffer back(&bytes);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        PathControl::Description r;
        testkit::TraceCapture trace;
        PathControl::readDescription(back, answer, r, [](const QString&, int, int) {});
        EXPECT_FALSE(trace.contains("Path file")) << trace.text();
        EXPECT_EQ(r.unitFactor, unit.first);
        EXPECT_EQ(r.pathMode, static_cast<int>(points.size()));
        EXPECT_EQ(r.points, points);

        // The grid: its counts at the ends of their range and three corners.
        c.setGridPointsX(kMax);
        c.setGridPointsY(kMin);
        c.setPathMode(-1);
        c.clickedSaveButton();
        bytes = readAll(answer);
        QBuffer grid(&bytes);
        ASSERT_TRUE(grid.open(QIODevice::ReadOnly));
        PathControl::Description g;
        PathControl::readDescription(grid, answer, g, [](const QString&, int, int) {});
        EXPECT_FALSE(trace.contains("Path file")) << trace.text();
        EXPECT_EQ(g.pathMode, -1);
        EXPECT_EQ(g.gridPointsX, kMax);
        EXPECT_EQ(g.gridPointsY, kMin);
        EXPECT_EQ(g.points, std::vector<PathControl::Point>(points.begin(), points.begin() + 3));
    }
}

// Display texts come from aliases, which may be anything; the list comes back
// entry for entry, the file holding an entry's own name where its text could not
// be read back as a line.
TEST(RoundTrip, ActionListKeepsEveryEntryWhateverItsText) {
    testkit::ScratchDir scratch;
    const QString file = QString::fromStdString(scratch.path()) + "/actions.txt";
    struct Case {
        const char* name;  // the action
        QString text;      // what the user sees for it
        bool asName;       // the file names the action instead
    } cases[] = {
        {"Spec 1", "Spectrum <1> & \"2\"", false},
        {"Spec 2", "", true},
        {"Spec 3", QString(99, QLatin1Char('x')), true},
        {"Manual Handshake", QString(98, QLatin1Char('m')), false},
        {"External Handshake", "two\nlines", true},
        {"Move Z To Home", QString::fromUtf8("\u0394z \u4e2d home"), false},
        {"Autoapproach", QString::fromUtf8("\u00c4nfahren \u00e9"), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VStringManager strings;
        strings.constructStaticVString(k.text, k.name);
        QWidget panel;
        PathAction a("Actions", &panel, &strings);
        const std::vector<PathAction::ActionType>& table = a.getActionTable();
        const int entry = PathAction::findName(table, k.text);
        ASSERT_GE(entry, 0);
        ASSERT_EQ(table[entry].name, k.name);
        // The entry between two others, and many times over.
        QStringList texts = {table[0].text, k.text, table[1].text};
        for (int i = 0; i < 1000; ++i) texts << k.text;
        QStringList lines;
        ASSERT_EQ(PathAction::actionListLines(texts, table, &lines), QString());
        EXPECT_EQ(lines[1], k.asName ? QString::fromLatin1(k.name) : k.text);
        ASSERT_EQ(saveTextLines(file, lines), QString());
        QByteArray bytes = readAll(file);
        QBuffer in(&bytes);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        testkit::TraceCapture trace;
        EXPECT_EQ(PathAction::readActionList(in, file, table), texts);
        EXPECT_FALSE(trace.contains("Action list")) << trace.text();
    }
}

// A text that is not a line of its own, whose action's name another action shows:
// neither form would come back, and the save says so instead of writing.
TEST(RoundTrip, ActionListThatCannotBeWrittenIsRefused) {
    VStringManager strings;
    strings.constructStaticVString("", "Spec 2");
    strings.constructStaticVString("Spec 2", "Spec 1");
    QWidget panel;
    PathAction a("Actions", &panel, &strings);
    QStringList lines = {"kept"};
    EXPECT_EQ(PathAction::actionListLines({"Spec 2", ""}, a.getActionTable(), &lines),
              "Action 2 of the list cannot be saved: its text is not a line of its own and its "
              "name \"Spec 2\" stands for another action");
}
