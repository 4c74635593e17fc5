// Every panel that comes with a product, opened by a client of that product on
// the application server's device simulator: it loads, each of its labels shows a
// value of the server, a picture of it is kept, and what is typed into its edits
// and clicked in its check boxes comes back from the server.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/controls/check.h"
#include "client/controls/edit.h"
#include "client/controls/label.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"
#include "display/framework/viewpage.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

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

TEST(ProductPanelsOnTheSimulator, EveryPanelShowsTheValuesOfItsProductsServer) {
    const QFileInfoList panels =
        QDir(QStringLiteral(PRODUCTS_DIR)).entryInfoList({QStringLiteral("*.ovc")}, QDir::Files);
    ASSERT_FALSE(panels.isEmpty());
    for (const QFileInfo& ovc : panels) {
        const QString name = ovc.baseName();
        SCOPED_TRACE(qPrintable(name));
        testkit::ScratchDir scratch;
        const QString root = QString::fromStdString(scratch.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
        {
            QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
            s.setValue("/autostart", false);
        }
        QthResponderScope boxes([](QthModalRequest& r) {
            ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
        });

        const int port = testkit::freePort();
        const std::string spec = specOn(name, port);
        testkit::ChildServer server{APPSERVER_PATH};
        server.writeFile((name + ".qdx").toStdString(), spec);
        ASSERT_TRUE(
            server.start({"--findsim", "--nonet", "--pspec=" + name.toStdString() + ".qdx"}));
        ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();

        const QString program = root + "/prog";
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
        QPointer<Qtclient> window = new Qtclient;
        window->show();
        ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
        QPointer<Panel> panel = window->openFile(ovc.absoluteFilePath());
        ASSERT_TRUE(panel);
        EXPECT_TRUE(
            guitest::waitUntil([&] { return panel && showsServerValues(panel); }, STARTUP_MS));
        EXPECT_TRUE(guitest::waitUntil([&] { return withoutServerValue(panel).isEmpty(); }, ACK_MS))
            << qPrintable(withoutServerValue(panel).join(", "));
        window->resize(window->sizeHint().expandedTo(QSize(640, 360)));
        EXPECT_TRUE(guitest::saveScreenshot(window, QStringLiteral("panel-") + name));
        typedValuesComeBack(panel);
        clickedValuesComeBack(panel);
        delete window;
    }
}

}  // namespace
