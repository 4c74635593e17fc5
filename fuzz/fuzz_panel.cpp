// Each input is a panel description, loaded by the panel loader of an offscreen
// main window as if opened from a scratch folder that also holds a file to
// include. The outcome must be a panel (destroyed again), a refusal shown in a box,
// or one Error: an XmlError placed in the description, a macro fragment or a file
// of the scratch folder, with a line, or the FileOpenError of an included file;
// never a crash, a hang, a leak or another exception.

#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/trace.h"
#include "client/core/qtclient.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "fuzz/fuzzwindow.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

char kProgramName[] = "fuzz_panel";

struct Client : FuzzWindow {
    Client()
        : FuzzWindow(kProgramName,
                     "<Productspec Code=\"0x40000003\"><Controller DataChannels=\"4\"/>"
                     "<Server Name=\"appserver\" Port=\"1\"/><Data><Signals><Signal "
                     "Name=\"In\" Id=\"0\"/></Signals></Data>"
                     "<Strings><String Name=\"Mode\" Text=\"A\"/></Strings></Productspec>",
                     [](QthModalRequest&) {}) {
        write("part.xml", "<Part><Widget Type=\"Label\" Caption=\"%Var0%\"/></Part>");
        write("bad.xml", "<A>\n<B>\n</A>\n");
        // The logic of a build is under test here, not its scale: 100000 widgets
        // take longer than the fuzzer waits for one input.
        panelBuildElementLimit = 3000;
        open();
    }
};

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

void checkError(const Error& e, const std::string& folder) {
    if (e.kind == "I/O error") {
        if (!startsWith(e.message, "Can't open file\n")) std::abort();
        return;
    }
    if (e.kind != "XML Error") std::abort();
    const std::string& m = e.message;
    if (!startsWith(m, folder + "/") && !startsWith(m, "Macro-")) std::abort();
    if (m.find(" line ") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Removed with its folder when the fuzzer exits.
    static Client* client = nullptr;
    if (!client) {
        client = new Client;
        std::atexit([] {
            delete client->window;
            delete client;
        });
    }
    if (size > 1 << 16) return 0;
    const std::string folder = QFile::encodeName(client->folder).toStdString();
    const QString path = client->folder + "/fuzz.ovc";
    Doc doc;
    try {
        doc.setContent(std::string(reinterpret_cast<const char*>(data), size),
                       QFile::encodeName(path).toStdString());
    } catch (const XmlError&) {
        return 0;  // not an element: the reader's own fuzz target covers it
    }
    const DocNode* root = asDocNode(doc.getChild());
    if (!root) return 0;
    try {
        Panel* panel = client->window->populateFrame(root, path, -1);
        delete panel;
    } catch (const Error& e) {
        checkError(e, folder);
    }
    if (!client->window->findChildren<Panel*>().isEmpty()) std::abort();
    return 0;
}
