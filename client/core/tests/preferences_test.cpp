// The main window's settings command: the dialog on the window's record, what an
// accepted dialog writes to the store and sends to the server, and a store that
// cannot be written.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <functional>
#include <string>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/scratchdir.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

template <class W>
W* byTip(const QWidget* root, const QString& tipStart) {
    for (W* w : root->findChildren<W*>())
        if (w->toolTip().startsWith(tipStart)) return w;
    return nullptr;
}

auto isTel(int op, int addr) {
    return [=](const UcTelegram& t) { return t.OpCode == op && t.Addr == addr; };
}

class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest()
        : root(QString::fromStdString(scratch.path())), responder([this](QthModalRequest& r) {
              titles << r.title;
              if (r.title != "Marlo Settings") return;
              if (edit) edit(r.widget);
              r.clickButton(ok ? "Ok" : "Cancel");
          }) {
        fake.keepDataConnection();
        QDir().mkpath(root + "/prog");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
        {
            QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
            s.setValue("/autostart", false);
            s.setValue("/srvTraceLv", 6);
            s.setValue("/imagePath", root);
        }
        QFile f(root + "/prog/lab.qdx");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                 "<Productspec Code=\"0x40000000\" Caption=\"Core controller\">\n"
                 "  <Controller DataChannels=\"8\"/>\n"
                 "  <Server Name=\"appserver\" Port=\"" +
                 std::to_string(fake.port()) +
                 "\"/>\n"
                 "  <Data><Signals><Signal Name=\"Input 1\" Id=\"0\"/></Signals></Data>\n"
                 "</Productspec>\n")
                    .c_str());
        f.close();
        Qtclient::setProgram(root + "/prog/panelclient", {"panelclient"});
        window = new Qtclient;
        window->show();
    }
    ~PreferencesTest() override {
        if (window) {
            window->quit(true);
            delete window;
        }
    }
    // Both links: the fake takes a link for the data link once it subscribes,
    // and only then are the control link's telegrams told apart. The window sees
    // its control link up before the fake has read what it wrote on connecting,
    // so the wait ends with the connection's own SET of the trace flags. A loaded
    // machine takes its time to bring a window and both its links up.
    bool waitConnected() {
        return guitest::waitUntil(
            [this] {
                return window->connectedNow() && fake.waitForDataConnection(0) &&
                       fake.connected() &&
                       fake.countMatching(isTel(UC_SET, UcAddr::TRACE_FLAGS)) > 0;
            },
            30000);
    }
    void openSettings() {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == "&Marlo Settings ...") return a->trigger();
        ADD_FAILURE() << "no settings action";
    }
    QVariant stored(const QString& key) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        return s.value(key);
    }

    testkit::ScratchDir scratch;
    QString root;
    testkit::FakeController fake;
    QPointer<Qtclient> window;
    QStringList titles;
    std::function<void(QWidget*)> edit;
    bool ok = true;
    QthResponderScope responder;
};

TEST_F(PreferencesTest, OkWritesTheWholeRecordAndSendsTheDeliveryModeAndTheTraceFlags) {
    ASSERT_TRUE(waitConnected()) << window->statusBar()->currentMessage().toStdString();
    edit = [](QWidget* dialog) {
        byTip<QSpinBox>(dialog, "Default border margin")->setValue(9);
        byTip<QCheckBox>(dialog, "Trace telegrams received from client")->setChecked(true);
        byTip<QCheckBox>(dialog, "If tabs for panel selection")->setChecked(false);
        byTip<QLineEdit>(dialog, "Path where user created")->setText("/not/there");
    };
    openSettings();
    EXPECT_EQ(QStringList{"Marlo Settings"}, titles);

    // The new trace flags, with the two the client always sets, right behind
    // the request for lossless delivery.
    auto isNewTrace = [](const UcTelegram& t) {
        return isTel(UC_SET, UcAddr::TRACE_FLAGS)(t) && t.Data[0] == (0x8 | 0x2 | 0x4);
    };
    ASSERT_TRUE(guitest::waitForTelegram(fake, isNewTrace));
    const std::vector<UcTelegram> got = fake.received();
    size_t at = 0;
    while (!isNewTrace(got[at])) ++at;
    EXPECT_EQ(20, got[at].Len);
    EXPECT_EQ(0, got[at].Index);
    EXPECT_EQ(0, got[at].CNo);
    ASSERT_GT(at, 0u);
    const UcTelegram& chrq = got[at - 1];
    EXPECT_EQ(UC_CHRQ, chrq.OpCode);
    EXPECT_EQ(UcAddr::CHRQ_TIMEOUT, chrq.Addr);
    EXPECT_EQ(20, chrq.Len);
    EXPECT_EQ(0, chrq.Index);
    EXPECT_EQ(0, chrq.CNo);
    EXPECT_EQ(1, chrq.Data[0]) << "lossless while dropping is not allowed";

    const InitParams* p = window->getInitParams();
    EXPECT_EQ(9, p->margin4);
    EXPECT_EQ(QDir::homePath(), p->panelSavePath) << "a folder that is not there";
    EXPECT_EQ(QTabWidget::South, window->getCentralTabs()->tabPosition());
    EXPECT_EQ(9, stored("/margin4").toInt());
    EXPECT_EQ(0xE, stored("/srvTraceLv").toInt());
    EXPECT_EQ(QDir::homePath(), stored("/panelSavePath").toString());
    EXPECT_EQ(root, stored("/imagePath").toString());
}

TEST_F(PreferencesTest, CancelChangesNothingAndSendsNothing) {
    ASSERT_TRUE(waitConnected()) << window->statusBar()->currentMessage().toStdString();
    const int before = fake.countMatching(isTel(UC_SET, UcAddr::TRACE_FLAGS));
    ok = false;
    edit = [](QWidget* dialog) { byTip<QSpinBox>(dialog, "Default border margin")->setValue(9); };
    openSettings();
    EXPECT_EQ(3, window->getInitParams()->margin4);
    EXPECT_EQ(3, stored("/margin4").toInt());
    // Whatever was sent has arrived once the next telegram has.
    window->sendClient(true, 2, 0, 1);
    ASSERT_TRUE(guitest::waitForTelegram(fake, isTel(UC_SET, 2)));
    EXPECT_EQ(before, fake.countMatching(isTel(UC_SET, UcAddr::TRACE_FLAGS)));
}

TEST_F(PreferencesTest, AStoreThatCannotBeWrittenIsReportedAndTheValuesStayInForce) {
    ASSERT_TRUE(guitest::waitUntil([this] { return window->getMsgDialog(); }));
    // Root may write read-only files, but not into a folder that is a file.
    const QString folder = root + "/config/Korvane";
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile(folder).open(QIODevice::WriteOnly);
    edit = [](QWidget* dialog) { byTip<QSpinBox>(dialog, "Default border margin")->setValue(9); };
    openSettings();
    EXPECT_EQ(9, window->getInitParams()->margin4);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Can't write the settings to "))
        << window->statusBar()->currentMessage().toStdString();
}

}  // namespace
