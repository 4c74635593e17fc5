// Each input is a profile file, opened by an offscreen main window from a scratch
// folder that also holds a panel description and a profile, either of which the
// input may name. The outcome must be a profile applied, or boxes titled
// "I/O Error" that each hold one Error: an XmlError naming a file of the folder
// with a line, or a FileOpenError; never a crash, a hang or another exception.

#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/trace.h"
#include "client/core/qtclient.h"
#include "client/panels/vstring.h"
#include "fuzz/fuzzwindow.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

char kProgramName[] = "fuzz_profile";

struct Client : FuzzWindow {
    Client()
        : FuzzWindow(kProgramName,
                     "<Productspec Code=\"0x40000000\"><Controller DataChannels=\"4\"/>"
                     "<Server Name=\"appserver\" Port=\"1\"/>"
                     "<Data><Signals><Signal Name=\"In\" Id=\"0\"/></Signals>"
                     "<Groups><Group Name=\"Stream\" Id=\"0\" Trigger=\"0\"/></Groups></Data>"
                     "</Productspec>",
                     [this](QthModalRequest& r) { checkBox(r); }) {
        write("panel.ovc", "<Panel Name=\"P\"><Widget Type=\"Label\" Caption=\"x\"/></Panel>");
        write("other.ovp", "<Profile><Persistence><Persist Addr=\"1\"/></Persistence></Profile>");
        open();
    }
    // A box the window shows for an error must name a file of the folder with a
    // line, or be a file that cannot be opened.
    void checkBox(const QthModalRequest& r) const {
        if (r.title != QLatin1String("I/O Error")) return;
        const QString& t = r.text;
        if (t.startsWith(QLatin1String("I/O error: Can't open file\n"))) return;
        if (!t.startsWith(QLatin1String("XML Error: ") + folder + QLatin1Char('/'))) std::abort();
        if (!t.contains(QLatin1String(" line "))) std::abort();
    }
};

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
    const QString path = client->folder + "/fuzz.ovp";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Panel descriptions have a fuzz target of their own: only profiles here.
    Doc doc;
    try {
        doc.setContent(std::string(reinterpret_cast<const char*>(data), size), "fuzz.ovp");
    } catch (const XmlError&) {
    }
    const XmlDocNode* root = doc.getChild();
    if (root && root->name != "Profile") return 0;
    try {
        client->window->openFile(path, true, -1, false);
    } catch (...) {
        std::abort();  // every Error is shown, nothing leaves the window
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
