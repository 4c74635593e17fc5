#pragma once
// What the maintenance tool tests share: a control wired to the test client over a
// real connection, run in a scratch folder that is the client's current folder, with
// every box answered through the modal seam and kept as "Title: text". Questions are
// answered with OK unless a test says otherwise; a test may act while a box is open.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/scratchdir.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

class MaintenanceTest : public OnlineControlTest {
protected:
    MaintenanceTest()
        : folder(QString::fromStdString(scratch.path())), responder([this](QthModalRequest& r) {
              boxes.push_back(r.title.toStdString() + ": " + r.text.toStdString());
              if (duringBox) duringBox(r);
              if (r.kind == QthModalRequest::MessageBox)
                  r.clickButton(answerQuestions ? QMessageBox::Ok : QMessageBox::Cancel);
              else if (isFileDialog(r.kind) && !chosen.empty()) {
                  const std::pair<QString, QString> c = chosen.front();
                  chosen.erase(chosen.begin());
                  if (!c.first.isEmpty()) r.selectFiles({c.first}, c.second);
              }
          }) {}

    // The next file dialog chooses path with filter; an empty path cancels it.
    void chooseFile(const QString& path, const QString& filter = QString()) {
        chosen.emplace_back(path, filter);
    }
    static bool isFileDialog(QthModalRequest::Kind kind) {
        return kind == QthModalRequest::OpenFile || kind == QthModalRequest::OpenFiles ||
               kind == QthModalRequest::SaveFile || kind == QthModalRequest::Directory;
    }
    QString pathOf(const QString& name) const { return folder + QLatin1Char('/') + name; }
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Writes bytes as folder/name; the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
        return path;
    }

    // The SETs of address that reached the controller, in order.
    std::vector<UcTelegram> setsTo(int address) {
        std::vector<UcTelegram> out;
        for (const UcTelegram& t : fake.received())
            if (t.OpCode == UC_SET && t.Addr == address) out.push_back(t);
        return out;
    }
    // Waits until n SETs of address have reached the controller.
    bool waitSets(int address, int n) {
        return fake.waitForCount(
            [address](const UcTelegram& t) { return t.OpCode == UC_SET && t.Addr == address; }, n,
            5000);
    }
    static int words(const UcTelegram& t) { return (t.Len - 16) / 4; }
    // The bytes of a telegram's data words.
    static QByteArray dataBytes(const UcTelegram& t) {
        return QByteArray(reinterpret_cast<const char*>(t.Data), 4 * words(t));
    }

    testkit::ScratchDir scratch;
    QString folder;
    std::vector<std::string> boxes;
    bool answerQuestions = true;
    std::function<void(QthModalRequest&)> duringBox;
    std::vector<std::pair<QString, QString>> chosen;  // path, filter
    QthResponderScope responder;
};

// The same against the application server on its device simulator, started as a
// child process with a product of products/ (its port rewritten to a free one).
class ServerMaintenanceTest : public ::testing::Test {
protected:
    ServerMaintenanceTest()
        : folder(QString::fromStdString(scratch.path())), responder([this](QthModalRequest& r) {
              boxes.push_back(r.title.toStdString() + ": " + r.text.toStdString());
              if (r.kind == QthModalRequest::MessageBox) r.clickButton(QMessageBox::Ok);
          }) {}

    // Starts the server with spec (a product file's text) written as name and
    // connects the client to it.
    void startServer(const std::string& name, const std::string& spec);
    // The text of products/<product>.qdx with Port set to port.
    static std::string productOn(const std::string& product, int port);
    void wire(Control& c) {
        c.makeConnections(&client, true, ClientHarness::sendTelegramSlot, ClientHarness::sendSlot,
                          ClientHarness::ackSignal, ClientHarness::connectedSignal,
                          ClientHarness::requestSignal);
    }
    bool waitBox(const std::string& box, int ms = 60000) {
        return guitest::waitUntil(
            [&] { return std::find(boxes.begin(), boxes.end(), box) != boxes.end(); }, ms);
    }

    testkit::ScratchDir scratch;
    QString folder;
    std::vector<std::string> boxes;
    QthResponderScope responder;
    testkit::ChildServer server{APPSERVER_PATH};
    ClientHarness client;
    int port = 0;
};
