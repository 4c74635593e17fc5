#pragma once
// Lithography jobs: a Path is the list of commands the scanner runs (move the tip,
// switch the writing beam, wait for a handshake, wait a time). Path files (.ovl,
// root "LithPath") hold such a list; shape files (.ovs, root "ShapeFile") hold
// polygons, filled row by row in a zig-zag, and points exposed for a while.
// makePathFromXml reads either kind. Lengths inside are int32 hundredths of a
// nanometre; the files give nanometres. Plain data, no threads; every reader
// error is an XmlError naming the element's source and line.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XmlDocNode;

struct LithoCommand {
    enum Type : int32_t { Nop = 0, Move = 1, Beam = 2, Handshake = 3, Wait = 4 };
    // The element names of the kinds, indexed by type; reader and writer share it.
    static const char* const names[5];

    int32_t type = Nop;
    int32_t x = 0;  // Move target, 10 pm
    int32_t y = 0;
    int32_t speed = 10000;  // Move, file value times 100
    int32_t time = 0;       // Wait, internal time unit
    bool beamOn = true;     // Beam
};

class Path {
public:
    Path() = default;
    // Reads a "LithPath" element.
    explicit Path(const XmlDocNode* element);

    void addCommand(const LithoCommand& command) { commands.push_back(command); }
    void append(const Path& other);
    // A new "LithPath" element holding the path; every value reads back as it is.
    std::unique_ptr<XmlDocNode> toXml() const;

    std::vector<LithoCommand> commands;
};

// One "Polygon" element of a shape file, alive while it is converted.
class Polygon {
public:
    // No filling may grow beyond this; a file asking for more is refused.
    static constexpr std::size_t maxCommands = 1000000;

    explicit Polygon(const XmlDocNode* element);

    // The X where the first edge of the asked direction crosses the horizontal at
    // y (an edge's lower end counts, its upper end not); 0 when none crosses.
    int32_t findSectionWithHorizontal(int32_t y, bool rising) const;
    // The smaller and the larger of the rising and the falling crossing; a null
    // output is skipped.
    void findSectionsWithHorizontal(int32_t y, int32_t* left, int32_t* right) const;
    // Rows from the top down at the spacing, alternately left to right and back.
    // A row that crosses the outline more than twice is exposed between
    // successive pairs of its crossings only, the beam off between them.
    std::unique_ptr<Path> createFillingPath() const;

    int32_t spacing;
    int32_t speed;
    int32_t posSpeed;
    bool beam;
    bool handshake;
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;

private:
    std::vector<int32_t> crossings(int64_t y) const;

    std::string source;  // of the element, for errors raised while filling
    int line;
};

// A new path from a "LithPath" or "ShapeFile" root; null for a shape file
// without shapes.
std::unique_ptr<Path> makePathFromXml(const XmlDocNode* root);
// The same for a file; FileOpenError and XmlError pass through.
std::unique_ptr<Path> makePathFromXml(const std::string& fileName);
