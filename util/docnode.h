#pragma once
// A DocNode is an XML element of a product file (.qdx) seen with Qt
// texts. It adds no data to XmlDocNode, so the readers of the GUI side treat
// every element of a parsed document, children included, as a DocNode.
// Same threading as the document it views.

#include <QByteArray>
#include <QString>
#include <string>

#include "base/xmldoc.h"

class DocNode : public XmlDocNode {
public:
    DocNode(const DocNode&) = delete;
    DocNode& operator=(const DocNode&) = delete;

    // The attribute's bytes are handed back as Latin-1, one character each.
    QString FindAttr(const QString& name, const QString& dflt) const {
        const std::string v = findAttr(name.toUtf8().toStdString(), dflt.toUtf8().toStdString());
        return QString::fromLatin1(v.data(), static_cast<int>(v.size()));
    }
    int FindAttrInt(const QString& name, int dflt) const {
        return findAttrInt(name.toUtf8().toStdString(), dflt);
    }
};

// The view of an element of a parsed document.
inline const DocNode* asDocNode(const XmlDocNode* node) {
    return static_cast<const DocNode*>(node);
}
