// The XML reader: a small hand-written lexer and recursive-descent parser for
// the subset of XML our own files use (elements with attributes, text or child
// elements as content, comments and processing instructions skipped, the four
// entities &amp; &lt; &gt; &quot;).

#include <cstring>
#include <fstream>
#include <memory>

#include "base/error.h"
#include "base/xmldoc.h"

namespace XmlInternal {

enum Symbol : int {
    SymOther = 0,
    SymEnd = 1,
    SymTagOpen = 2,
    SymTagClose = 3,
    SymSlash = 4,
    SymEquals = 5,
    SymString = 6,
    SymName = 7,  // a name in name mode, a text in text mode
};

// Deep trees are not malformed, but each level costs a stack frame here and in
// every recursive walk of the tree; none of our files comes near this.
constexpr int kMaxDepth = 1000;

static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ASCII only, whatever the locale, so that a file reads the same in every program.
static bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':';
}

class ILexer {
public:
    explicit ILexer(const std::string& source) : source(source) {}
    virtual ~ILexer() = default;

    // Sets ch to the next character of the input, 0 at its end.
    virtual void getNextChar() = 0;

    int getNextSymbol(bool nameMode);
    void skipUntil(const char* terminator, int startLine);

    char ch = ' ';
    std::string symbol;
    std::string source;
    int32_t line = 1;
    int32_t symbolLine = 1;  // line on which the last symbol began

private:
    void next() {
        getNextChar();
        if (ch == '\n') ++line;
    }
    // ch is '&'. An entity ends at ";"; one without it ends before the closing
    // quote (or "<" of a text), a blank or the next "&", and stays as written.
    void readEntity(char terminator);
};

void ILexer::readEntity(char terminator) {
    next();
    std::string name;
    while (ch != 0 && ch != ';' && ch != terminator && ch != '&' && !isSpace(ch)) {
        name += ch;
        next();
    }
    if (ch != ';') {
        symbol += '&';
        symbol += name;
        return;
    }
    next();
    if (name == "amp")
        symbol += '&';
    else if (name == "lt")
        symbol += '<';
    else if (name == "gt")
        symbol += '>';
    else if (name == "quot")
        symbol += '"';
    else
        symbol += "&" + name + ";";
}

int ILexer::getNextSymbol(bool nameMode) {
    for (;;) {
        while (ch != 0 && isSpace(ch)) next();
        symbolLine = line;
        if (ch == 0) return SymEnd;
        if (ch == '"') {
            next();
            symbol.clear();
            while (ch != 0 && ch != '"') {
                if (ch == '&') {
                    readEntity('"');
                } else {
                    symbol += ch;
                    next();
                }
            }
            if (ch == '"') next();
            return SymString;
        }
        if (ch == '<') {
            next();
            if (ch == '?') {
                skipUntil("?>", symbolLine);
                continue;
            }
            if (ch == '!') {
                next();
                if (ch != '-') throw XmlError("Comment expected", source, symbolLine);
                next();
                if (ch != '-') throw XmlError("Comment expected", source, symbolLine);
                skipUntil("-->", symbolLine);
                continue;
            }
            return SymTagOpen;
        }
        if (!nameMode) {
            // Everything up to the next tag is text, whatever its first character.
            symbol.clear();
            while (ch != 0 && ch != '<') {
                if (ch == '&') {
                    readEntity('<');
                } else {
                    symbol += ch;
                    next();
                }
            }
            return SymName;
        }
        switch (ch) {
            case '/':
                next();
                return SymSlash;
            case '=':
                next();
                return SymEquals;
            case '>':
                next();
                return SymTagClose;
            default:
                break;
        }
        if (isNameChar(ch)) {
            symbol.clear();
            while (isNameChar(ch)) {
                symbol += ch;
                next();
            }
            return SymName;
        }
        next();
        return SymOther;
    }
}

// Skips to the first occurrence of terminator among the characters that
// follow the current one, so "--->" and "??>" end a comment or an instruction.
void ILexer::skipUntil(const char* terminator, int startLine) {
    const size_t len = std::strlen(terminator);
    std::string window;
    for (;;) {
        next();
        if (ch == 0) throw XmlError("Unterminated comment", source, startLine);
        window += ch;
        if (window.size() > len) window.erase(0, 1);
        if (window.size() == len && window == terminator) break;
    }
    next();
}

class StringLexer : public ILexer {
public:
    StringLexer(const std::string& text, const std::string& source) : ILexer(source), _text(text) {}

    void getNextChar() override {
        ch = _pos < _text.size() ? _text[_pos] : 0;
        if (ch != 0) ++_pos;
    }

private:
    const std::string& _text;  // outlives the lexer: both live for one setContent call
    size_t _pos = 0;
};

class StreamLexer : public ILexer {
public:
    StreamLexer(std::istream& in, const std::string& source) : ILexer(source), _in(in) {}

    void getNextChar() override {
        char c = 0;
        ch = _in.get(c) ? c : 0;
    }

private:
    std::istream& _in;
};

class IParser {
public:
    explicit IParser(ILexer& lexer) : _lexer(lexer) {}

    void getNextElement();
    std::unique_ptr<XmlDocNode> getNode(int depth = 0);

private:
    enum Kind { KindEnd = 0, KindStart = 1, KindEndTag = 2, KindText = 3 };

    [[noreturn]] void fail(const std::string& text, int line) const {
        throw XmlError(text, _lexer.source, line);
    }
    bool atEndTagOf(const std::string& name) const { return _kind == KindEndTag && _name == name; }

    ILexer& _lexer;  // not owned
    // The element after the one being built (one element of look-ahead).
    int _kind = KindEnd;
    std::string _name;  // for a text: the text
    std::map<std::string, std::string> _attributes;
    bool _selfClosing = false;
    int32_t _line = 1;
};

void IParser::getNextElement() {
    _attributes.clear();
    _name.clear();
    _selfClosing = false;
    int sym = _lexer.getNextSymbol(false);
    _line = _lexer.symbolLine;
    if (sym == SymEnd) {
        _kind = KindEnd;
        return;
    }
    if (sym != SymTagOpen) {
        _kind = KindText;
        _name = _lexer.symbol;
        return;
    }
    sym = _lexer.getNextSymbol(true);
    _kind = KindStart;
    if (sym == SymSlash) {
        _kind = KindEndTag;
        sym = _lexer.getNextSymbol(true);
    }
    if (sym != SymName) fail("Text expected", _line);
    _name = _lexer.symbol;
    sym = _lexer.getNextSymbol(true);
    while (sym == SymName) {
        std::string attr = _lexer.symbol;
        if (_lexer.getNextSymbol(true) != SymEquals) fail("\"=\" expected", _line);
        sym = _lexer.getNextSymbol(true);
        if (sym != SymString && sym != SymName) fail("String or text expected", _line);
        _attributes[attr] = _lexer.symbol;
        sym = _lexer.getNextSymbol(true);
    }
    if (sym == SymSlash) {
        _selfClosing = true;
        sym = _lexer.getNextSymbol(true);
    }
    if (sym != SymTagClose) fail("\">\" expected", _line);
}

std::unique_ptr<XmlDocNode> IParser::getNode(int depth) {
    if (_kind != KindStart) return nullptr;
    if (depth >= kMaxDepth) fail("Elements nested too deeply", _line);
    auto node = std::make_unique<XmlDocNode>(_name, nullptr, _lexer.source, _line);
    node->attributes.swap(_attributes);
    if (_selfClosing) {
        getNextElement();
        return node;
    }
    getNextElement();
    if (_kind == KindText) {
        node->text = _name;
        getNextElement();
    } else {
        while (_kind == KindStart) node->addChild(getNode(depth + 1).release());
    }
    if (!atEndTagOf(node->name)) fail("Missing closing tag for " + node->name, _line);
    getNextElement();
    return node;
}

// Builds the whole tree before the document is touched, so a syntax error
// leaves the previous root in place.
static std::unique_ptr<XmlDocNode> parse(ILexer& lexer) {
    IParser parser(lexer);
    parser.getNextElement();
    return parser.getNode();
}

}  // namespace XmlInternal

void XmlDoc::setContent(const std::string& content, const std::string& source) {
    XmlInternal::StringLexer lexer(content, source);
    setChild(XmlInternal::parse(lexer).release());
}

void XmlDoc::readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open()) throw FileOpenError(path, false);
    XmlInternal::StreamLexer lexer(in, path);
    setChild(XmlInternal::parse(lexer).release());
}
