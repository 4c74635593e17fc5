// Each input is a Macro element, expanded as the panel builder would, with the
// panel's folder a scratch folder that holds a good part, a malformed one, an
// empty one, one that includes itself, a FIFO and a folder. The result must be a
// fragment rooted in "Macro", or one Error: an XmlError naming the macro's place,
// the fragment or the included file with a line, or the Include's FileOpenError;
// never a crash, a hang or another exception. A nested Macro of the fragment is
// expanded too, as long as the macro system lets it.

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/trace.h"
#include "base/xmldoc.h"
#include "client/macros/macro.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/evaluator.h"

namespace {

struct Scratch {
    Scratch() {
        traceSetFlags(TRACE_NO_ERRORS);  // refused log names would trace every run
        folder = dir.path();
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/data"));
        write("part.xml", "<Group Caption=\"%Var0%\"><Widget Index=\"$+(P0, 1)$\"/></Group>");
        write("bad.xml", "<A>\n<B>\n</A>\n");
        write("empty.xml", "<!-- nothing -->\n");
        write("self.xml", "<Macro Type=\"Include\" File=\"self.xml\"/>");
        write("sub/part.xml", "<Part/>");
        ::mkfifo(QFile::encodeName(folder + "/pipe.xml").constData(), 0600);
        QDir().mkpath(folder + "/folder.xml");
        ev.setVariable("x", 2);
        strings.constructStaticVString("A:B=4:C", "Mode");
    }
    void write(const QString& name, const char* text) {
        QDir().mkpath(QFileInfo(folder + "/" + name).absolutePath());
        QFile f(folder + "/" + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
    }
    QTemporaryDir dir;
    QString folder;
    Evaluator ev;
    VStringManager strings;
};

// The fuzzer's own folder, where a failing input is written.
QString& home() {
    static QString folder = QDir::currentPath();
    return folder;
}

[[noreturn]] void fail() {
    QDir::setCurrent(home());
    std::abort();
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// An XmlError's message begins with the place: the panel, the fragment (by its
// type or its log) or a file in the scratch folder, then " line ".
void checkError(const Error& e, const std::string& folder) {
    if (e.kind == "I/O error") {
        if (!startsWith(e.message, "Can't open file\n")) fail();
        return;
    }
    if (e.kind != "XML Error") fail();
    const std::string& m = e.message;
    const bool placed =
        startsWith(m, "fuzz.ovc line ") || startsWith(m, "Macro-") || startsWith(m, folder + "/");
    if (!placed || m.find(" line ") == std::string::npos) fail();
}

size_t countElements(const XmlDocNode* node) {
    size_t n = 1;
    for (const XmlDocNode* child : node->children) n += countElements(child);
    return n;
}

// Nested macros as the builder meets them, within a budget of expansions and of
// elements made per input: the limits of one expansion are under test here, not
// the product of many (a self-include needs a few more than the nesting limit).
struct Budget {
    int expansions = Macro::kMaxNesting + 4;
    size_t elements = 400000;
};

void expand(Scratch& s, const DocNode* node, Budget* budget) {
    std::unique_ptr<Macro> macro(Macro::makeMacro(node, &s.strings, &s.ev));
    macro->basePath = s.folder;
    const XmlDocNode* root = macro->getXmlFragment();
    if (!root || root->name != "Macro") fail();
    const size_t made = countElements(root);
    budget->elements = made < budget->elements ? budget->elements - made : 0;
    for (const XmlDocNode* child : root->children) {
        if (child->name != "Macro") continue;
        if (--budget->expansions <= 0 || budget->elements == 0) return;
        expand(s, asDocNode(child), budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    home();
    // Removed with its folder when the fuzzer exits.
    static Scratch* scratch = nullptr;
    if (!scratch) {
        scratch = new Scratch;
        std::atexit([] { delete scratch; });
    }
    const std::string folder = QFile::encodeName(scratch->folder).toStdString();
    XmlDoc doc;
    try {
        doc.setContent(std::string(reinterpret_cast<const char*>(data), size), "fuzz.ovc");
    } catch (const XmlError&) {
        return 0;  // not an element: the reader's own fuzz target covers it
    }
    if (!doc.getChild()) return 0;
    // Relative paths of an Include resolve in the scratch folder and nowhere else;
    // the fuzzer's own folder is back before it writes anything.
    QDir::setCurrent(scratch->folder);
    try {
        Budget budget;
        expand(*scratch, asDocNode(doc.getChild()), &budget);
    } catch (const Error& e) {
        checkError(e, folder);
    }
    QDir::setCurrent(home());
    return 0;
}
