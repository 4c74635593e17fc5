// Feeds arbitrary bytes to the XML reader. Malformed input must end in an
// Error, never a crash or a hang; whatever reads must write and read back as
// the same tree (compact form exactly, indented form up to the line breaks
// that indentation adds after a text).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/xmldoc.h"

static bool onlySpace(const std::string& s) {
    return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

static bool sameTree(const XmlDocNode* a, const XmlDocNode* b, bool indented) {
    if (a->name != b->name || a->attributes != b->attributes ||
        a->children.size() != b->children.size())
        return false;
    if (indented) {
        if (b->text.compare(0, a->text.size(), a->text) != 0 ||
            !onlySpace(b->text.substr(a->text.size())))
            return false;
    } else if (a->text != b->text) {
        return false;
    }
    for (size_t i = 0; i < a->children.size(); ++i)
        if (!sameTree(a->children[i], b->children[i], indented)) return false;
    return true;
}

static void touchLookups(const XmlDocNode* n) {
    for (const auto& attr : n->attributes) {
        (void)n->findAttrInt(attr.first, 0);
        (void)n->findAttrDbl(attr.first, 0.0);
    }
    for (const XmlDocNode* c : n->children) touchLookups(c);
}

static void roundTrip(const XmlDoc& doc, bool indented) {
    const std::string text = doc.write(indented);
    XmlDoc back;
    try {
        back.setContent(text, "written");
    } catch (const Error&) {
        std::abort();  // we wrote something we cannot read
    }
    if (!back.getChild() || !sameTree(doc.getChild(), back.getChild(), indented)) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XmlDoc doc;
    try {
        doc.setContent(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const Error& e) {
        (void)e.toString();
        return 0;
    }
    if (!doc.getChild()) return 0;
    touchLookups(doc.getChild());
    roundTrip(doc, false);
    roundTrip(doc, true);
    return 0;
}
