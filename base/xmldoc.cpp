#include "base/xmldoc.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/error.h"

XmlDocNode::XmlDocNode(const std::string& name, XmlDocNode* parent, const std::string& source,
                       int line)
    : name(name), source(source), line(line) {
    if (parent) parent->addChild(this);
}

XmlDocNode::~XmlDocNode() {
    deleteChildren();
}

void XmlDocNode::deleteChildren() {
    std::vector<XmlDocNode*> old;
    old.swap(children);
    // Sorted, a pointer listed twice stands beside itself: cheaper than a set for
    // the tens of thousands of elements of a large profile.
    std::sort(old.begin(), old.end());
    old.erase(std::unique(old.begin(), old.end()), old.end());
    for (XmlDocNode* child : old) delete child;
}

void XmlDocNode::addChild(XmlDocNode* child) {
    children.push_back(child);
}

XmlDocNode* XmlDocNode::removeChild(XmlDocNode* child) {
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    return child;
}

XmlDocNode* XmlDocNode::findNode(const std::string& name, const XmlDocNode* after) const {
    auto it = children.begin();
    if (after) {
        it = std::find(children.begin(), children.end(), after);
        if (it == children.end()) return nullptr;
        ++it;
    }
    for (; it != children.end(); ++it)
        if ((*it)->name == name) return *it;
    return nullptr;
}

std::string XmlDocNode::findAttr(const std::string& name, const std::string& dflt) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? dflt : it->second;
}

static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

// " 0x%x": unsigned 32 bits, so a value past 0x7FFFFFFF comes out negative.
static bool scanHex(const char* text, int* value) {
    const char* p = skipSpace(text);
    if (p[0] != '0' || p[1] != 'x') return false;
    p += 2;
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 16);
    if (end == p) return false;
    *value = static_cast<int>(static_cast<uint32_t>(v));
    return true;
}

// " 0b%b": at most 99 binary digits, each shifting the value left, kept to 32 bits.
static bool scanBinary(const char* text, int* value) {
    const char* p = skipSpace(text);
    if (p[0] != '0' || p[1] != 'b') return false;
    p += 2;
    uint32_t v = 0;
    int digits = 0;
    for (; digits < 99 && (p[digits] == '0' || p[digits] == '1'); ++digits)
        v = (v << 1) | static_cast<uint32_t>(p[digits] - '0');
    if (digits == 0) return false;
    *value = static_cast<int>(v);
    return true;
}

// " %d": decimal with sign, never octal.
static bool scanDecimal(const char* text, int* value) {
    const char* p = skipSpace(text);
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    *value = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
    return true;
}

int XmlDocNode::findAttrInt(const std::string& name, int dflt) const {
    auto it = attributes.find(name);
    if (it == attributes.end() || it->second.empty()) return dflt;
    const char* text = it->second.c_str();
    int value = dflt;
    if (scanHex(text, &value) || scanBinary(text, &value) || scanDecimal(text, &value))
        return value;
    return dflt;
}

bool XmlDocNode::findAttrWholeInt(const std::string& name, int* value) const {
    auto it = attributes.find(name);
    if (it == attributes.end()) return false;
    const char* p = skipSpace(it->second.c_str());
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'b')) {
        base = p[1] == 'x' ? 16 : 2;
        p += 2;
    }
    // strtoull and strtoll would take white space and a sign after the prefix.
    const char* digits = base == 10 && (*p == '-' || *p == '+') ? p + 1 : p;
    const bool digit = base == 16  ? std::isxdigit(static_cast<unsigned char>(*digits)) != 0
                       : base == 2 ? (*digits == '0' || *digits == '1')
                                   : std::isdigit(static_cast<unsigned char>(*digits)) != 0;
    if (!digit) return false;
    char* end = nullptr;
    errno = 0;
    long long v = 0;
    bool fits = false;
    if (base == 10) {
        v = std::strtoll(p, &end, 10);
        fits = v >= INT32_MIN && v <= INT32_MAX;
    } else {
        const unsigned long long u = std::strtoull(p, &end, base);
        fits = u <= UINT32_MAX;
        v = static_cast<long long>(u);
    }
    if (errno != 0 || !fits || *skipSpace(end) != '\0') return false;
    *value = static_cast<int>(static_cast<uint32_t>(v));
    return true;
}

double XmlDocNode::findAttrDbl(const std::string& name, double dflt) const {
    auto it = attributes.find(name);
    if (it == attributes.end() || it->second.empty()) return dflt;
    // Read in the C locale: GUI programs switch the process to the user's locale,
    // and a file must not read "1.5" as 1 on a desk that writes decimal commas.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const char* text = it->second.c_str();
    char* end = nullptr;
    double value = strtod_l(text, &end, cLocale);
    return end == text ? dflt : value;
}

void XmlDocNode::addAttr(const std::string& name, const std::string& value) {
    attributes[name] = value;
}

void XmlDocNode::addAttr(const std::string& name, int value) {
    attributes[name] = std::to_string(value);
}

void XmlDocNode::addAttr(const std::string& name, double value) {
    // The shortest text that reads back as the same double, in the C form
    // whatever the locale; six digits would change most measured values.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    attributes[name] = std::string(text, r.ptr);
}

bool XmlDocNode::isCharacterReference(const std::string& text, size_t at) {
    if (text.compare(at, 2, "&#") != 0) return false;
    size_t p = at + 2;
    const bool hex = p < text.size() && text[p] == 'x';
    if (hex) ++p;
    const size_t first = p;
    while (p < text.size() && (std::isdigit(static_cast<unsigned char>(text[p])) ||
                               (hex && std::isxdigit(static_cast<unsigned char>(text[p])))))
        ++p;
    return p > first && p < text.size() && text[p] == ';';
}

std::string XmlDocNode::translate(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                // A character reference stays one: the reader keeps it as it is, so
                // a text holds characters its encoding lacks as references.
                out += isCharacterReference(text, i) ? "&" : "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

static void newLine(std::string& out, int level) {
    out += '\n';
    out.append(2 * static_cast<size_t>(level), ' ');
}

void XmlDocNode::write(std::string& out, int level) const {
    if (level > 0) newLine(out, level);
    out += '<';
    out += name;
    for (const auto& attr : attributes) {
        out += ' ';
        out += attr.first;
        out += "=\"";
        out += translate(attr.second);
        out += '"';
    }
    if (children.empty() && text.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    // A negative level stays negative all the way down: compact means compact at
    // every depth, not only for the first few levels below the caller's.
    for (const XmlDocNode* child : children) child->write(out, level < 0 ? level : level + 1);
    // Escaped like attribute values, and quoted when it begins with white space
    // (which the reader skips), so that every text we write reads back unchanged.
    if (!text.empty() && isSpace(text[0])) {
        out += '"';
        out += translate(text);
        out += '"';
    } else {
        out += translate(text);
    }
    // The closing tag of a text goes right after it: the reader keeps every
    // character up to "<", so a line break there would become part of the text.
    if (level >= 0 && !children.empty()) newLine(out, level);
    out += "</";
    out += name;
    out += '>';
}

XmlDoc::XmlDoc() : _root(nullptr) {}

XmlDoc::~XmlDoc() {
    delete _root;
}

void XmlDoc::setChild(XmlDocNode* root) {
    if (root == _root) return;
    delete _root;
    _root = root;
}

std::string XmlDoc::write(bool indent) const {
    if (!_root) throw XmlError("Empty document", "", -1);
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    _root->write(out, indent ? 0 : -1000000);
    return out;
}
