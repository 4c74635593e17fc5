#pragma once
// A main window in a scratch program folder with a settings store of its own,
// beside a fake controller standing in for the server; every box and file
// dialog it opens is noted and answered through the modal seam. Shared by the
// tests of profiles, start-up files and the start-up synchronisation.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <functional>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/scratchdir.h"
#include "client/controls/msgbox.h"
#include "client/core/qtclient.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace windowtest {

// A product specification on the fake's port; serverExtra goes into "Server",
// guiExtra into "GuiSettings".
inline std::string spec(int port, const std::string& serverExtra = std::string(),
                        const std::string& guiExtra = std::string()) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<Productspec Code=\"0x40000000\" Caption=\"Core controller\">\n"
           "  <Controller DataChannels=\"8\"/>\n"
           "  <Server Name=\"appserver\" Port=\"" +
           std::to_string(port) + "\">" + serverExtra +
           "</Server>\n"
           "  <GuiSettings ProgramName=\"Lab\" ProgramVersion=\"1.0.0\" " +
           guiExtra +
           "/>\n"
           "  <Data><Signals><Signal Name=\"Input 1\" Id=\"0\"/></Signals>\n"
           "    <Groups><Group Name=\"Stream\" Id=\"0\" Trigger=\"0\"/></Groups></Data>\n"
           "</Productspec>\n";
}

class WindowTest : public ::testing::Test {
protected:
    struct Box {
        QthModalRequest::Kind kind;
        QString title, text;
        QStringList choices;
    };

    WindowTest()
        : root(QString::fromStdString(scratch.path())),
          program(root + QStringLiteral("/prog")),
          responder([this](QthModalRequest& r) {
              boxes.push_back({r.kind, r.title, r.text, r.choices});
              if (answer) answer(r);
          }) {
        QDir().mkpath(program);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           root + QStringLiteral("/config"));
        setSetting(QStringLiteral("/autostart"), false);
        fake.keepDataConnection();
    }
    ~WindowTest() override {
        if (window) {
            window->quit(true);
            delete window;
        }
    }

    void setSetting(const QString& key, const QVariant& value) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                    QStringLiteral("Marlo"));
        s.setValue(key, value);
    }
    QVariant setting(const QString& key) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                    QStringLiteral("Marlo"));
        return s.value(key);
    }
    // Writes name (relative to the scratch folder, or absolute) and gives its path.
    QString write(const QString& name, const std::string& text) {
        const QString path = QDir(root).absoluteFilePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeSpec(const std::string& text) { write(program + QStringLiteral("/lab.qdx"), text); }

    // Makes the window and lets its second stage run.
    void start(const QStringList& args = {}, const std::function<void(Qtclient*)>& before = {}) {
        Qtclient::setProgram(program + QStringLiteral("/panelclient"),
                             QStringList{QStringLiteral("panelclient")} + args);
        window = new Qtclient;
        if (before) before(window);
        window->show();
        ASSERT_TRUE(guitest::waitUntil([this] { return stageDone(); }));
    }
    // The second stage runs in one go; its warnings window is among the first
    // things it makes.
    bool stageDone() const { return window && window->findChild<MsgDialog*>(); }
    // The waits of the fake block; these keep the window's events running. Once
    // per connection: it ends when the fake has read the last of the window's reads
    // on connecting (the observer of 399). The fake answers each read as it reads it,
    // so what a test pushes then comes behind those answers, which would otherwise
    // overwrite the pushed values. A loaded machine takes its time to bring a
    // window and both its links up.
    bool waitConnected() {
        const bool up = guitest::waitUntil(
            [this] {
                return window && window->connectedNow() && fake.waitForDataConnection(0) &&
                       fake.countMatching(isGet399) > startupReads;
            },
            30000);
        startupReads = fake.countMatching(isGet399);
        return up;
    }
    bool seen(const std::function<bool(const UcTelegram&)>& match, int ms = 20000) {
        return guitest::waitUntil([&] { return fake.countMatching(match) > 0; }, ms);
    }
    bool seenCount(const std::function<bool(const UcTelegram&)>& match, int n, int ms = 20000) {
        return guitest::waitUntil([&] { return fake.countMatching(match) == n; }, ms);
    }
    // Acknowledgements as the server writes them: reason 0, then the value.
    void pushAck(int addr, int index, int value) {
        ASSERT_TRUE(fake.push({24, UC_ACK, addr, index, 0, 0, value}));
    }
    int boxesTitled(const QString& title) const {
        int n = 0;
        for (const Box& b : boxes)
            if (b.title == title) ++n;
        return n;
    }

    static bool isGet399(const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == 399; }
    int startupReads = 0;  // connections whose start-up reads the fake has read

    testkit::ScratchDir scratch;
    QString root;
    QString program;
    testkit::FakeController fake;
    QPointer<Qtclient> window;
    std::vector<Box> boxes;
    std::function<void(QthModalRequest&)> answer;
    QthResponderScope responder;
};

inline auto isSet(int addr) {
    return [=](const UcTelegram& t) { return t.OpCode == UC_SET && t.Addr == addr; };
}
inline auto isSetOf(int addr, int value) {
    return [=](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == addr && t.Len >= 20 && t.Data[0] == value;
    };
}
inline auto isGet(int addr) {
    return [=](const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == addr; };
}

// The window's action of that text (with its "&" marks), or null.
inline QAction* action(QWidget* window, const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace windowtest
