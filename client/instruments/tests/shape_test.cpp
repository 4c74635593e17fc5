/*
 * Checks how XML path and shape descriptions become lists of LithoCommand, how such lists are
 * written back as XML, and which errors bad input raises. Most tests build a small document in
 * memory, pass its root to makePathFromXml and compare the resulting commands by position, so the
 * order of commands is part of what is tested. Some construct a Polygon directly to look at the
 * stored corners and the row crossings before any filling. Positions and speeds in the commands
 * are integers, a hundred times the value in the XML, so an X of 1.5 nm is expected as 150. The
 * last test runs the same reading on real files, where errors name the file's path.
 */
#include "client/instruments/shape.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/error.h"
#include "base/xmldoc.h"

namespace {

// A document read from text; its elements name "test.xml" and their lines.
struct Xml {
    explicit Xml(const std::string& text) { doc.setContent(text, "test.xml"); }
    // The node is reached through doc, so the tests keep the Xml in a local variable for as long
    // as they use the root.
    const XmlDocNode* root() const { return doc.getChild(); }
    XmlDoc doc;
};

// The message of the XmlError the call raises, or "" when it raises none.
std::string xmlErrorOf(const std::function<void()>& call) {
    // Only XmlError is caught. Another exception type passes through and fails the test, instead
    // of being taken for "no error".
    try {
        call();
    } catch (const XmlError& e) {
        return e.message;
    }
    return "";
}

// An expected command. It has no time field because expectCommands requires a time of 0, so it
// can't describe a Wait that lasts.
struct Cmd {
    int32_t type, x, y, speed;
    bool beamOn;
};
constexpr int32_t M = LithoCommand::Move, B = LithoCommand::Beam;

// beamOn is true even for moves made with the beam off: in a Move the field is not the beam's
// state, which is set by the last Beam command before it.
Cmd mv(int32_t x, int32_t y, int32_t speed) {
    return {M, x, y, speed, true};
}
// The speed of 10000 is what commands other than moves carry when nothing sets it; the Handshake
// in ReadsCommandsInTheirUnits shows the same value.
Cmd beam(bool on) {
    return {B, 0, 0, 10000, on};
}

// The size check comes first because ASSERT_EQ leaves this function on a mismatch, which keeps the
// loop from indexing past the shorter list. It leaves only this helper, not the calling test.
void expectCommands(const Path& path, const std::vector<Cmd>& want) {
    ASSERT_EQ(path.commands.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        const LithoCommand& c = path.commands[i];
        EXPECT_EQ(c.type, want[i].type);
        EXPECT_EQ(c.x, want[i].x);
        EXPECT_EQ(c.y, want[i].y);
        EXPECT_EQ(c.speed, want[i].speed);
        EXPECT_EQ(c.beamOn, want[i].beamOn);
        EXPECT_EQ(c.time, 0);
    }
}

std::string polygonFile(const std::string& attrs, const std::string& corners) {
    return "<ShapeFile Version=\"2\">\n<Polygon " + attrs + ">" + corners +
           "</Polygon>\n</ShapeFile>";
}

// std::to_string writes six decimals, so 10.01 becomes 10.010000, enough for the hundredths that
// the reader keeps.
std::string corners(std::initializer_list<std::pair<double, double>> points) {
    std::string out;
    for (const auto& p : points)
        out += "<C X=\"" + std::to_string(p.first) + "\" Y=\"" + std::to_string(p.second) + "\"/>";
    return out;
}

}  // namespace

TEST(PathFile, ReadsCommandsInTheirUnits) {
    const Xml xml(
        "<LithPath Version=\"2\">\n"
        "  <Move X=\"0.125\" Y=\"-0.125\" Speed=\"2.5\"/>\n"
        "  <Move X=\"7\" Other=\"1\"/>\n"
        "  <Beam/>\n"
        "  <Beam On=\"3\"/>\n"
        "  <Wait Time=\"2.5\"/>\n"
        "  <Handshake/>\n"
        "</LithPath>");
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->commands.size(), 6u);
    const LithoCommand* c = p->commands.data();
    EXPECT_EQ(c[0].type, LithoCommand::Move);
    EXPECT_EQ(c[0].x, 13);  // 12.5 rounds away from zero
    EXPECT_EQ(c[0].y, -13);
    EXPECT_EQ(c[0].speed, 250);
    EXPECT_EQ(c[1].x, 700);
    // The result is the same as for a Speed of 1 in the file.
    EXPECT_EQ(c[1].speed, 100);  // no Speed
    EXPECT_EQ(c[2].type, LithoCommand::Beam);
    EXPECT_FALSE(c[2].beamOn);  // no On
    // An On value other than 0 or 1 still switches the beam on, as the 3 here does.
    EXPECT_TRUE(c[3].beamOn);
    EXPECT_EQ(c[4].type, LithoCommand::Wait);
    EXPECT_EQ(c[4].time, 3);  // rounded, not scaled
    EXPECT_EQ(c[5].type, LithoCommand::Handshake);
    EXPECT_EQ(c[5].speed, 10000);
}

TEST(PathFile, VersionTwoWithoutChildrenIsAnEmptyPath) {
    const Xml xml("<LithPath Version=\"2\"/>");
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->commands.empty());
}

TEST(PathFile, RefusesOtherVersionsAndCommands) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A missing Version and one that isn't a number get the same refusal as an unsupported number.
    // The command cases put a valid Version first, as otherwise the version error would be the one
    // reported.
    const Case cases[] = {
        {"<LithPath Version=\"1\"/>",
         "test.xml line 1: Can't read path description format version"},
        {"<LithPath/>", "test.xml line 1: Can't read path description format version"},
        {"<LithPath Version=\"x\"/>",
         "test.xml line 1: Can't read path description format version"},
        // Command errors name the root's line.
        {"\n<LithPath Version=\"2\">\n<Move/>\n<Nop/>\n</LithPath>",
         "test.xml line 2: Path contains invalid command"},
        {"<LithPath Version=\"2\"><Jump/></LithPath>",
         "test.xml line 1: Path contains invalid command"},
        {"<Foo/>", "test.xml line 1: Unknown File Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Xml xml(c.text);
        EXPECT_EQ(xmlErrorOf([&] { makePathFromXml(xml.root()); }), c.message);
    }
    // The Path constructor checks the root's name itself and has its own message, unlike
    // makePathFromXml, which takes either kind of root and reports an unknown one.
    const Xml other("<ShapeFile Version=\"2\"/>");
    EXPECT_EQ(xmlErrorOf([&] { Path p(other.root()); }), "test.xml line 1: Not a path description");
}

TEST(PathFile, WriterKeepsHundredthsAndNamesEveryKind) {
    Path p;
    LithoCommand c;
    c.type = LithoCommand::Move;
    c.x = 12345;
    c.y = -12345;
    c.speed = 10099;
    p.addCommand(c);
    c.x = 100;
    c.y = -120;
    c.speed = 10000;
    p.addCommand(c);
    // A fresh command for the next kind keeps the x, y and speed of the moves from carrying over.
    c = LithoCommand();
    c.type = LithoCommand::Beam;
    c.beamOn = false;
    p.addCommand(c);
    c = LithoCommand();
    c.type = LithoCommand::Wait;
    c.time = 42;
    p.addCommand(c);
    c = LithoCommand();
    c.type = LithoCommand::Handshake;
    p.addCommand(c);
    c.type = 9;  // unknown kinds are written as waits
    c.time = 7;
    p.addCommand(c);

    const std::unique_ptr<XmlDocNode> root = p.toXml();
    EXPECT_EQ(root->name, "LithPath");
    EXPECT_EQ(root->findAttr("Version", ""), "2");
    ASSERT_EQ(root->children.size(), 6u);
    // This copies the pointers, so the erase below shortens the list but leaves the tree as it is.
    // The nodes still belong to the tree under root, which must outlive k.
    std::vector<XmlDocNode*> k = root->children;
    // Whole values keep the integer form of older files.
    EXPECT_EQ(k[1]->findAttr("X", ""), "1");
    // Trailing zeros are dropped: -120 is written as -1.2, not -1.20.
    EXPECT_EQ(k[1]->findAttr("Y", ""), "-1.2");
    EXPECT_EQ(k[1]->findAttr("Speed", ""), "100");
    // With the second move taken out, the remaining nodes are Move, Beam, Wait, Handshake and the
    // unknown kind, at indices 0 to 4.
    k.erase(k.begin() + 1);
    EXPECT_EQ(k[0]->name, "Move");
    EXPECT_EQ(k[0]->findAttr("X", ""), "123.45");
    EXPECT_EQ(k[0]->findAttr("Y", ""), "-123.45");
    EXPECT_EQ(k[0]->findAttr("Speed", ""), "100.99");
    EXPECT_EQ(k[1]->name, "Beam");
    EXPECT_EQ(k[1]->findAttr("On", ""), "0");
    EXPECT_EQ(k[2]->name, "Wait");
    EXPECT_EQ(k[2]->findAttr("Time", ""), "42");
    EXPECT_EQ(k[3]->name, "Handshake");
    EXPECT_TRUE(k[3]->attributes.empty());
    EXPECT_EQ(k[4]->name, "Wait");
    EXPECT_EQ(k[4]->findAttr("Time", ""), "7");

    // Nor does a kind below the table's start index it.
    Path odd;
    c.type = -2;
    odd.addCommand(c);
    EXPECT_EQ(odd.toXml()->children.at(0)->name, "Wait");
}

TEST(ShapeFile, ReadsVersionsOneAndTwoOnly) {
    struct Case {
        const char* version;
        bool accepted;
    };
    for (const Case& c : {Case{"1", true}, Case{"2", true}, Case{"3", false}, Case{"", false}}) {
        SCOPED_TRACE(c.version);
        // When c.version has no characters the attribute is left out altogether, rather than
        // written with nothing in it.
        const std::string attr = *c.version ? std::string(" Version=\"") + c.version + "\"" : "";
        const Xml xml("<ShapeFile" + attr + "><Point/></ShapeFile>");
        const std::string error = xmlErrorOf([&] { makePathFromXml(xml.root()); });
        EXPECT_EQ(error, c.accepted ? "" : "test.xml line 1: Can't read Shapefile format version");
    }
}

TEST(ShapeFile, PointIsExposedInFiveCommands) {
    const Xml xml(
        "<ShapeFile Version=\"1\"><Point X=\"1.5\" Y=\"-2\" PosSpeed=\"30\" Wait=\"2.5\" "
        "Beam=\"1\"/></ShapeFile>");
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->commands.size(), 5u);
    const LithoCommand* c = p->commands.data();
    // The beam goes off before the move so that travelling to the point exposes nothing; it is
    // then on only for the length of the Wait.
    EXPECT_EQ(c[0].type, LithoCommand::Beam);
    EXPECT_FALSE(c[0].beamOn);
    EXPECT_EQ(c[1].type, LithoCommand::Move);
    EXPECT_EQ(c[1].x, 150);
    EXPECT_EQ(c[1].y, -200);
    EXPECT_EQ(c[1].speed, 3000);
    EXPECT_TRUE(c[2].beamOn);
    EXPECT_EQ(c[3].type, LithoCommand::Wait);
    // A point's Wait is scaled by a hundred, so 2.5 gives 250. The Wait element of a path file is
    // only rounded, and there 2.5 gives 3.
    EXPECT_EQ(c[3].time, 250);
    EXPECT_FALSE(c[4].beamOn);

    const Xml defaults("<ShapeFile Version=\"1\"><Point Beam=\"0\"/></ShapeFile>");
    const std::unique_ptr<Path> d = makePathFromXml(defaults.root());
    EXPECT_EQ(d->commands[1].speed, 1000000);
    // With Beam="0" the third command is still present but says off, so a point keeps five
    // commands and the same indices.
    EXPECT_FALSE(d->commands[2].beamOn);
    EXPECT_EQ(d->commands[3].time, 0);
}

TEST(ShapeFile, ShapesFollowEachOtherAndUnknownElementsAreSkipped) {
    const Xml xml(
        "<ShapeFile Version=\"2\">\n<Point X=\"1\"/>\n<Text/>\n"
        "<Polygon Spacing=\"10\"><a/><b X=\"100\"/><c X=\"100\" Y=\"20\"/></Polygon>\n"
        "</ShapeFile>");
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    // Point: 5; triangle 20 nm high at 10 nm spacing: Beam off and one row of three.
    ASSERT_EQ(p->commands.size(), 9u);
    // Index 1 is the point's Move, and the polygon's commands start at index 5, right after the
    // point's five.
    EXPECT_EQ(p->commands[1].x, 100);
    EXPECT_EQ(p->commands[5].type, LithoCommand::Beam);
    EXPECT_FALSE(p->commands[5].beamOn);
    // The first row lies half a spacing below the top: 2000 - 500 = 1500. A row at 500 would be
    // only half a spacing above the bottom and is not made.
    EXPECT_EQ(p->commands[6].y, 1500);

    const Xml none("<ShapeFile Version=\"2\"><Text/><Image/></ShapeFile>");
    // A shape file without a known shape gives a null pointer, whereas a path file without
    // commands gives an empty Path. Callers have to test for null before using the result.
    EXPECT_EQ(makePathFromXml(none.root()), nullptr);
}

TEST(Polygon, SpacingBelowOneHundredthIsRefused) {
    const std::string square = corners({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const Xml fine(polygonFile("Spacing=\"0.01\"", square));
    const Polygon accepted(fine.root()->children[0]);
    // 0.01 is stored as 1, the smallest spacing accepted. The 0.004 below comes to 0.4 and rounds
    // to 0, with which the rows would never advance.
    EXPECT_EQ(accepted.spacing, 1);
    const Xml small("<ShapeFile Version=\"2\">\n\n<Polygon Spacing=\"0.004\">" + square +
                    "</Polygon></ShapeFile>");
    EXPECT_EQ(xmlErrorOf([&] { makePathFromXml(small.root()); }),
              "test.xml line 3: Polygon spacing too small, must be >= 1pm.");
    const Xml other("<Point/>");
    EXPECT_EQ(xmlErrorOf([&] { Polygon p(other.root()); }),
              "test.xml line 1: Not a polygon description");
}

TEST(Polygon, ReadsDefaultsAndCornersInHundredths) {
    const Xml xml(polygonFile("Handshake=\"1\"", corners({{0.125, -3}, {4, 5}})));
    // Two corners enclose no area, but the constructor only reads them; rows are worked out later,
    // when a path is made.
    const Polygon p(xml.root()->children[0]);
    // The defaults correspond to 1, 1000 and 10000 in the file, for Spacing, Speed and PosSpeed.
    EXPECT_EQ(p.spacing, 100);
    EXPECT_EQ(p.speed, 100000);
    EXPECT_EQ(p.posSpeed, 1000000);
    EXPECT_TRUE(p.beam);
    EXPECT_TRUE(p.handshake);
    EXPECT_EQ(p.xs, (std::vector<int32_t>{13, 400}));
    EXPECT_EQ(p.ys, (std::vector<int32_t>{-300, 500}));
}

TEST(Polygon, CrossingsOfAHorizontal) {
    // A trapezoid: bottom 0..100, top 25..75, 100 high (in stored units).
    const Xml xml(
        polygonFile("", "<a/><b X=\"1\"/><c X=\"0.75\" Y=\"1\"/><d X=\"0.25\" Y=\"1\"/>"));
    const Polygon p(xml.root()->children[0]);
    // The flag chooses the edge by its direction in corner order. True takes the edge going up,
    // from (100, 0) to (75, 100), which is at 87.5 for y 50; false takes the one going down, from
    // (75, 100) side round to (0, 0), which is at 12.5 there.
    EXPECT_EQ(p.findSectionWithHorizontal(50, true), 88);  // 87.5 away from zero
    EXPECT_EQ(p.findSectionWithHorizontal(50, false), 13);
    // Starting from -1 shows that both values were really written, as neither expected result is
    // negative.
    int32_t left = -1, right = -1;
    p.findSectionsWithHorizontal(50, &left, &right);
    EXPECT_EQ(left, 13);
    EXPECT_EQ(right, 88);
    // Either side can be wanted alone; here a null pointer for the left one is accepted and the
    // right one is still filled in.
    p.findSectionsWithHorizontal(50, nullptr, &right);
    EXPECT_EQ(right, 88);
    // A corner on the line counts once per direction; above the top none crosses.
    EXPECT_EQ(p.findSectionWithHorizontal(0, true), 100);
    // The rising edge counts at its lower end but not at its upper end, so it is found at y 0 and
    // not at y 100. The 0 returned here means that no edge crosses, and by value alone it can't be
    // told from a crossing at x 0.
    EXPECT_EQ(p.findSectionWithHorizontal(100, true), 0);
    EXPECT_EQ(p.findSectionWithHorizontal(101, false), 0);
}

TEST(Polygon, SquareIsFilledInAZigZagFromTheTop) {
    const Xml xml(polygonFile("Spacing=\"10\" Speed=\"5\" PosSpeed=\"7\"",
                              corners({{0, 0}, {100, 0}, {100, 100}, {0, 100}})));
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    // The first row is spelled out because it differs: the tip travels to its start at PosSpeed
    // with the beam off, and only then is the beam switched on.
    std::vector<Cmd> want = {beam(false), mv(0, 9500, 700), beam(true), mv(10000, 9500, 500)};
    bool right = false;
    // Each later row starts at the end where the previous one stopped, so the short step down runs
    // along the side of the square with the beam on. Rows from 8500 to 1500 make 8 pairs of moves,
    // and with the 4 commands above that gives 20.
    for (int32_t y = 8500; y >= 1500; y -= 1000, right = !right) {
        const int32_t from = right ? 0 : 10000;
        want.push_back(mv(from, y, 500));
        want.push_back(mv(10000 - from, y, 500));
    }
    ASSERT_EQ(want.size(), 20u);
    expectCommands(*p, want);
}

TEST(Polygon, RowsNeedMoreThanOneSpacingOfHeight) {
    struct Case {
        double height;  // nm
        bool handshake;
        size_t commands;
    };
    // A row is made only while it lies more than half a spacing above the bottom. At 10 nm the
    // first row would be at 1000 - 500 = 500, which is not above 500; at 10.01 nm it is at 1001 -
    // 500 = 501, so one row follows.
    const Case cases[] = {
        {10, false, 1},     // one spacing high: Beam off only
        {10.01, false, 4},  // one unit more: one row
        {10.01, true, 5},   // the handshake comes after the Beam off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const Xml xml(
            polygonFile(std::string("Spacing=\"10\"") + (c.handshake ? " Handshake=\"1\"" : ""),
                        corners({{0, 0}, {50, 0}, {50, c.height}, {0, c.height}})));
        const std::unique_ptr<Path> p = makePathFromXml(xml.root());
        ASSERT_EQ(p->commands.size(), c.commands);
        if (c.handshake) {
            EXPECT_EQ(p->commands[1].type, LithoCommand::Handshake);
        }
    }
    const Xml empty(polygonFile("", ""));
    // A polygon without corners still yields a path holding just the Beam off, not a null pointer.
    EXPECT_EQ(makePathFromXml(empty.root())->commands.size(), 1u);
}

TEST(Polygon, RowsCrossingTheOutlineFourTimesSkipTheGapWithTheBeamOff) {
    // A U: arms 0..10 and 20..30 nm wide from 20 to 40 nm high, joined below.
    const Xml xml(polygonFile(
        "Spacing=\"10\" Speed=\"5\" PosSpeed=\"7\"",
        corners({{0, 0}, {30, 0}, {30, 40}, {20, 40}, {20, 20}, {10, 20}, {10, 40}, {0, 40}})));
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    // At y 3500 the outline is crossed at 0, 1000, 2000 and 3000. The crossings pair up into
    // spans, and the gap from 1000 to 2000 is passed at PosSpeed with the beam off. The next row
    // takes the same spans in reverse, so it can start straight below the last point, inside the
    // right arm.
    expectCommands(*p, {beam(false),
                        // left to right through both arms
                        mv(0, 3500, 700), beam(true), mv(1000, 3500, 500), beam(false),
                        mv(2000, 3500, 700), beam(true), mv(3000, 3500, 500),
                        // back, the right arm first
                        mv(3000, 2500, 500), mv(2000, 2500, 500), beam(false), mv(1000, 2500, 700),
                        beam(true), mv(0, 2500, 500),
                        // the joined bottom row in one span
                        mv(0, 1500, 500), mv(3000, 1500, 500)});
}

// The path run as the scanner runs it: every stretch it moves with the beam on
// must lie inside the closed outline, and the 1 nm cells each row exposes are
// the cells of the shape on that row.
TEST(Polygon, ATeeIsExposedOnlyInsideItsOutline) {
    // A 0..100 nm bar from 50 to 60 nm high on a stem 40..60 nm wide.
    const Xml xml(polygonFile(
        "Spacing=\"5\"",
        corners({{40, 0}, {60, 0}, {60, 50}, {100, 50}, {100, 60}, {0, 60}, {0, 50}, {40, 50}})));
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    ASSERT_TRUE(p);
    // The tee is the union of two rectangles, the bar and the stem. Their edges count as inside
    // because rows end exactly on the outline.
    auto inside = [](double x, double y) {  // nm, the outline included
        return (x >= 0 && x <= 100 && y >= 50 && y <= 60) ||
               (x >= 40 && x <= 60 && y >= 0 && y <= 50);
    };
    std::map<int, std::set<int>> exposed;  // row (0.01 nm) -> 1 nm cells
    bool on = false;
    // The position before the current move. The starting value is not checked against the outline,
    // since the polygon's first move is made with the beam off.
    int32_t x = 0, y = 0;
    for (size_t i = 0; i < p->commands.size(); ++i) {
        const LithoCommand& c = p->commands[i];
        if (c.type == LithoCommand::Beam) on = c.beamOn;
        if (c.type != LithoCommand::Move) continue;
        if (on) {
            // The move is sampled at 1001 points, because both ends can lie inside while the line
            // between them leaves the shape. A straight move from (100, 52.5) in the bar to (60,
            // 47.5) in the stem would do that, cutting across the corner below the bar.
            for (int k = 0; k <= 1000; ++k) {
                const double px = (x + (c.x - x) * k / 1000.0) / 100;
                const double py = (y + (c.y - y) * k / 1000.0) / 100;
                if (!inside(px, py)) {
                    ADD_FAILURE() << "command " << i << " exposes " << px << ", " << py;
                    break;
                }
            }
            // Only horizontal moves expose cells of a row; steps between rows are checked against
            // the outline but not recorded. The set merges cells passed more than once.
            if (c.y == y)
                for (int cell = std::min(x, c.x) / 100; cell < std::max(x, c.x) / 100; ++cell)
                    exposed[y].insert(cell);
        }
        // The position is updated after moves with the beam off too, or the next exposed stretch
        // would be measured from the wrong place.
        x = c.x;
        y = c.y;
    }
    std::map<int, std::set<int>> want;
    // The rows run from 5750 down to 750, 11 in total: those at 5750 and 5250 cross the bar with
    // 100 cells, and the other 9 cross the stem with 20.
    for (int row = 5750; row > 250; row -= 500)
        for (int cell = row > 5000 ? 0 : 40; cell < (row > 5000 ? 100 : 60); ++cell)
            want[row].insert(cell);
    EXPECT_EQ(exposed, want);
}

TEST(Polygon, ATopRowOnTheTopCornerIsSkipped) {
    // Spacing 0.01 nm puts the first row on the top edge, which no edge crosses;
    // it must not send the tip to x 0.
    const Xml xml(polygonFile("Spacing=\"0.01\" Speed=\"5\" PosSpeed=\"7\"",
                              corners({{10, 0}, {20, 0}, {20, 0.03}, {10, 0.03}})));
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    // The outline is 3 units high and the spacing is 1, so after the skipped row at 3 the rows at
    // 2 and 1 remain. The row at 2 is the first one filled, so it gets the positioning move and
    // the Beam on.
    expectCommands(*p, {beam(false), mv(1000, 2, 700), beam(true), mv(2000, 2, 500),
                        mv(2000, 1, 500), mv(1000, 1, 500)});
}

TEST(Polygon, FillingWithTheBeamOffNeedsNoSwitchingAtGaps) {
    const Xml xml(polygonFile(
        "Spacing=\"10\" Beam=\"0\"",
        corners({{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 20}, {0, 20}})));
    const std::unique_ptr<Path> p = makePathFromXml(xml.root());
    // The outline's single row crosses a gap, as in the U above, yet no Beam command may switch
    // on. How many Beam commands there are is left open.
    for (size_t i = 0; i < p->commands.size(); ++i)
        if (p->commands[i].type == LithoCommand::Beam) {
            EXPECT_FALSE(p->commands[i].beamOn) << i;
        }
}

TEST(Polygon, FillingIsLimitedToAMillionCommands) {
    // Spacing 1 nm: 499999 rows of two moves, with Beam off and on exactly a million.
    const Xml fits(
        polygonFile("Spacing=\"1\"", corners({{0, 0}, {1, 0}, {1, 500000}, {0, 500000}})));
    EXPECT_EQ(makePathFromXml(fits.root())->commands.size(), 1000000u);
    // One nanometre more adds one row: 500000 rows of two moves plus the two Beam commands make
    // 1000002, over the limit.
    const Xml tall("<ShapeFile Version=\"2\">\n<Polygon Spacing=\"1\">" +
                   corners({{0, 0}, {1, 0}, {1, 500001}, {0, 500001}}) + "</Polygon></ShapeFile>");
    EXPECT_EQ(xmlErrorOf([&] { makePathFromXml(tall.root()); }),
              "test.xml line 2: Polygon needs more than 1000000 commands");
    // Neither may several polygons together.
    const std::string half = "<Polygon Spacing=\"1\">" +
                             corners({{0, 0}, {1, 0}, {1, 300000}, {0, 300000}}) + "</Polygon>";
    // Each half needs 299999 * 2 + 2 = 600000 commands and is accepted alone; only the sum of
    // 1200000 is refused. The error therefore names the root's line and speaks of the shape file.
    const Xml two("<ShapeFile Version=\"2\">" + half + half + "</ShapeFile>");
    EXPECT_EQ(xmlErrorOf([&] { makePathFromXml(two.root()); }),
              "test.xml line 1: Shape file needs more than 1000000 commands");
}

TEST(LithoFile, ReadsFilesAndReportsTheirErrors) {
    const QString data = INSTRUMENTS_TEST_DATA;
    const std::unique_ptr<Path> shapes = makePathFromXml((data + "/square.ovs").toStdString());
    ASSERT_TRUE(shapes);
    EXPECT_EQ(shapes->commands.size(), 25u);  // the point's five and the square's twenty
    const std::unique_ptr<Path> path = makePathFromXml((data + "/cross.ovl").toStdString());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->commands.size(), 11u);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when f goes out of scope, so its text is on disk before a test reads it.
    // The open is checked with EXPECT_TRUE because ASSERT_TRUE returns without a value, which a
    // lambda returning a string can't do.
    auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.filePath(name).toStdString();
    };
    const std::string broken = write("broken.ovl", "<LithPath Version=\"2\">\n<Move X=\"1\"\n");
    const std::string empty = write("empty.ovs", "<!-- nothing -->\n");
    const std::string missing = dir.filePath("missing.ovl").toStdString();
    try {
        makePathFromXml(broken);
        // Without this line the test would pass when nothing is thrown, since the catch block
        // would simply not run.
        ADD_FAILURE() << "a broken file was read";
    } catch (const XmlError& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check. The line number and the parser's own wording after it are left open.
        EXPECT_EQ(e.message.rfind(broken + " line ", 0), 0u) << e.message;
    }
    // With no root element there is no line to report, so the message has the path alone.
    EXPECT_EQ(xmlErrorOf([&] { makePathFromXml(empty); }), empty + ": Unknown File Type");
    try {
        // A file that can't be opened raises FileOpenError, caught here by its type because
        // xmlErrorOf handles only XmlError.
        makePathFromXml(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const FileOpenError& e) {
        EXPECT_EQ(e.message, "Can't open file\n" + missing + "\nfor reading");
    }
}
