#pragma once
// A small XML document model: an XmlDoc owns one root XmlDocNode, every
// element owns its children, keeps its attributes sorted by name and remembers
// the source and line it was read from, so later checks can point into the file.
// Reading accepts the subset of XML our own files use and throws XmlError (with
// source and line) on malformed input; writing gives indented or compact text.
// The classes take no locks: one thread at a time per document.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class XmlDocNode {
public:
    // With a parent, the new element is appended to the parent's children and
    // the parent owns it.
    XmlDocNode(const std::string& name, XmlDocNode* parent, const std::string& source, int line);
    ~XmlDocNode();
    XmlDocNode(const XmlDocNode&) = delete;
    XmlDocNode& operator=(const XmlDocNode&) = delete;

    // Deletes every child (a pointer listed twice is deleted once).
    void deleteChildren();
    // Appends child; the element takes ownership.
    void addChild(XmlDocNode* child);
    // Removes every entry equal to child without deleting it; ownership goes
    // back to the caller. Returns child.
    XmlDocNode* removeChild(XmlDocNode* child);

    // The first child called name; with after given, the first one that follows
    // after in the list (null when after is not a child).
    XmlDocNode* findNode(const std::string& name, const XmlDocNode* after = nullptr) const;

    std::string findAttr(const std::string& name, const std::string& dflt) const;
    // "0x1F" hexadecimal (32 bits unsigned, so 0xFFFFFFFF is -1), "0b101"
    // binary, else decimal with sign; leading white space skipped and the longest
    // valid prefix used (so "010" is 10). dflt when missing, empty or unreadable.
    int findAttrInt(const std::string& name, int dflt) const;
    // For a value that must be a number and nothing else: true when the whole
    // text, but for white space around it, is one number of findAttrInt's forms,
    // a decimal one within int and a hexadecimal or binary one within 32 bits
    // ("77x", "0x" and "4294967297" are none); *value is then what findAttrInt
    // reads, else it is left alone.
    bool findAttrWholeInt(const std::string& name, int* value) const;
    // The value read as " %lg"; dflt when missing, empty or unreadable.
    double findAttrDbl(const std::string& name, double dflt) const;

    // Set an attribute, replacing an earlier value of the same name.
    void addAttr(const std::string& name, const std::string& value);
    void addAttr(const std::string& name, int value);  // decimal
    // The shortest decimal text that findAttrDbl reads back as the same value.
    void addAttr(const std::string& name, double value);

    // text with & < > " replaced by &amp; &lt; &gt; &quot;; a character
    // reference ("&#233;", "&#x4E2D;") is left as it is, as the reader keeps it.
    static std::string translate(const std::string& text);
    // Whether a character reference begins at text[at]: "&#" and decimal digits,
    // or "&#x" and hexadecimal ones, then ";".
    static bool isCharacterReference(const std::string& text, size_t at);

    // Appends the element to out. level >= 0 indents children by two blanks
    // per level (a text is followed directly by its closing tag, so it reads
    // back unchanged); any negative level writes the element and all its
    // children without line breaks (compact form).
    void write(std::string& out, int level) const;

    std::string name;
    std::string text;  // character content; the reader fills text or children, never both
    std::map<std::string, std::string> attributes;
    std::vector<XmlDocNode*> children;  // owned, document order
    std::string source;  // file or text the element was read from; empty when built in code
    int32_t line;        // 1 is the first line
};

class XmlDoc {
public:
    XmlDoc();
    ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    // The root element (owned by the document), or null for an empty document.
    XmlDocNode* getChild() const { return _root; }
    // Deletes the current root and takes root (may be null).
    void setChild(XmlDocNode* root);

    // The XML declaration line and the root, indented or compact, with no final
    // line feed. Throws XmlError "Empty document" when there is no root.
    std::string write(bool indent) const;

    // Parse a text; source names it in the elements and in error messages.
    // Throws XmlError on a syntax error and then leaves the document as it was.
    // A text without any element leaves the document without a root.
    void setContent(const std::string& content, const std::string& source);
    // The same for a file; throws FileOpenError when it cannot be opened.
    void readFile(const std::string& path);

private:
    XmlDocNode* _root;  // owned
};
