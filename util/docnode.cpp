#include "util/docnode.h"

#include <QFile>

#include "util/qthelpers.h"

namespace {

// Latin-1 as the files hold it; a character outside it becomes '?'.
std::string bytes(const QString& text) {
    return qth_q2s(text);
}

}  // namespace

DocNode::DocNode(const QString& name, DocNode* parent, const QString& source, int line)
    : XmlDocNode(bytes(name), parent, QFile::encodeName(source).toStdString(), line) {}

void DocNode::AddAttr(const QString& name, const QString& text) {
    addAttr(bytes(name), bytes(text));
}

void DocNode::AddAttr(const QString& name, int value) {
    addAttr(bytes(name), value);
}

QString DocNode::FindAttr(const QString& name, const QString& dflt) const {
    auto it = attributes.find(bytes(name));
    if (it == attributes.end()) return dflt;
    return QString::fromLatin1(it->second.data(), static_cast<int>(it->second.size()));
}

int DocNode::FindAttrInt(const QString& name, int dflt) const {
    return findAttrInt(bytes(name), dflt);
}

double DocNode::FindAttrDbl(const QString& name, double dflt) const {
    return findAttrDbl(bytes(name), dflt);
}

DocNode* DocNode::FindNode(const QString& name, const DocNode* after) const {
    return asDocNode(findNode(bytes(name), after));
}

void Doc::ReadFile(const QString& path) {
    readFile(QFile::encodeName(path).toStdString());
}

int string2TypesIf(const QString& text) {
    if (text == QLatin1String("Pset")) return 1;
    if (text == QLatin1String("Pget")) return 2;
    if (text == QLatin1String("Cset")) return 3;
    return 0;
}
