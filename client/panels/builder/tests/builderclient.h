#pragma once
// The main window as the panel builder sees it: made offscreen from a product
// product specification of the test's own, connected to a fake controller standing in
// for the server, with panel elements parsed from texts the test writes and
// panels that hear the window's acknowledgements as the panel loader wires them.

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/scratchdir.h"
#include "client/core/qtclient.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

class Panel;

class BuilderClient : public ::testing::Test {
protected:
    BuilderClient();
    ~BuilderClient() override;

    struct Spec {
        std::string controller;  // attributes of "Controller"
        std::string data;        // children of "Data" besides the signals
        std::string signalList = "<Signal Name=\"Input 1\" Id=\"0\"/>";
        std::string extra;      // further children of the root
        QStringList arguments;  // of the command line, after the program's name
    };
    // Writes the product specification, makes the window and waits until it is connected.
    void start(const Spec& spec);
    void start() { start(Spec()); }

    // The root of xml, read as the file "panel.ovc" (line 1 is the first line).
    const DocNode* element(const std::string& xml);
    // A panel of the window that the window's acknowledgements reach.
    Panel* makePanel();
    // Pushes an acknowledgement of (address, index) with value and waits until the
    // window passed it on.
    void ack(int address, int index, int value);
    // Whether the fake controller was asked for (address, index).
    bool asked(int address, int index, int ms = 5000);
    int countGets(int address);

    testkit::ScratchDir scratch;
    QString root;
    QString program;
    testkit::FakeController fake;
    QPointer<Qtclient> window;
    std::vector<std::unique_ptr<Doc>> docs;
    std::function<void(QthModalRequest&)> answer;
    std::vector<QString> boxes;  // titles of the boxes and dialogs run through the seam
    QthResponderScope responder;
};
