#pragma once
// Doc and DocNode are the XML document and element of the base library seen
// with Qt texts; every XML file of the GUI programs is read and written through
// them. They add no data: a Doc is an XmlDoc, and every element of a parsed
// tree, children included, is a DocNode (asDocNode), so a tree built from
// DocNodes can be written by XmlDoc as it is. Same threading as the document.
//
// One encoding: our files declare ISO-8859-1 and the reader keeps their bytes,
// so names and values cross to Qt as Latin-1, one character per byte, both ways;
// a value read and written back keeps its bytes. Texts that need more characters
// cross with AddAttrText and FindAttrText.

#include <QString>

#include "base/xmldoc.h"
#include "util/marloutil_export.h"

class MARLOUTIL_EXPORT DocNode : public XmlDocNode {
public:
    // With a parent the element appends itself to the parent's children and the
    // parent owns it. Elements built in code pass an empty source and line 0.
    DocNode(const QString& name, DocNode* parent, const QString& source = QString(), int line = 0);
    DocNode(const DocNode&) = delete;
    DocNode& operator=(const DocNode&) = delete;

    // Adds the attribute or replaces its value.
    void AddAttr(const QString& name, const QString& text);
    void AddAttr(const QString& name, int value);  // decimal

    // The value, or dflt itself when there is no such attribute; an empty value
    // stays empty.
    QString FindAttr(const QString& name, const QString& dflt) const;
    // For texts that may hold any character (names and texts users give): a
    // character outside Latin-1 is kept as a character reference, which the
    // writer passes on as it is, and FindAttrText reads every reference back.
    // A "&" that would begin a reference is itself one, so that text comes back
    // as given. Files without references read as with FindAttr.
    void AddAttrText(const QString& name, const QString& text);
    QString FindAttrText(const QString& name, const QString& dflt) const;
    // The conversions of the two, for text written without a node.
    static std::string referenceText(const QString& text);
    static QString fromReferenceText(const std::string& text);
    // "0x1A" hexadecimal, "0b101" binary, else decimal, leading blanks allowed;
    // dflt when absent, empty or unreadable.
    int FindAttrInt(const QString& name, int dflt) const;
    // dflt when absent, empty or unreadable.
    double FindAttrDbl(const QString& name, double dflt) const;
    // The first child called name; with after given, the first such child that
    // follows after (null when after is not a child). Pass the previous hit to
    // walk all children of one name.
    DocNode* FindNode(const QString& name, const DocNode* after = nullptr) const;
};

static_assert(sizeof(DocNode) == sizeof(XmlDocNode), "a DocNode is a view of an XmlDocNode");

// The view of an element of a parsed document.
inline const DocNode* asDocNode(const XmlDocNode* node) {
    return static_cast<const DocNode*>(node);
}
inline DocNode* asDocNode(XmlDocNode* node) {
    return static_cast<DocNode*>(node);
}

class MARLOUTIL_EXPORT Doc : public XmlDoc {
public:
    // Reads the file in place of the current root; the root may still be null
    // afterwards (a file without elements). Throws FileOpenError when the file
    // cannot be opened and XmlError on a syntax error, keeping the old root.
    void ReadFile(const QString& path);
};

// The "Type" of a "TypesIf" element: "Pset" 1, "Pget" 2, "Cset" 3, anything
// else (other letter case too) 0.
MARLOUTIL_EXPORT int string2TypesIf(const QString& text);
