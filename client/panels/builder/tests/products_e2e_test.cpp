// Every panel that comes with a product, opened by a client of that product on
// the application server's device simulator: it loads, each of its labels shows a
// value of the server, a picture of it is kept, and what is typed into its edits
// and clicked in its check boxes comes back from the server.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/channels/dwizard.h"
#include "client/controls/check.h"
#include "client/controls/edit.h"
#include "client/controls/editunit.h"
#include "client/controls/eventlabel.h"
#include "client/controls/label.h"
#include "client/controls/listeditor.h"
#include "client/core/qtclient.h"
#include "client/maintenance/firmwareupdate.h"
#include "client/panels/panel.h"
#include "display/framework/viewpage.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

constexpr int STARTUP_MS = 60000;
constexpr int ACK_MS = 10000;

std::string specOn(const QString& product, int port) {
    std::ifstream in((QStringLiteral(PRODUCTS_DIR "/") + product + ".qdx").toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(port) + "\"");
}

bool showsServerValues(Panel* panel) {
    // A label shows -9999 until its first value, in hexadecimal as ...ffd8f1.
    for (Label* l : panel->findChildren<Label*>()) {
        const QString text = l->getLabel()->text();
        if (text.contains(QLatin1String("-9999")) || text.endsWith(QLatin1String("ffd8f1")))
            return false;
    }
    return true;
}

// The controls the panel description places; a view page's channel controls,
// which follow the channel shown, are not among them.
template <class T>
QList<T*> placedControls(Panel* panel) {
    QList<T*> placed;
    for (T* c : panel->findChildren<T*>()) {
        QObject* up = c->parent();
        while (up && !qobject_cast<ViewPage*>(up)) up = up->parent();
        if (!up) placed.append(c);
    }
    return placed;
}

// The placed controls bound to an address that still wait for the server's first
// value: a control on an address the product's image lacks never gets one.
QStringList withoutServerValue(Panel* panel) {
    QStringList waiting;
    for (Control* c : placedControls<Control>(panel))
        if (c->address > 0 && !c->hasValueFromServer())
            waiting << QStringLiteral("%1 at %2[%3]")
                           .arg(QString::fromLatin1(c->metaObject()->className()))
                           .arg(c->address)
                           .arg(c->index);
    return waiting;
}

// Typed into every edit of the panel, a value the edits of our panels all take
// must come back from the server to each label of the edit's address and index.
void typedValuesComeBack(Panel* panel) {
    constexpr int TYPED = 3;
    const QList<Label*> labels = panel->findChildren<Label*>();
    for (Edit* e : placedControls<Edit>(panel)) {
        SCOPED_TRACE("address " + std::to_string(e->address) + "[" + std::to_string(e->index) +
                     "]");
        QList<Label*> same;
        for (Label* l : labels)
            if (l->address == e->address && l->index == e->index) same.append(l);
        EXPECT_FALSE(same.isEmpty()) << "an edit without a label showing its value";
        e->lineEdit()->setFocus();
        e->lineEdit()->selectAll();
        QTest::keyClicks(e->lineEdit(), QString::number(TYPED));
        QTest::keyClick(e->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(guitest::waitUntil(
            [&] {
                for (Label* l : same)
                    if (l->getValue() != TYPED) return false;
                return true;
            },
            ACK_MS));
    }
}

// A click on every check box of the panel is shown only once the server
// acknowledges the other value.
void clickedValuesComeBack(Panel* panel) {
    for (Check* c : placedControls<Check>(panel)) {
        SCOPED_TRACE("check at " + std::to_string(c->address) + "[" + std::to_string(c->index) +
                     "]");
        if (!c->getBox()->isEnabled()) continue;
        const QString before = c->getText();
        // On the indicator: a box wider than its text takes clicks there only.
        QCheckBox* box = c->getBox();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        EXPECT_TRUE(guitest::waitUntil([&] { return c->getText() != before; }, ACK_MS));
    }
}

// A product served by our server comes with a panel of its own.
TEST(ProductPanelsOnTheSimulator, EveryProductHasAPanel) {
    const QDir products(QStringLiteral(PRODUCTS_DIR));
    const QFileInfoList specs = products.entryInfoList({QStringLiteral("*.qdx")}, QDir::Files);
    ASSERT_FALSE(specs.isEmpty());
    for (const QFileInfo& qdx : specs)
        EXPECT_TRUE(products.exists(qdx.baseName() + ".ovc")) << qPrintable(qdx.fileName());
}

// A client of the product, connected to the application server on the device
// simulator, with its settings in a scratch folder; every box it shows fails the
// test unless the test answers it.
class ProductClient {
public:
    explicit ProductClient(const QString& name) : name(name) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        s.setValue("/autostart", false);
    }
    ~ProductClient() { delete window; }
    ProductClient(const ProductClient&) = delete;
    ProductClient& operator=(const ProductClient&) = delete;

    // Starts the server and the client and waits until they are connected.
    void start() {
        const int port = testkit::freePort();
        const std::string spec = specOn(name, port);
        server.writeFile((name + ".qdx").toStdString(), spec);
        ASSERT_TRUE(
            server.start({"--findsim", "--nonet", "--pspec=" + name.toStdString() + ".qdx"}));
        ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();

        QDir().mkpath(program);
        {
            QFile f(program + "/" + name + ".qdx");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(spec.c_str());
        }
        // The product's profile and panel beside it, as run.sh puts them: a
        // product specification's AutoLoad may name the profile.
        for (const char* ext : {".ovp", ".ovc"})
            QFile::copy(QStringLiteral(PRODUCTS_DIR "/") + name + ext, program + "/" + name + ext);
        Qtclient::setProgram(program + "/panelclient", {"panelclient"});
        window = new Qtclient;
        window->show();
        ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
    }

    const QString name;
    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    const QString program = root + "/prog";
    std::function<void(QthModalRequest&)> answer;
    QthResponderScope boxes{[this](QthModalRequest& r) {
        if (answer)
            answer(r);
        else
            ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
    }};
    testkit::ChildServer server{APPSERVER_PATH};
    QPointer<Qtclient> window;
};

TEST(ProductPanelsOnTheSimulator, EveryPanelShowsTheValuesOfItsProductsServer) {
    const QFileInfoList panels =
        QDir(QStringLiteral(PRODUCTS_DIR)).entryInfoList({QStringLiteral("*.ovc")}, QDir::Files);
    ASSERT_FALSE(panels.isEmpty());
    for (const QFileInfo& ovc : panels) {
        SCOPED_TRACE(qPrintable(ovc.baseName()));
        ProductClient client(ovc.baseName());
        client.start();
        if (testing::Test::HasFatalFailure()) return;
        QPointer<Qtclient>& window = client.window;
        QPointer<Panel> panel = window->openFile(ovc.absoluteFilePath());
        ASSERT_TRUE(panel);
        EXPECT_TRUE(
            guitest::waitUntil([&] { return panel && showsServerValues(panel); }, STARTUP_MS));
        EXPECT_TRUE(guitest::waitUntil([&] { return withoutServerValue(panel).isEmpty(); }, ACK_MS))
            << qPrintable(withoutServerValue(panel).join(", "));
        // A firmware update's texts come by name, seven words each of its 24: asked
        // again, each word counted once however often it is handed on.
        std::set<std::tuple<const void*, QString, int>> firmwareWords;
        const QList<FirmwareUpdate*> firmware = panel->findChildren<FirmwareUpdate*>();
        for (FirmwareUpdate* f : firmware) {
            QObject::connect(f, &Control::ackdl,
                             [&firmwareWords, f](const QString& n, int i, int, int*) {
                                 if (f->infoLabel(n)) firmwareWords.insert({f, n, i});
                             });
            f->clientConnected();
        }
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return firmwareWords.size() == static_cast<size_t>(firmware.size()) * 24 * 7; },
            ACK_MS))
            << firmwareWords.size();
        // Texts that have just come in grow the layouts once their requests have run.
        QSize hint;
        int steady = 0;
        guitest::waitUntil(
            [&] {
                steady = window->sizeHint() == hint ? steady + 1 : 0;
                hint = window->sizeHint();
                return steady >= 3;
            },
            ACK_MS);
        window->resize(window->sizeHint().expandedTo(QSize(640, 360)));
        // The layout follows the new size once its events have run.
        guitest::waitUntil([&] { return guitest::textFitProblems(panel).isEmpty(); }, ACK_MS);
        EXPECT_TRUE(guitest::saveScreenshot(window, QStringLiteral("panel-") + client.name));
        const QStringList cramped = guitest::textFitProblems(panel);
        EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
        typedValuesComeBack(panel);
        clickedValuesComeBack(panel);
    }
}

// The colour of the control's own picture its lamp shows, "?" for none of them.
std::string lampColour(const EventLabel* led) {
    const QImage shown = led->getImageLabel()->pixmap(Qt::ReturnByValue).toImage();
    const std::pair<EventLabel::Colour, const char*> colours[] = {{EventLabel::Red, "red"},
                                                                  {EventLabel::Green, "green"},
                                                                  {EventLabel::Grey, "grey"},
                                                                  {EventLabel::Yellow, "yellow"}};
    for (const auto& [colour, name] : colours)
        if (led->getPixmap(colour).toImage() == shown) return name;
    return "?";
}

// A lamp that tells of a fault is dark while there is none and red while there is
// one, whatever the fault's value.
TEST(ProductPanelsOnTheSimulator, AFaultLampIsGreyWithoutTheFaultAndRedWithIt) {
    const std::regex led("<Widget\\s[^>]*Type=\"Led\"[^>]*>");
    const std::regex fault("Caption=\"[^\"]*(lost|error|overflow|fault)[^\"]*\"",
                           std::regex::icase);
    const std::regex address("Address=\"(\\d+)\"");
    const QFileInfoList panels =
        QDir(QStringLiteral(PRODUCTS_DIR)).entryInfoList({QStringLiteral("*.ovc")}, QDir::Files);
    int lamps = 0;
    for (const QFileInfo& ovc : panels) {
        std::ifstream in(ovc.absoluteFilePath().toStdString());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        std::vector<int> faults;
        for (auto m = std::sregex_iterator(s.begin(), s.end(), led); m != std::sregex_iterator();
             ++m) {
            std::smatch a;
            const std::string element = m->str();
            if (std::regex_search(element, fault) && std::regex_search(element, a, address))
                faults.push_back(std::stoi(a[1]));
        }
        if (faults.empty()) continue;
        SCOPED_TRACE(qPrintable(ovc.baseName()));
        ProductClient client(ovc.baseName());
        client.start();
        if (testing::Test::HasFatalFailure()) return;
        QPointer<Panel> panel = client.window->openFile(ovc.absoluteFilePath());
        ASSERT_TRUE(panel);
        for (int addr : faults) {
            SCOPED_TRACE("lamp at " + std::to_string(addr));
            ++lamps;
            EventLabel* lamp = nullptr;
            for (EventLabel* l : placedControls<EventLabel>(panel))
                if (l->address == addr) lamp = l;
            ASSERT_TRUE(lamp);
            ASSERT_TRUE(guitest::waitUntil([&] { return lamp->hasValueFromServer(); }, ACK_MS));
            const struct {
                int value;
                const char* colour;
            } steps[] = {{0, "grey"}, {1, "red"}, {5, "red"}, {0, "grey"}};
            for (const auto& step : steps) {
                const int value = step.value;
                if (lamp->getValue() != value) client.window->sendClient(true, addr, 0, value);
                EXPECT_TRUE(guitest::waitUntil([&] { return lamp->getValue() == value; }, ACK_MS))
                    << value;
                EXPECT_EQ(lampColour(lamp), step.colour) << "for " << value;
                if (value == 1) {
                    client.window->resize(client.window->sizeHint().expandedTo(QSize(640, 360)));
                    EXPECT_TRUE(guitest::saveScreenshot(
                        client.window, QStringLiteral("panel-") + client.name + "-fault"));
                    EXPECT_TRUE(guitest::textFitProblems(panel).isEmpty())
                        << qPrintable(guitest::textFitProblems(panel).join('\n'));
                }
            }
        }
    }
    EXPECT_GE(lamps, 2) << "the tolvo's and the vevari2's \"Data lost\"";
}

// The page whose first plug-in has that name, or null.
ViewPage* pageOf(Qtclient* window, const QString& plugin) {
    for (ViewPage* page : window->findChildren<ViewPage*>())
        if (page->getFirstPlugin() && page->getFirstPlugin()->getName() == plugin) return page;
    return nullptr;
}

// What the page's selector should read: "Channel_<n>" for each channel it lists.
void expectNamedChannels(ViewPage* page) {
    const QComboBox* selector = page->getChannelCombo();
    const QVector<int>& listed = page->getComboChannels();
    ASSERT_EQ(selector->count(), listed.size());
    for (int row = 0; row < selector->count(); ++row)
        EXPECT_EQ(selector->itemText(row), QStringLiteral("Channel_%1").arg(listed[row]));
}

// A Line Display made by the display wizard on the product's first data group.
TEST(ProductPanelsOnTheSimulator, AWizardsDisplayNamesItsChannelsAsAPanelsViewPageDoes) {
    for (const char* product : {"core", "tolvo"}) {
        SCOPED_TRACE(product);
        ProductClient client(product);
        client.start();
        if (testing::Test::HasFatalFailure()) return;
        const QString folder = client.root + "/panels";
        QDir().mkpath(folder);
        client.window->getInitParams()->panelSavePath = folder;
        client.answer = [](QthModalRequest& r) {
            auto* wizard = qobject_cast<DWizard*>(r.widget);
            if (!wizard) {
                ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
                return;
            }
            QComboBox* extension = wizard->getExtensionChoice();
            extension->setCurrentIndex(extension->count() - 1);
            wizard->onExtEditorChange();
            auto* tree = wizard->getChainEditor()->findChild<QTreeWidget*>();
            const QList<QTreeWidgetItem*> hits =
                tree->findItems("Line Display", Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_FALSE(hits.isEmpty());
            tree->setCurrentItem(hits.first());
            QMetaObject::invokeMethod(wizard->getChainEditor(), "add");
            EXPECT_TRUE(r.clickButton("Ok"));
        };
        client.window->showWizard();
        client.answer = nullptr;
        ViewPage* page = pageOf(client.window, "Display_1_P0");
        ASSERT_TRUE(page);
        ASSERT_TRUE(
            guitest::waitUntil([&] { return page->getChannelCombo()->count() > 0; }, ACK_MS));
        expectNamedChannels(page);
        EXPECT_TRUE(guitest::saveScreenshot(client.window,
                                            QStringLiteral("wizard-display-") + client.name));

        // The product's own panel, opened now, names its channel the same way.
        if (QString(product) == QLatin1String("core")) {
            ASSERT_TRUE(client.window->openFile(client.program + "/core.ovc"));
            ViewPage* ours = pageOf(client.window, "Input 1");
            ASSERT_TRUE(ours);
            ASSERT_EQ(ours->getChannelCombo()->count(), 1);
            expectNamedChannels(ours);
            EXPECT_EQ(ours->getChannelCombo()->currentText(), "Channel_0");
        }
    }
}

// A number with a unit as a panel shows it ("Caption: 2.500 µs", "1 V"): the quantity the
// unit measures and the value in that quantity's base unit; quantity empty when
// the text ends in no unit this test knows.
struct Shown {
    std::string quantity;
    double value = 0;
};
Shown readShown(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("(?:^|\\s)(-?[0-9]+(?:\\.[0-9]+)?)\\s*([^\\s0-9]*)$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return {};
    const QString unit = m.captured(2);
    const std::pair<const char*, const char*> bases[] = {{"Hz", "Hz"}, {"s", "s"}, {"V", "V"}};
    const std::pair<QString, double> prefixes[] = {
        {"", 1},     {"p", 1e-12}, {"n", 1e-9}, {QStringLiteral("\u00b5"), 1e-6},
        {"m", 1e-3}, {"k", 1e3},   {"M", 1e6},  {"G", 1e9}};
    for (const auto& [symbol, quantity] : bases) {
        if (!unit.endsWith(QLatin1String(symbol))) continue;
        const QString prefix = unit.left(unit.size() - static_cast<int>(strlen(symbol)));
        for (const auto& [p, factor] : prefixes)
            if (prefix == p) return {quantity, m.captured(1).toDouble() * factor};
    }
    return {};
}

// Every panel value that carries a unit or a scale shows the quantity the
// server's procedures make of its parameter, in that quantity: a period is not
// shown as a frequency, a number the server keeps without a unit not as volts.
TEST(ProductPanelsOnTheSimulator, EveryValueWithAUnitShowsWhatTheServerMakesOfIt) {
    const struct Meaning {
        const char* product;
        const char* type;  // of the widget
        int address, index;
        const char* quantity;
        double perRaw;  // of the quantity's base unit, for one raw unit
        int sent = 0;   // sent first where the simulator's own value is 0
    } meanings[] = {
        // The converters' sample period: the server divides it by 1000 to get ns
        // (a sample's time in the channels' metadata, the points of an exposure).
        {"flasher", "Label", 52, 0, "s", 1e-12},
        {"nelko", "Label", 52, 0, "s", 1e-12},
        {"zeph", "Label", 52, 0, "s", 1e-12},
        // The range ends of the generic signal 101, whose unit the image sets to 639 (mV).
        {"tevn", "Label", 306, 1, "V", 1e-3},
        {"tevn", "Label", 307, 1, "V", 1e-3},
        // The core controller's free word, which the server keeps as sent and gives
        // no unit: the panel makes it a voltage of 1000 a volt, as its spectroscopy
        // sweep needs an axis with a unit.
        {"core", "Xedit", 2, 0, "V", 1e-3, 250},
    };
    // Every widget of every product panel with a unit or a scale has its meaning above.
    const std::regex widget("<Widget\\s[^>]*>");
    const std::regex scaled("\\s(Unit|Scale)=\"");
    const std::regex address("\\sAddress=\"(\\d+)\"");
    const std::regex index("\\sIndex=\"(\\d+)\"");
    const std::regex type("\\sType=\"(\\w+)\"");
    const QFileInfoList panels =
        QDir(QStringLiteral(PRODUCTS_DIR)).entryInfoList({QStringLiteral("*.ovc")}, QDir::Files);
    EXPECT_EQ(panels.size(), 17);
    std::set<std::tuple<std::string, std::string, int, int>> found;
    for (const QFileInfo& ovc : panels) {
        std::ifstream in(ovc.absoluteFilePath().toStdString());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (auto w = std::sregex_iterator(s.begin(), s.end(), widget); w != std::sregex_iterator();
             ++w) {
            const std::string element = w->str();
            std::smatch a, i, t;
            if (!std::regex_search(element, scaled) || !std::regex_search(element, a, address) ||
                !std::regex_search(element, t, type))
                continue;
            const int at = std::stoi(a[1]);
            const int ix = std::regex_search(element, i, index) ? std::stoi(i[1]) : 0;
            const std::string product = ovc.baseName().toStdString();
            found.insert({product, t[1], at, ix});
            bool known = false;
            for (const Meaning& m : meanings)
                known = known || (product == m.product && t[1] == m.type && at == m.address &&
                                  ix == m.index);
            EXPECT_TRUE(known) << product << ": no meaning for " << element;
        }
    }
    for (const Meaning& m : meanings)
        EXPECT_EQ(found.count({m.product, m.type, m.address, m.index}), 1u)
            << m.product << " " << m.address << "[" << m.index << "] is on no panel";

    // Each as its panel shows it on the simulator, against the server's value.
    std::set<std::string> products;
    for (const Meaning& m : meanings) products.insert(m.product);
    for (const std::string& product : products) {
        SCOPED_TRACE(product);
        ProductClient client(QString::fromStdString(product));
        client.start();
        if (testing::Test::HasFatalFailure()) return;
        QPointer<Panel> panel = client.window->openFile(client.program + "/" +
                                                        QString::fromStdString(product) + ".ovc");
        ASSERT_TRUE(panel);
        for (const Meaning& m : meanings) {
            if (product != m.product) continue;
            SCOPED_TRACE(std::to_string(m.address) + "[" + std::to_string(m.index) + "]");
            Control* control = nullptr;
            std::function<QString()> shownText;
            if (std::string(m.type) == "Label") {
                for (Label* l : placedControls<Label>(panel))
                    if (l->address == m.address && l->index == m.index) {
                        control = l;
                        shownText = [l] { return l->getLabel()->text(); };
                    }
            } else {
                // The one with a unit: the panel's dialog edits the same value bare.
                for (EditUnit* e : placedControls<EditUnit>(panel))
                    if (e->address == m.address && e->index == m.index &&
                        !e->getEdit()->getBaseUnit().isEmpty()) {
                        control = e;
                        shownText = [e] { return e->getEdit()->text(); };
                    }
            }
            ASSERT_TRUE(control) << m.type;
            if (m.sent) client.window->sendClient(true, m.address, m.index, m.sent);
            ASSERT_TRUE(guitest::waitUntil(
                [&] {
                    return control->hasValueFromServer() &&
                           (!m.sent || control->getValue() == m.sent);
                },
                ACK_MS));
            const QString text = shownText();
            const Shown shown = readShown(text);
            EXPECT_EQ(shown.quantity, m.quantity) << text.toStdString();
            const double expected = control->getValue() * m.perRaw;
            EXPECT_NEAR(shown.value, expected, std::abs(expected) * 1e-6) << text.toStdString();
        }
    }
}

}  // namespace
