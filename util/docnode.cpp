#include "util/docnode.h"

#include <QFile>
#include <QVector>
#include <cctype>
#include <string>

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

std::string DocNode::referenceText(const QString& text) {
    std::string out;
    const QVector<uint> codes = text.toUcs4();
    out.reserve(static_cast<size_t>(codes.size()));
    for (int i = 0; i < codes.size(); ++i) {
        const uint c = codes[i];
        if (c == 0) break;  // as qth_q2s, the end of a C string
        if (c > 0xFF) {
            out += "&#" + std::to_string(c) + ";";
        } else if (c == '&') {
            // Whether what follows would make this "&" a reference: the run of
            // the characters a reference is made of, however long, up to its ";".
            std::string ahead = "&";
            for (int k = i + 1; k < codes.size(); ++k) {
                const uint d = codes[k];
                if (d >= 0x80 ||
                    !(std::isxdigit(static_cast<int>(d)) || d == '#' || d == 'x' || d == ';'))
                    break;
                ahead += static_cast<char>(d);
                if (d == ';') break;
            }
            out += XmlDocNode::isCharacterReference(ahead, 0) ? "&#38;" : "&";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

QString DocNode::fromReferenceText(const std::string& text) {
    QString out;
    out.reserve(static_cast<int>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && XmlDocNode::isCharacterReference(text, i)) {
            const bool hex = text[i + 2] == 'x';
            const size_t digits = i + (hex ? 3 : 2);
            const size_t end = text.find(';', digits);
            uint c = 0;
            bool fits = true;
            for (size_t k = digits; k < end; ++k) {
                const char d = text[k];
                c = c * (hex ? 16 : 10) +
                    static_cast<uint>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                fits = fits && c <= 0x10FFFF;
            }
            // A reference to no character stays the text it is.
            if (fits && c != 0 && !(c >= 0xD800 && c <= 0xDFFF)) {
                out += QString::fromUcs4(&c, 1);
                i = end;
                continue;
            }
        }
        out += QChar(static_cast<uchar>(text[i]));
    }
    return out;
}

void DocNode::AddAttrText(const QString& name, const QString& text) {
    addAttr(bytes(name), referenceText(text));
}

QString DocNode::FindAttrText(const QString& name, const QString& dflt) const {
    auto it = attributes.find(bytes(name));
    if (it == attributes.end()) return dflt;
    return fromReferenceText(it->second);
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
