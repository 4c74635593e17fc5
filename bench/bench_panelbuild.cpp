// Loading a panel description of 500 controls (Labels, Buttons, Checks and Combos,
// 20 to a Box) through the main window's file opener: the description read, the
// panel built and shown, then closed again; beside the same controls put into the
// same boxes and grids in code and shown in a window of the same size. Goal: the
// panel takes at most 3 times as long. A third run builds as on one processor,
// with the builder's pause at every box.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>

#include "bench/benchapp.h"
#include "client/controls/button.h"
#include "client/controls/check.h"
#include "client/controls/combo.h"
#include "client/controls/label.h"
#include "client/core/qtclient.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/qthelpers.h"

namespace {

constexpr int BOXES = 25;
constexpr int PER_TYPE = 5;  // of each type in a box
constexpr int CONTROLS = BOXES * PER_TYPE * 4;

std::string panelText() {
    std::string s = "<Panel Caption=\"Bench\">\n";
    int address = 1000;
    for (int b = 0; b < BOXES; ++b) {
        s += "<Widget Type=\"Box\" Caption=\"Box " + std::to_string(b) + "\" X=\"" +
             std::to_string(b % 5) + "\" Y=\"" + std::to_string(b / 5) + "\">\n";
        for (int i = 0; i < PER_TYPE; ++i) {
            const std::string y = " Y=\"" + std::to_string(i) + "\"";
            const auto addr = [&] { return " Address=\"" + std::to_string(address++) + "\""; };
            s += "<Widget Type=\"Label\" Caption=\"Value\" Display=\"Decimal\"" + addr() + y +
                 " X=\"0\"/>\n";
            s += "<Widget Type=\"Button\" Caption=\"Go\"" + addr() + y + " X=\"1\"/>\n";
            s += "<Widget Type=\"Check\" Caption=\"On\"" + addr() + y + " X=\"2\"/>\n";
            s += "<Widget Type=\"Combo\" Choices=\"Off:Low:High\"" + addr() + y + " X=\"3\"/>\n";
        }
        s += "</Widget>\n";
    }
    return s + "</Panel>\n";
}

// The main window on a product of its own.
struct Client {
    Client() {
        offscreenApp();
        folder = dir.path();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + "/config"));
        qth_setModalResponder([](QthModalRequest&) {});
        // Port 1: nobody listens there, so the window tries and never connects.
        const std::string port = "1";
        QDir().mkpath(folder + "/prog");
        write("prog/lab.qdx",
              "<Productspec Code=\"1\"><Controller DataChannels=\"4\"/><Server Name=\"appserver\" "
              "Port=\"" +
                  port +
                  "\"/><Data><Signals><Signal Name=\"In\" Id=\"0\"/></Signals></Data>"
                  "</Productspec>");
        write("bench.ovc", panelText());
        Qtclient::setProgram(folder + "/prog/panelclient", QStringList{"panelclient"});
        window = std::make_unique<Qtclient>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        for (int i = 0; i < 200 && !window->getVStringManager()->findVString("SignalNames"); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        window->resize(1400, 900);
        window->show();
        QCoreApplication::processEvents();
    }
    void write(const QString& name, const std::string& text) {
        QFile f(folder + "/" + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.c_str());
    }
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<Qtclient> window;
};

Client& client() {
    static Client* c = new Client;  // lives until the program ends
    return *c;
}

void loadPanel(benchmark::State& state, int cpus) {
    Client& c = client();
    const auto previous = panelBuildCpuCount;
    static int forced = 0;
    forced = cpus;
    if (cpus > 0) panelBuildCpuCount = [] { return forced; };
    const QString path = c.folder + "/bench.ovc";
    for (auto _ : state) {
        Panel* panel = c.window->openFile(path);
        if (!panel) {
            state.SkipWithError("the panel did not load");
            break;
        }
        QCoreApplication::processEvents();  // laid out and painted
        delete panel;
    }
    panelBuildCpuCount = previous;
    state.SetItemsProcessed(state.iterations() * CONTROLS);
}

void BM_PanelFromDescription(benchmark::State& state) {
    loadPanel(state, 0);
}
BENCHMARK(BM_PanelFromDescription)->Unit(benchmark::kMillisecond);

void BM_PanelFromDescriptionOneProcessor(benchmark::State& state) {
    loadPanel(state, 1);
}
BENCHMARK(BM_PanelFromDescriptionOneProcessor)->Unit(benchmark::kMillisecond);

void BM_SameControlsInCode(benchmark::State& state) {
    client();
    for (auto _ : state) {
        QWidget window;
        window.resize(1400, 900);
        auto* grid = new QGridLayout(&window);
        for (int b = 0; b < BOXES; ++b) {
            auto* box = new QGroupBox(QStringLiteral("Box %1").arg(b), &window);
            auto* inner = new QGridLayout(box);
            for (int i = 0; i < PER_TYPE; ++i) {
                auto* label = new Label(QStringLiteral("Value"), box, true, QString(),
                                        QStringLiteral("Decimal"), 1, 0, false, QString());
                auto* button = new Button(QStringLiteral("Go"), box, 0, QString(), true);
                auto* check = new Check(QStringLiteral("On"), box, QString());
                auto* combo = new Combo(QString(), box, QStringLiteral("Off:Low:High"), 0);
                inner->addWidget(label->widget, i, 0);
                inner->addWidget(button->widget, i, 1);
                inner->addWidget(check->widget, i, 2);
                inner->addWidget(combo->widget, i, 3);
            }
            grid->addWidget(box, b / 5, b % 5);
        }
        window.show();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * CONTROLS);
}
BENCHMARK(BM_SameControlsInCode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
