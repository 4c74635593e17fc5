// The server bindings a control gets from its panel element: named addresses of
// "Connect" children, register interfaces of "TypesIf" children, registration in
// the panel, the wiring to the window's telegrams and the secondaries of buttons
// and check boxes.

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <utility>
#include <vector>

#include "base/error.h"
#include "client/controls/button.h"
#include "client/controls/check.h"
#include "client/controls/control.h"
#include "client/panels/builder/tests/builderclient.h"
#include "client/panels/panel.h"
#include "util/evaluator.h"
#include "util/fpgainterface.h"
#include "util/tests/guitest.h"

namespace {

// A control that keeps what the connection step hands to its hooks.
class RecordingControl : public Control {
public:
    RecordingControl(QWidget* parent, bool parameter = false)
        : Control(parent, QString()), parameter(parameter) {}
    void addConnectAttribute(const QString& connection, const QString& attribute,
                             const QString& value) override {
        // Each call is flattened to one string, so Pos, Address and 1000 become
        // "Pos/Address=1000". Comparing the whole vector then checks the order of the calls as
        // well as their contents.
        attributes.push_back((connection + "/" + attribute + "=" + value).toStdString());
    }
    bool needParameter() const override { return parameter; }

    // Returned by needParameter(). When true, the connection step also lists the control's own
    // address and index under the name "Parameter".
    bool parameter;
    std::vector<std::string> attributes;
};

using Entry = std::tuple<std::string, int, int>;

// Keeps the order of the control's own list, so a comparison with a literal vector also fails when
// the addresses are right but were added in another order.
std::vector<Entry> entries(const Control& c) {
    std::vector<Entry> out;
    for (const Control::Addr& a : c.getAddresses())
        out.emplace_back(a.name.toStdString(), a.address, a.index);
    return out;
}

// Counts how often the control is listed, not just whether it is, so double registrations show up.
// value() yields an empty default for an address that nobody registered, which gives 0.
int registrations(Panel* panel, int address, const Control* c) {
    return panel->getReceivers().value(address).controls.count(const_cast<Control*>(c));
}

class Connections : public BuilderClient {};

TEST_F(Connections, ConnectChildrenNameAddressesAndRegisterTheControlForEach) {
    start();
    // Must be set before the connections are made: the "Off" case computes its address from it,
    // 1000 + 5 = 1005.
    window->getEvaluator()->setVariable("Base", 1000);
    struct Case {
        std::string connect;
        std::vector<Entry> named;
        int registered;  // times in the panel under the named address
    };
    // Index -1 together with MaxIndex expands to one address per index from 0 to MaxIndex
    // inclusive, so 3 gives four entries. With a real index MaxIndex has no effect, and -1 without
    // MaxIndex stays a single entry with index -1. A missing Index means 0. The last case is the
    // largest expansion accepted, 0 to 1023.
    const std::vector<Case> cases = {
        {R"(Name="Pos" Address="1000" Index="-1" MaxIndex="3")",
         {{"Pos", 1000, 0}, {"Pos", 1000, 1}, {"Pos", 1000, 2}, {"Pos", 1000, 3}},
         4},
        {R"(Name="Pos" Address="1000" Index="2" MaxIndex="5")", {{"Pos", 1000, 2}}, 1},
        {R"(Name="All" Address="1000" Index="-1")", {{"All", 1000, -1}}, 1},
        {R"(Name="Off" Address="$+(Base, 5)$")", {{"Off", 1005, 0}}, 1},
        {R"(Name="Top" Address="1000" Index="-1" MaxIndex="1023")", {}, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        Panel* panel = makePanel();
        auto& control = *new RecordingControl(panel);
        window->makeConnections(panel, &control,
                                element("<Item><Connect " + c.connect + "/></Item>"), 300, 0);
        // An empty list marks the large case, where 1024 entries are counted instead of being
        // written out.
        if (!c.named.empty()) {
            EXPECT_EQ(entries(control), c.named);
        } else {
            EXPECT_EQ(control.getAddresses().size(), 1024);
        }
        const int address = c.named.empty() ? 1000 : std::get<1>(c.named[0]);
        EXPECT_EQ(registrations(panel, address, &control), c.registered);
        // The control's own address, 300, is registered in addition to the named ones, and once
        // however many names there are.
        EXPECT_EQ(registrations(panel, 300, &control), 1);
        // The control is a child of the panel and goes with it, so each case starts with a fresh
        // pair.
        delete panel;
    }
}

TEST_F(Connections, AMaxIndexAbove1023IsAnErrorAtItsElement) {
    start();
    // The first value past the limit, and the largest 32-bit int, for which a count computed as
    // MaxIndex + 1 would overflow.
    for (const char* maxIndex : {"1024", "2147483647"}) {
        SCOPED_TRACE(maxIndex);
        Panel* panel = makePanel();
        Control& control = *new Control(panel, QString());
        const DocNode* node = element(std::string("<Item>\n<Connect Name=\"A\" Address=\"7\"/>\n"
                                                  "<Connect Name=\"Pos\" Address=\"1000\" "
                                                  "Index=\"-1\" MaxIndex=\"") +
                                      maxIndex + "\"/>\n</Item>");
        try {
            window->makeConnections(panel, &control, node, 300, 0);
            ADD_FAILURE() << "no error";
        } catch (const XmlError& e) {
            EXPECT_EQ(e.message, std::string("panel.ovc line 3: MaxIndex too large: ") + maxIndex);
        }
        // What came before the fault stays; nothing of the faulty element was added.
        EXPECT_EQ(entries(control), (std::vector<Entry>{{"A", 7, 0}}));
        // The limit has to be checked before the expansion begins; otherwise some of the indexes
        // would already be registered under 1000 when the error is thrown.
        EXPECT_EQ(registrations(panel, 1000, &control), 0);
        delete panel;
    }
}

TEST_F(Connections, AFormulaThatCannotBeComputedLeavesWithTheEvaluatorsError) {
    start();
    Panel* panel = makePanel();
    Control& control = *new Control(panel, QString());
    const DocNode* node = element(
        "<Item>\n<Connect Name=\"A\" Address=\"7\"/>\n<Connect Name=\"B\" "
        "Address=\"$nosuch(1)$\"/>\n</Item>");
    try {
        window->makeConnections(panel, &control, node, 300, 0);
        ADD_FAILURE() << "no error";
    } catch (const XmlError& e) {
        // Just the position is compared, since the rest of the message is the evaluator's own
        // wording.
        EXPECT_NE(e.message.find("panel.ovc line 3"), std::string::npos) << e.message;
    }
    EXPECT_EQ(entries(control), (std::vector<Entry>{{"A", 7, 0}}));
    delete panel;
}

TEST_F(Connections, ConnectAttributesReachTheControlInNameOrder) {
    start();
    Panel* panel = makePanel();
    auto& control = *new RecordingControl(panel);
    // Scale is written first in the element but reported last. Each entry already carries the
    // prefix "Pos", so the connection's name is known before the first attribute is handed over,
    // and Name itself is passed on like the others.
    window->makeConnections(
        panel, &control,
        element(R"(<Item><Connect Scale="2" Name="Pos" Address="1000" Index="1"/></Item>)"), 0, 0);
    EXPECT_EQ(control.attributes, (std::vector<std::string>{"Pos/Address=1000", "Pos/Index=1",
                                                            "Pos/Name=Pos", "Pos/Scale=2"}));
    delete panel;
}

TEST_F(Connections, TypesIfChildrenAddRegisterInterfacesOnTheirCarrierAddresses) {
    start();
    struct Case {
        std::string attributes;
        // The targets a, b and c follow the order of the numbers in Target. A send or receive
        // address of -1 means that the interface has none.
        int kind, send, receive, a, b, c;
        std::vector<int> registeredUnder;  // carrier addresses, each once
    };
    // Pget sends on 13 and hears on 14, so the control is listed under both. Cset and Pset use one
    // address for both directions and must be listed there once, not twice. In "x,2" the
    // unreadable first number and the missing third become 0. Types are matched by exact case:
    // "pset" still yields an interface with its targets, but of kind 0 and without addresses.
    const std::vector<Case> cases = {
        {R"(Type="Pget" Target="3,1,7")", 2, 13, 14, 3, 1, 7, {13, 14}},
        {R"(Type="Cset" Target="1,2,3")", 3, 12, 12, 1, 2, 3, {12}},
        {R"(Type="Pset" Target="x,2")", 1, 11, 11, 0, 2, 0, {11}},
        {R"(Type="pset" Target="1,2,3")", 0, -1, -1, 1, 2, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Panel* panel = makePanel();
        Control& control = *new Control(panel, QString());
        window->makeConnections(panel, &control,
                                element("<Item><TypesIf " + c.attributes + "/></Item>"), 300, 0);
        ASSERT_EQ(control.getFpgaInterfaces().size(), 1);
        const FpgaInterface* fi = control.getFpgaInterfaces()[0];
        EXPECT_EQ(std::vector<int>({fi->kind, fi->sendAddress, fi->recvAddress, fi->targetA,
                                    fi->targetB, fi->targetC}),
                  std::vector<int>({c.kind, c.send, c.receive, c.a, c.b, c.c}));
        // Goes through the addresses of the other types too, so a stray registration is noticed.
        // The -1 checks that the missing address of an unknown type is not registered as if it
        // were real.
        for (int address : {11, 12, 13, 14, -1})
            EXPECT_EQ(registrations(panel, address, &control),
                      std::count(c.registeredUnder.begin(), c.registeredUnder.end(), address))
                << address;
        delete panel;
    }
}

TEST_F(Connections, TheOwnBindingTheParameterAndTheMswAddress) {
    start();
    Panel* panel = makePanel();
    auto& text = *new RecordingControl(panel, true);
    // Has to be set before makeConnections(), which registers the control under this address as
    // well as under its own.
    text.mswAddress = 301;
    window->makeConnections(panel, &text, element("<Item/>"), 300, 2);
    EXPECT_EQ(std::make_pair(text.address, text.index), std::make_pair(300, 2));
    EXPECT_EQ(entries(text), (std::vector<Entry>{{"Parameter", 300, 2}}));
    EXPECT_EQ(registrations(panel, 300, &text), 1);
    EXPECT_EQ(registrations(panel, 301, &text), 1);

    // Without an address the control stays unbound but is still listed under 0.
    Control& unbound = *new Control(panel, QString());
    window->makeConnections(panel, &unbound, element("<Item/>"), 0, 0);
    // An address of 0 counts as none, so the control's address remains -1 although the panel lists
    // it.
    EXPECT_EQ(unbound.address, -1);
    EXPECT_EQ(registrations(panel, 0, &unbound), 1);
    delete panel;
}

TEST_F(Connections, APanelPassesAcknowledgementsOnAndAControlWithoutOneHearsThemItself) {
    start();
    Panel* panel = makePanel();
    Control& inPanel = *new Control(panel, QString());
    window->makeConnections(panel, &inPanel, element("<Item/>"), 500, 0);
    Control& alone = *new Control(panel, QString());
    // Without a panel nothing would forward telegrams to this control, so the connection step has
    // to wire it to the window directly. Being a child widget of the panel does not do that.
    window->makeConnections(nullptr, &alone, element("<Item/>"), 501, 0);
    ack(500, 0, 17);
    ack(501, 0, 18);
    EXPECT_EQ(inPanel.getValue(), 17);
    EXPECT_EQ(alone.getValue(), 18);
    // Both ask for their values on the next connection.
    fake.closeClient();
    // The first check has the longer limit because it has to sit through the reconnection; by then
    // the second request is due as well.
    EXPECT_TRUE(asked(500, 0, 10000));
    EXPECT_TRUE(asked(501, 0));

    delete panel;
}

TEST_F(Connections, SecondariesAreNamedByTheirPositionAmongAllChildren) {
    start();
    Panel* panel = makePanel();
    // The Connect child takes position 0, so the two Secondary children are named "1" and "2"
    // rather than "0" and "1".
    const DocNode* node = element(
        R"(<Item><Connect Name="Pos" Address="900"/>)"
        R"(<Secondary Address="300"/><Secondary Address="$+(300, 1)$" Index="2" Data="5" OffData="6" Automatic="1"/></Item>)");
    auto* button = new Button(QStringLiteral("Go"), panel, Button::Toggle, QString(), false);
    window->makeConnections(panel, button, node, 310, 0);
    // Runs after makeConnections(), so the secondaries' addresses follow "Pos" in the control's
    // list.
    window->setButtonSecondaries(button, node);
    ASSERT_EQ(button->getSecondaries().size(), 2);
    const Button::Secondary& s1 = button->getSecondaries()[0];
    const Button::Secondary& s2 = button->getSecondaries()[1];
    // The first secondary gives neither Data nor OffData, and both values default to 1.
    EXPECT_EQ(std::make_tuple(s1.name, s1.onValue, s1.offValue, s1.automatic),
              std::make_tuple(QString("1"), 1, 1, false));
    EXPECT_EQ(std::make_tuple(s2.name, s2.onValue, s2.offValue, s2.automatic),
              std::make_tuple(QString("2"), 5, 6, true));
    EXPECT_EQ(entries(*button),
              (std::vector<Entry>{{"Pos", 900, 0}, {"1", 300, 0}, {"2", 301, 2}}));
    // The panel is not told of secondaries.
    EXPECT_EQ(registrations(panel, 300, button), 0);

    // A check box names them alike; on sends 1 to 300 before its own value, off
    // sends nothing there, since both values are 1.
    auto* check = new Check(QStringLiteral("On"), panel, QString());
    window->makeConnections(panel, check, node, 320, 0);
    window->setCheckSecondaries(check, node);
    EXPECT_EQ(entries(*check), (std::vector<Entry>{{"Pos", 900, 0}, {"1", 300, 0}, {"2", 301, 2}}));
    // Makes a matcher for a set telegram by address and first data word; the index is not
    // compared. The values are captured by copy because the matcher outlives this call.
    auto set = [](int address, int value) {
        return [=](const UcTelegram& t) {
            return t.OpCode == UC_SET && t.Addr == address && t.Data[0] == value;
        };
    };
    check->getBox()->click();
    ASSERT_TRUE(guitest::waitForTelegram(fake, set(320, 1)));
    // No waiting is needed here: the secondary's telegram goes out before the one to 320, which
    // has already arrived.
    EXPECT_EQ(fake.countMatching(set(300, 1)), 1);
    // Confirms the on state as the server would, so that the next click switches from 1 to 0.
    ack(320, 0, 1);
    check->getBox()->click();
    ASSERT_TRUE(guitest::waitForTelegram(fake, set(320, 0)));
    // Still the one telegram from switching on.
    EXPECT_EQ(fake.countMatching(set(300, 1)), 1);
    delete panel;
}

}  // namespace
