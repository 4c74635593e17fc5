/*
 * Turns lithography XML into a flat list of commands and writes such a list back. makePathFromXml
 * chooses by the root element: a LithPath is read command by command, while the points and
 * polygons of a ShapeFile are converted to commands and joined into one path. A Polygon is first
 * read completely and then filled with horizontal rows, run back and forth from the top down.
 * Lengths and speeds are multiplied by 100 on entry and divided again by toXml. Problems found
 * here are thrown as XmlError with a source and a line.
 */
#include "client/instruments/shape.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/algo.h"
#include "base/error.h"
#include "base/xmldoc.h"

// Indexed by the command type, so the order must follow the enumerators. The reader and toXml
// share this table; changing a name changes the file format in both directions.
const char* const LithoCommand::names[5] = {"Nop", "Move", "Beam", "Handshake", "Wait"};

namespace {

// File lengths and speeds are nanometres; inside they count hundredths.
int32_t scaled(const XmlDocNode* e, const char* name, double dflt) {
    // The default is scaled too, so callers give it in the file's unit: 10000 becomes 1000000.
    return algoNearest(e->findAttrDbl(name, dflt) * 100);
}

LithoCommand moveCmd(int32_t x, int32_t y, int32_t speed) {
    LithoCommand c;
    c.type = LithoCommand::Move;
    c.x = x;
    c.y = y;
    c.speed = speed;
    return c;
}

LithoCommand beamCmd(bool on) {
    LithoCommand c;
    c.type = LithoCommand::Beam;
    c.beamOn = on;
    return c;
}

LithoCommand ofType(int32_t type) {
    LithoCommand c;
    c.type = type;
    return c;
}

// The beam stays off during the approach and is switched off again after the wait. With Beam="0"
// the wait still takes place, but dark.
std::unique_ptr<Path> pointPath(const XmlDocNode* e) {
    auto path = std::make_unique<Path>();
    path->addCommand(beamCmd(false));
    path->addCommand(moveCmd(scaled(e, "X", 0), scaled(e, "Y", 0), scaled(e, "PosSpeed", 10000)));
    path->addCommand(beamCmd(e->findAttrInt("Beam", 1) != 0));
    LithoCommand wait = ofType(LithoCommand::Wait);
    wait.time = scaled(e, "Wait", 0);
    path->addCommand(wait);
    path->addCommand(beamCmd(false));
    return path;
}

// Children other than Polygon and Point are skipped. The result is null when the file holds
// neither, so callers must expect that.
std::unique_ptr<Path> shapeFilePath(const XmlDocNode* root) {
    const int version = root->findAttrInt("Version", 0);
    if (version != 1 && version != 2)
        throw XmlError("Can't read Shapefile format version", root->source, root->line);
    std::unique_ptr<Path> result;
    for (const XmlDocNode* child : root->children) {
        std::unique_ptr<Path> shape;
        if (child->name == "Polygon")
            shape = Polygon(child).createFillingPath();
        else if (child->name == "Point")
            shape = pointPath(child);
        else
            continue;
        if (!result) {
            result = std::move(shape);
            continue;
        }
        // Each polygon keeps to its own limit; many of them must not add up
        // beyond it either.
        if (result->commands.size() + shape->commands.size() > Polygon::maxCommands)
            throw XmlError("Shape file needs more than 1000000 commands", root->source, root->line);
        // Every shape begins with a beam-off command, so the travel from the end of one shape to
        // the next is dark.
        result->append(*shape);
    }
    return result;
}

// A stored length or speed in the file's unit: the hundredths as decimals, without
// trailing zeros, so that the reader's "times 100, rounded" gives the value back.
// Whole values keep the integer form files had before.
std::string hundredths(int32_t value) {
    // Widened first because the smallest 32-bit value has no positive counterpart in 32 bits.
    const int64_t v = value;
    const uint64_t magnitude = static_cast<uint64_t>(v < 0 ? -v : v);
    std::string text = (v < 0 ? "-" : "") + std::to_string(magnitude / 100);
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        // The tenths digit is written even when it is 0: 1203 gives "12.03", 1250 gives "12.5" and
        // -5 gives "-0.05".
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

}  // namespace

Path::Path(const XmlDocNode* element) {
    if (!element || element->name != "LithPath")
        throw XmlError("Not a path description", element ? element->source : std::string(),
                       element ? element->line : -1);
    if (element->findAttrInt("Version", 0) != 2)
        throw XmlError("Can't read path description format version", element->source,
                       element->line);
    for (const XmlDocNode* child : element->children) {
        // Nop doubles as "not found": the search starts at Move, so an unknown name leaves it in
        // place and ends in the default branch, which throws.
        int32_t type = LithoCommand::Nop;
        for (int32_t t = LithoCommand::Move; t <= LithoCommand::Wait; ++t)
            if (child->name == LithoCommand::names[t]) type = t;
        LithoCommand c = ofType(type);
        switch (type) {
            case LithoCommand::Move:
                c = moveCmd(scaled(child, "X", 0), scaled(child, "Y", 0),
                            scaled(child, "Speed", 1));
                break;
            case LithoCommand::Beam:
                c.beamOn = child->findAttrInt("On", 0) != 0;
                break;
            case LithoCommand::Handshake:
                break;
            case LithoCommand::Wait:
                // Time is taken without the factor 100, matching toXml, which writes it unscaled.
                c.time = algoNearest(child->findAttrDbl("Time", 0));
                break;
            default:
                throw XmlError("Path contains invalid command", element->source, element->line);
        }
        commands.push_back(c);
    }
}

void Path::append(const Path& other) {
    commands.insert(commands.end(), other.commands.begin(), other.commands.end());
}

std::unique_ptr<XmlDocNode> Path::toXml() const {
    auto root = std::make_unique<XmlDocNode>("LithPath", nullptr, "", -1);
    root->addAttr("Version", std::string("2"));
    for (const LithoCommand& c : commands) {
        // Kinds the table does not know are written as waits.
        const int32_t type = c.type >= LithoCommand::Nop && c.type <= LithoCommand::Wait
                                 ? c.type
                                 : LithoCommand::Wait;
        auto* e = new XmlDocNode(LithoCommand::names[type], root.get(), "", -1);
        switch (type) {
            case LithoCommand::Move:
                e->addAttr("X", hundredths(c.x));
                e->addAttr("Y", hundredths(c.y));
                e->addAttr("Speed", hundredths(c.speed));
                break;
            case LithoCommand::Beam:
                e->addAttr("On", c.beamOn ? 1 : 0);
                break;
            case LithoCommand::Wait:
                e->addAttr("Time", static_cast<int>(c.time));
                break;
            default:
                break;
        }
    }
    return root;
}

Polygon::Polygon(const XmlDocNode* element)
    : source(element ? element->source : std::string()), line(element ? element->line : -1) {
    // The source and line were set in the initialiser list, before this check, so the exception
    // can use them even for a null element.
    if (!element || element->name != "Polygon")
        throw XmlError("Not a polygon description", source, line);
    spacing = scaled(element, "Spacing", 1);
    speed = scaled(element, "Speed", 1000);
    posSpeed = scaled(element, "PosSpeed", 10000);
    beam = element->findAttrInt("Beam", 1) != 0;
    handshake = element->findAttrInt("Handshake", 0) != 0;
    // The value is already in hundredths, so 0.01 in the file is the 1 tested here.
    // createFillingPath steps down by this amount and would not advance with 0.
    if (spacing < 1) throw XmlError("Polygon spacing too small, must be >= 1pm.", source, line);
    // Every child counts as a corner, whatever its name. Both lists grow together, so one index
    // serves both.
    for (const XmlDocNode* corner : element->children) {
        xs.push_back(scaled(corner, "X", 0));
        ys.push_back(scaled(corner, "Y", 0));
    }
}

namespace {

// Where the edge from corner i to corner j meets the horizontal at y.
int32_t crossingX(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys, size_t i,
                  size_t j, double y) {
    // Linear interpolation in double, as the products can exceed 32 bits. From (0,0) to (100,200)
    // at y = 50 it gives (0 * 150 - 100 * -50) / 200 = 25. Callers pass only edges whose ends
    // differ in y, so the divisor is not zero.
    const double v = (xs[i] * (ys[j] - y) - xs[j] * (ys[i] - y)) / (double(ys[j]) - ys[i]);
    return algoNearest(v);
}

}  // namespace

// Takes the first matching edge in corner order. The 0 returned without a match looks the same as
// a crossing at x = 0.
int32_t Polygon::findSectionWithHorizontal(int32_t y, bool rising) const {
    const size_t n = ys.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // A corner exactly on the line counts as below it. With corners at 0, 10 and 20, the line
        // y = 10 therefore meets only the second edge, and horizontal edges never match.
        const bool crosses = rising ? ys[i] <= y && ys[j] > y : ys[i] > y && ys[j] <= y;
        if (crosses) return crossingX(xs, ys, i, j, y);
    }
    return 0;
}

// Either pointer may be null. Just one rising and one falling edge are considered; crossings
// returns all of them for outlines with several spans.
void Polygon::findSectionsWithHorizontal(int32_t y, int32_t* left, int32_t* right) const {
    const int32_t a = findSectionWithHorizontal(y, true);
    const int32_t b = findSectionWithHorizontal(y, false);
    if (left) *left = std::min(a, b);
    if (right) *right = std::max(a, b);
}

std::vector<int32_t> Polygon::crossings(int64_t y) const {
    std::vector<int32_t> out;
    const size_t n = ys.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        if ((ys[i] <= y) != (ys[j] <= y)) out.push_back(crossingX(xs, ys, i, j, double(y)));
    }
    // Once sorted, neighbours pair up as the inside spans: 0, 10, 20, 30 means 0 to 10 and 20 to
    // 30.
    std::sort(out.begin(), out.end());
    // A closed outline crosses every horizontal an even number of times.
    if (out.size() % 2) out.pop_back();
    return out;
}

std::unique_ptr<Path> Polygon::createFillingPath() const {
    auto path = std::make_unique<Path>();
    auto add = [&](const LithoCommand& c) {
        if (path->commands.size() >= maxCommands)
            throw XmlError("Polygon needs more than 1000000 commands", source, line);
        path->addCommand(c);
    };
    add(beamCmd(false));
    if (handshake) add(ofType(LithoCommand::Handshake));
    // Without corners there is no highest or lowest y to dereference below; the path then holds
    // just the beam-off and any handshake.
    if (ys.empty()) return path;

    const int64_t s = spacing;
    const int64_t h = s / 2;
    const int64_t yMax = *std::max_element(ys.begin(), ys.end());
    const int64_t yMin = *std::min_element(ys.begin(), ys.end());
    // Rows start half a spacing below the top. For y from 0 to 1000 and a spacing of 300 they lie
    // at 850, 550 and 250. The 64-bit type keeps the steps from overflowing near the 32-bit
    // limits.
    int64_t y = yMax - h;
    int32_t xPrev = 0;
    int32_t moveSpeed = posSpeed;
    bool toRight = true;
    bool first = true;
    for (; y > yMin + h; y -= s) {
        const std::vector<int32_t> x = crossings(y);
        // Only the top row of a spacing of 1 can lie on the top corner, which no
        // edge crosses; such a row has nothing to expose.
        if (x.empty()) continue;
        const int32_t row = static_cast<int32_t>(y);
        // Makes the first row pass the fromPrevious test, so its start is approached at posSpeed
        // before the beam is set.
        if (first) xPrev = x.front();
        const size_t spans = x.size() / 2;
        for (size_t k = 0; k < spans; ++k) {
            // Leftward rows take the spans from right to left: with two spans, k = 0 picks x[3] as
            // start and x[2] as end.
            const size_t idx = toRight ? k : spans - 1 - k;
            const int32_t lo = x[2 * idx];
            const int32_t hi = x[2 * idx + 1];
            const int32_t start = toRight ? lo : hi;
            const int32_t end = toRight ? hi : lo;
            // The step down from the previous row's end stays inside the outline only
            // where that end lies over this row's span; a wide row followed by a
            // narrow one ends outside it.
            const bool fromPrevious = k == 0 && xPrev >= lo && xPrev <= hi;
            if (fromPrevious) {
                // The step down from the previous row's end (or, on the first row,
                // to the start with the beam still off).
                add(moveCmd(xPrev, row, moveSpeed));
                if (first) add(beamCmd(beam));
            } else {
                // Across a gap of the outline, or from outside it, with the beam off.
                if (beam) add(beamCmd(false));
                add(moveCmd(start, row, posSpeed));
                if (beam) add(beamCmd(true));
            }
            // Only the approach to the first row uses posSpeed; later steps down are made at the
            // exposure speed, since the beam may be on.
            moveSpeed = speed;
            add(moveCmd(end, row, speed));
            xPrev = end;
        }
        toRight = !toRight;
        first = false;
    }
    return path;
}

// A null root ends in the same exception as an unknown root name.
std::unique_ptr<Path> makePathFromXml(const XmlDocNode* root) {
    if (root && root->name == "LithPath") return std::make_unique<Path>(root);
    if (root && root->name == "ShapeFile") return shapeFilePath(root);
    throw XmlError("Unknown File Type", root ? root->source : std::string(),
                   root ? root->line : -1);
}

// The path holds its own command values, so it outlives the local document.
std::unique_ptr<Path> makePathFromXml(const std::string& fileName) {
    XmlDoc doc;
    doc.readFile(fileName);
    if (!doc.getChild()) throw XmlError("Unknown File Type", fileName, -1);
    return makePathFromXml(doc.getChild());
}
