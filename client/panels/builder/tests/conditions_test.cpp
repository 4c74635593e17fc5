// Condition variables from the product specification, the re-check of every
// condition when one changes, the observers, and the display strings of the
// signals, data groups and units.

#include <QSignalSpy>
#include <map>
#include <vector>

#include "base/error.h"
#include "base/testkit/tracecapture.h"
#include "client/controls/control.h"
#include "client/panels/builder/tests/builderclient.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/evaluator.h"
#include "util/tests/guitest.h"

namespace {

// The reply is silenced in the constructor, before start() can connect; otherwise an answer from
// the fake could replace the default 7 that the tests begin with.
class Conditions : public BuilderClient {
protected:
    // The variables on 500 keep their defaults until a test pushes a value.
    Conditions() { fake.setReply(500, testkit::FakeController::Reply::Silent); }
    QString text(const char* name) {
        VString* s = window->getVStringManager()->findVString(QString::fromLatin1(name));
        // The marker tells a string that does not exist from one that exists and is empty, which
        // some tests expect.
        return s ? s->getText() : QStringLiteral("<none>");
    }
    double variable(const std::string& name) {
        const auto& p = window->getEvaluator()->primary;
        auto it = p.find(name);
        // Looked up with find, because operator[] would add the missing name to the evaluator's
        // table. No variable here takes the value -999.
        return it == p.end() ? -999 : it->second;
    }
};

// Range makes numbered variables on consecutive indices: Gain with Index 4 and Range 3 gives
// Gain0, Gain1 and Gain2 on 4, 5 and 6, each starting at 7. Without Range the name stays as it is,
// and an empty name with Range 2 leaves just "0" and "1". 0x1F4 is 500, so Mode shares that
// address on index 9. The second Gain and Mode lose to the first, and the last entries, with
// address 0, no name and no range, or Range 0, make no variable.
const char* variablesSpec =
    "<Conditions>\n"
    "  <Var Name=\"Gain\" Address=\"500\" Index=\"4\" Range=\"3\" Default=\"7\"/>\n"
    "  <Var Name=\"Gain\" Address=\"600\" Range=\"3\"/>\n"
    "  <Var Name=\"Mode\" Address=\"0x1F4\" Index=\"9\"/>\n"
    "  <Var Name=\"Mode\" Address=\"700\" Default=\"5\"/>\n"
    "  <Var Name=\"\" Address=\"510\" Range=\"2\"/>\n"
    "  <Var Name=\"Lost\" Address=\"0\"/>\n"
    "  <Var Name=\"\" Address=\"520\"/>\n"
    "  <Var Name=\"None\" Address=\"530\" Range=\"0\"/>\n"
    "</Conditions>\n";

TEST_F(Conditions, VariablesComeFromTheConditionsElementAndTheFirstDefinitionWins) {
    Spec spec;
    spec.extra = variablesSpec;
    start(spec);
    const QMap<QString, Control*>& vars = window->getConditionVariables();
    struct Want {
        int address, index;
        double value;
    };
    const std::map<QString, Want> want = {
        {"Gain0", {500, 4, 7}}, {"Gain1", {500, 5, 7}}, {"Gain2", {500, 6, 7}},
        {"Mode", {500, 9, 0}},  {"0", {510, 0, 0}},     {"1", {510, 1, 0}},
    };
    // QMap gives its keys sorted, hence the digits before the letters. Comparing the whole list
    // also proves that Lost, None and the unnamed entry on 520 left nothing behind.
    EXPECT_EQ(vars.keys(), (QStringList{"0", "1", "Gain0", "Gain1", "Gain2", "Mode"}));
    for (const auto& w : want) {
        SCOPED_TRACE(w.first.toStdString());
        Control* c = vars.value(w.first);
        ASSERT_TRUE(c);
        EXPECT_EQ(std::make_pair(c->address, c->index),
                  std::make_pair(w.second.address, w.second.index));
        // The value is held twice, as an integer in the control and as a double in the evaluator,
        // and both must agree.
        EXPECT_EQ(c->getValue(), static_cast<int>(w.second.value));
        EXPECT_EQ(variable(w.first.toStdString()), w.second.value);
        // Connected, each asks the server for its value.
        EXPECT_TRUE(asked(w.second.address, w.second.index));
    }
    // The losing definitions must not even ask for a value. This is checked after the loop has
    // waited for the requests of the winners.
    EXPECT_EQ(countGets(600), 0);
    EXPECT_EQ(countGets(700), 0);
}

TEST_F(Conditions, AVariablesServerValueSetsItAndReChecksEveryCondition) {
    Spec spec;
    spec.extra = variablesSpec;
    start(spec);
    Panel* panel = makePanel();
    // One condition belongs to a panel and is written between dollar signs, the other belongs to
    // no panel; a change must reach both. With Gain1 at 7 the first starts false and the second
    // true.
    Condition* three = window->makePanelCondition(panel, "$==(Gain1, 3)$", element("<Item/>"));
    Condition* seven = window->makeXmlCondition("==(Gain1, 7)", "panel.ovc", 1, false);
    ASSERT_TRUE(three && seven);
    EXPECT_FALSE(three->getResult());
    EXPECT_TRUE(seven->getResult());
    QSignalSpy threeChanged(three, &Condition::changed);
    QSignalSpy sevenChanged(seven, &Condition::changed);
    // Index 5 is Gain1 alone, so Gain0 on index 4 keeps its 7 and both conditions flip once.
    ack(500, 5, 3);
    EXPECT_EQ(variable("Gain1"), 3.0);
    EXPECT_EQ(variable("Gain0"), 7.0);
    ASSERT_EQ(threeChanged.count(), 1);
    EXPECT_TRUE(threeChanged[0][0].toBool());
    ASSERT_EQ(sevenChanged.count(), 1);
    EXPECT_FALSE(sevenChanged[0][0].toBool());
    // A value the control already holds changes nothing.
    ack(500, 5, 3);
    EXPECT_EQ(threeChanged.count(), 1);
    delete panel;
}

// Returns its argument unless that is 3, so a condition's result shows which value it last
// evaluated successfully.
double failsOnThree(const std::vector<double>& args) {
    if (args[0] == 3) throw XmlError("Three is out of range", std::string(), -1);
    return args[0];
}

TEST_F(Conditions, AConditionThatFailsOnReCheckKeepsItsResultAndTheOthersGoOn) {
    Spec spec;
    spec.extra = variablesSpec;
    start(spec);
    // Registered before the condition below is made, since that one is evaluated at once: its
    // result is 7 right away.
    window->getEvaluator()->setFunction("failsOnThree", failsOnThree, 1, 1);
    Condition* faulty = window->makeXmlCondition("failsOnThree(Gain0)", "panel.ovc", 12, false);
    Condition* after = window->makeXmlCondition("==(Gain0, 3)", "panel.ovc", 13, false);
    ASSERT_TRUE(faulty && after);
    EXPECT_EQ(faulty->getResult(), 7);
    testkit::TraceCapture trace;
    QSignalSpy changed(after, &Condition::changed);
    ack(500, 4, 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(faulty->getResult(), 7);
    EXPECT_EQ(trace.count("Three is out of range"), 1);
    EXPECT_TRUE(trace.contains("panel.ovc line 12")) << trace.text();
    // The next value that it can take counts again.
    ack(500, 4, 4);
    EXPECT_EQ(faulty->getResult(), 4);
}

TEST_F(Conditions, APanelsConditionsGoWithIt) {
    start();
    // The window may hold conditions of its own after start(), so the test compares with this
    // count instead of zero.
    const int before = window->getConditions().size();
    Panel* panel = makePanel();
    const DocNode* node = element("<Item/>");
    ASSERT_TRUE(window->makePanelCondition(panel, "==(1, 1)", node));
    // An expression with nothing in it, with or without the dollar signs, gives no condition and
    // adds nothing to the list, which is why the count below grows by one only.
    EXPECT_EQ(window->makePanelCondition(panel, "$$", node), nullptr);
    EXPECT_EQ(window->makePanelCondition(panel, "", node), nullptr);
    EXPECT_EQ(window->getConditions().size(), before + 1);
    delete panel;
    EXPECT_EQ(window->getConditions().size(), before);
    // A variable change after that walks only the living ones.
    window->updateConditionVariables();
}

TEST_F(Conditions, ObserversWatchTheControllersIdentityAndOverloads) {
    start();
    const QList<Control*>& obs = window->getObservers();
    ASSERT_EQ(obs.size(), 7);
    std::vector<int> addresses;
    for (const Control* o : obs) addresses.push_back(o->address);
    // The order matters, because the tests reach the observers by position: 2 is address 396, 4 is
    // 399 and 5 is 272.
    EXPECT_EQ(addresses, (std::vector<int>{360, 359, 396, 1647, 399, 272, 271}));
    for (int a : {360, 359, 1647, 399}) EXPECT_TRUE(asked(a, 0)) << a;
    ack(399, 0, 0x1234);
    EXPECT_EQ(obs[4]->getValue(), 0x1234);
    // The overload flags and the revision are only told, never asked for.
    ack(272, 0, 1);
    EXPECT_EQ(obs[5]->getValue(), 1);
    ack(396, 0, 3);
    EXPECT_EQ(obs[2]->getValue(), 3);
    // Counts are never negative, so a sum of zero means that none of the three was asked for.
    EXPECT_EQ(countGets(272) + countGets(271) + countGets(396), 0);
}

TEST_F(Conditions, WithoutASoftwareSerialNumberItsObserverKeepsItsPlaceButAsksNothing) {
    Spec spec;
    spec.controller = "HasSwSerNo=\"0\"";
    start(spec);
    const QList<Control*>& obs = window->getObservers();
    ASSERT_EQ(obs.size(), 7);
    // The address -1 fills the place, so 399 stays at position 4 whether or not the controller has
    // the number.
    EXPECT_EQ(obs[3]->address, -1);
    EXPECT_EQ(obs[4]->address, 399);
    // 399 is asked last, so once its request is seen, a read of 1647 would already have been
    // counted.
    EXPECT_TRUE(asked(399, 0));
    EXPECT_EQ(countGets(1647), 0);
}

TEST_F(Conditions, SignalNamesOfferTheSignalsWhoseConditionsHold) {
    Spec spec;
    spec.extra = "<Conditions><Var Name=\"Mode\" Address=\"700\"/></Conditions>";
    spec.signalList =
        "<Signal Name=\"A\"/><Signal Name=\"B\" Id=\"5\" Condition=\"==(Mode, 1)\"/>"
        "<Signal Name=\"C\" Id=\"7\" Condition=\"$<(Mode, 2)$\"/>";
    start(spec);
    // Mode is 0 at first: ==(0, 1) fails and drops B, while <(0, 2) holds and keeps C. A has no
    // condition and no Id, so it is listed always and without a number. With Mode 1 both
    // conditions hold, and B returns to its place between the two.
    EXPECT_EQ(text("SignalNames"), "A:C=7");
    ack(700, 0, 1);
    EXPECT_EQ(text("SignalNames"), "A:B=5:C=7");
}

TEST_F(Conditions, DataGroupNamesListTheGroupsWhoseConditionsHoldByNumber) {
    Spec spec;
    spec.extra = "<Conditions><Var Name=\"Mode\" Address=\"700\"/></Conditions>";
    spec.data =
        "<Groups><Group Name=\"Scan\" Id=\"2\" Trigger=\"0\" Condition=\"==(Mode, 0)\"/>"
        "<Group Name=\"Line\" Id=\"1\" Trigger=\"0\" Condition=\"<(Mode, 2)\"/></Groups>";
    start(spec);
    // Scan is written first but has the higher Id, so Line=1 comes before it.
    EXPECT_EQ(text("DgroupNames"), "Line=1:Scan=2");
    ack(700, 0, 1);
    EXPECT_EQ(text("DgroupNames"), "Line=1");
    // A group whose condition fails is only marked, not removed, which lets it come back when Mode
    // returns to 0 below.
    EXPECT_TRUE(window->getProductSpec().dataGroups.value(2).suppressed);
    EXPECT_FALSE(window->getProductSpec().dataGroups.value(1).suppressed);
    // No group left: an empty list, not the last one.
    ack(700, 0, 2);
    EXPECT_EQ(text("DgroupNames"), "");
    EXPECT_TRUE(window->getProductSpec().dataGroups.value(1).suppressed);
    ack(700, 0, 0);
    EXPECT_EQ(text("DgroupNames"), "Line=1:Scan=2");
}

TEST_F(Conditions, WithoutAnySignalLeftTheSignalNamesAreEmpty) {
    Spec spec;
    spec.extra = "<Conditions><Var Name=\"Mode\" Address=\"700\"/></Conditions>";
    spec.signalList = "<Signal Name=\"B\" Id=\"5\" Condition=\"==(Mode, 0)\"/>";
    start(spec);
    EXPECT_EQ(text("SignalNames"), "B=5");
    ack(700, 0, 1);
    EXPECT_EQ(text("SignalNames"), "");
}

TEST_F(Conditions, UnitsListEveryPrefixedFormOfTheSeventeenUnits) {
    start();
    const QString units = text("Units");
    const QStringList entries = units.split(QLatin1Char(':'));
    // A colon at the end would add an empty entry to the split list and spoil the count.
    EXPECT_FALSE(units.endsWith(QLatin1Char(':')));
    EXPECT_EQ(entries.size(), 48);
    // Each code is the unit's base plus or minus its steps of a thousand: metre is 384, so mm is
    // 383 and pm 380; hertz is 896, so MHz is 898. The degree sign stands in a literal of its own
    // because the C after it is a hex digit and would be read as part of the escape.
    for (const char* e :
         {"mm=383", "\xC2\xB5m=382", "pm=380", "MHz=898", "kHz=897", "s=1152", "ns=1149", "%=3968",
          "\xC2\xB0"
          "C=4224",
          "[cos]=2688", "c/s=4480"})
        EXPECT_TRUE(entries.contains(QString::fromUtf8(e))) << e;
    // Every code belongs to one of the blocks from metre (0x180) to counts (0x1180).
    for (const QString& e : entries) {
        // Rounds a code to the base of its block: 383 is 0x17F, which becomes 0x100 and then
        // 0x180; 897 is 0x381 and becomes 0x380. Steps of 0x100 from 0x180 to 0x1180 make
        // seventeen blocks. Text that is no number converts to 0, giving 0x80, which is below the
        // range and fails.
        const int block = (e.section(QLatin1Char('='), -1).toInt() & ~0xFF) | 0x80;
        EXPECT_TRUE(block >= 0x180 && block <= 0x1180 && (block - 0x180) % 0x100 == 0)
            << e.toStdString();
    }
}

}  // namespace
