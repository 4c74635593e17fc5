/*
 * Runs a real main window against a fake controller, so that tests can watch both ends of the
 * link. The constructor redirects the settings and the modal boxes; start() then writes a
 * specification naming the fake's port, makes the window and waits until the start-up reads are
 * answered. From there ack() sends values through the link into the window, while asked() and
 * countGets() look at the requests that reached the fake. Panels and acknowledgements need the
 * window, so start() comes before them; element() works without it.
 */
#include "client/panels/builder/tests/builderclient.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "client/panels/panel.h"
#include "util/tests/guitest.h"

BuilderClient::BuilderClient()
    : root(QString::fromStdString(scratch.path())),
      program(root + QStringLiteral("/prog")),
      responder([this](QthModalRequest& r) {
          boxes.push_back(r.title);
          if (answer) answer(r);
      }) {
    QDir().mkpath(program);
    // Only QSettings objects made after this call use the new path, so it has to come before
    // start() makes the window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       root + QStringLiteral("/config"));
    fake.keepDataConnection();
}

BuilderClient::~BuilderClient() {
    // Null when start() never got as far as making the window, or when something else deleted it,
    // since a QPointer clears itself. Deleting here, ahead of the members, keeps the fake and the
    // responder alive while the window shuts down.
    if (window) {
        window->quit(true);
        delete window;
    }
}

void BuilderClient::start(const Spec& spec) {
    // The parts of spec go in unescaped, so each must already be valid XML for its place.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<Productspec Code=\"0x40000000\" Caption=\"Builder lab\">\n"
        "  <Controller DataChannels=\"8\" " +
        spec.controller +
        "/>\n"
        "  <Server Name=\"appserver\" Port=\"" +
        std::to_string(fake.port()) +
        "\"/>\n"
        "  <GuiSettings ProgramVersion=\"1.0.0\"/>\n"
        "  <Data><Signals>" +
        spec.signalList + "</Signals>" + spec.data + "</Data>\n" + spec.extra + "</Productspec>\n";
    QFile f(program + QStringLiteral("/lab.qdx"));
    // A failed ASSERT returns from start() only; the calling test goes on, with window still null.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.c_str());
    f.close();
    Qtclient::setProgram(program + QStringLiteral("/panelclient"),
                         QStringList{QStringLiteral("panelclient")} + spec.arguments);
    window = new Qtclient;
    // The fake answers in order, and the observer of 399 asks last: once that is
    // answered, no answer to the window's own reads can overtake a test's values.
    bool answered = false;
    const QMetaObject::Connection c =
        QObject::connect(window.data(), &Qtclient::ackTel,
                         [&answered](UcAckTelegram* t) { answered = answered || t->Addr == 399; });
    window->show();
    // The data link subscribes from the window's event loop, which runs meanwhile.
    const bool up = guitest::waitUntil(
        [&] {
            return window && window->connectedNow() && fake.waitForDataConnection(0) && answered;
        },
        30000);
    // The slot writes to a local variable, so it must be gone before the assertion below can
    // return.
    QObject::disconnect(c);
    ASSERT_TRUE(up);
}

const DocNode* BuilderClient::element(const std::string& xml) {
    // The returned node belongs to its Doc, which docs keeps for the life of the fixture.
    docs.push_back(std::make_unique<Doc>());
    docs.back()->setContent(xml, "panel.ovc");
    return asDocNode(docs.back()->getChild());
}

Panel* BuilderClient::makePanel() {
    auto* p = new Panel(window, QStringLiteral("Lab"), nullptr, QPixmap(), nullptr,
                        QStringLiteral("panel.ovc"));
    QObject::connect(window.data(), &Qtclient::ackTel, p, &Panel::ackTel);
    return p;
}

void BuilderClient::ack(int address, int index, int value) {
    // The window may still be taking the answers to its own reads.
    bool seen = false;
    // Connected before the push, so that the acknowledgement cannot pass unnoticed. The value is
    // compared too: an answer for the same address and index with another value does not end the
    // wait.
    const QMetaObject::Connection c =
        QObject::connect(window.data(), &Qtclient::ackTel, [&](UcAckTelegram* t) {
            seen = seen || (t->Addr == address && t->Index == index && t->Data[0] == value);
        });
    EXPECT_TRUE(fake.push({24, UC_ACK, address, index, 0, 0, value}));
    EXPECT_TRUE(guitest::waitUntil([&] { return seen; }));
    QObject::disconnect(c);
}

bool BuilderClient::asked(int address, int index, int ms) {
    // The window's event loop must run meanwhile: it may have to connect first.
    return guitest::waitUntil(
        [=] {
            return fake.countMatching([=](const UcTelegram& t) {
                return t.OpCode == UC_GET && t.Addr == address && t.Index == index;
            }) > 0;
        },
        ms);
}

// Counts any index and does not wait, so a zero says something only after a request that is sent
// later has been seen.
int BuilderClient::countGets(int address) {
    return fake.countMatching(
        [=](const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == address; });
}
