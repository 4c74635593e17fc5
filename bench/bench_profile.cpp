// Saving and applying a profile of 10 000 persistent values and 1000 savable
// settings, beside XmlDoc::write(true) and XmlDoc::setContent of the same text:
// what the window adds to the writing and the parse it cannot avoid. The goal is
// at most 2 times each. A save also replaces the file safely (written beside it,
// synchronised, renamed over it); the same bytes replaced so show what of a save's
// time is the disc's.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "base/xmldoc.h"
#include "bench/benchapp.h"
#include "client/core/qtclient.h"
#include "util/docnode.h"
#include "util/savable.h"

namespace {

constexpr int kValues = 10000;
constexpr int kSettings = 1000;

std::string profileText() {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Profile>\n <Persistence>\n";
    for (int i = 0; i < kValues; ++i)
        s += "  <Persist Addr=\"0x" + QString::number(4096 + i / 4, 16).toStdString() +
             "\" Index=\"" + std::to_string(i % 4) + "\" Value=\"" + std::to_string(i * 7) +
             "\"/>\n";
    s += " </Persistence>\n <Settings>\n";
    for (int i = 0; i < kSettings; ++i)
        s += "  <Setting Owner=\"Panel" + std::to_string(i / 10) + "\" Name=\"Option" +
             std::to_string(i % 10) + "\" Value=\"" + std::to_string(i) + "\"/>\n";
    return s + " </Settings>\n</Profile>\n";
}

// A window that never runs its second stage, with 1000 savables that belong in
// profiles and the profile above applied once.
struct Fixture {
    Fixture() {
        offscreenApp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        Qtclient::setProgram(dir.path() + "/panelclient", {"panelclient"});
        window = std::make_unique<Qtclient>();
        for (int i = 0; i < kSettings; ++i) {
            savables.push_back(
                std::make_unique<Savable>(window.get(), QStringLiteral("Option%1").arg(i % 10),
                                          QStringLiteral("Panel%1").arg(i / 10), true));
            savables.back()->setValue(i);
        }
        input.setContent(profileText(), "bench.ovp");
        window->loadProfile(asDocNode(input.getChild()));
        path = dir.path() + "/saved.ovp";
        window->saveFile(path);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        saved.setContent(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                         "saved.ovp");
        // Without the window's geometry: applying it lets events run, and the
        // second stage would start.
        if (saved.getChild()) saved.getChild()->attributes.clear();
        text = saved.write(true);
    }

    QTemporaryDir dir;
    std::unique_ptr<Qtclient> window;
    std::vector<std::unique_ptr<Savable>> savables;
    XmlDoc input;
    QString path;
    std::string text;
    XmlDoc saved;
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

bool complete(const XmlDoc& doc) {
    const XmlDocNode* root = doc.getChild();
    const XmlDocNode* persistence = root ? root->findNode("Persistence") : nullptr;
    const XmlDocNode* settings = root ? root->findNode("Settings") : nullptr;
    return persistence && settings && persistence->children.size() == kValues &&
           settings->children.size() >= kSettings;
}

void BM_SaveFile(benchmark::State& state) {
    Fixture& f = fixture();
    if (!complete(f.saved)) state.SkipWithError("the saved profile is not complete");
    for (auto _ : state) f.window->saveFile(f.path);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_WriteIndented(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.saved.write(true));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_ReplaceFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        QSaveFile file(f.path);
        bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
        ok = ok && file.write(f.text.data(), static_cast<qint64>(f.text.size())) ==
                       static_cast<qint64>(f.text.size());
        if (!(ok && file.commit())) state.SkipWithError("the file could not be replaced");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_LoadProfile(benchmark::State& state) {
    Fixture& f = fixture();
    const DocNode* root = asDocNode(f.saved.getChild());
    for (auto _ : state) f.window->loadProfile(root);
    if (f.window->getProfileValues().size() != kValues)
        state.SkipWithError("the profile values are not all there");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

void BM_SetContent(benchmark::State& state) {
    Fixture& f = fixture();
    XmlDoc doc;
    for (auto _ : state) doc.setContent(f.text, "saved.ovp");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}

}  // namespace

BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetContent)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
