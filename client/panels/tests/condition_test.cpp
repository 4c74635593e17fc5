/*
 * Checks the two kinds of condition: Condition, which evaluates an expression against an
 * Evaluator, and PopupCondition, which compares a telegram's value or a control's value with a
 * number. Signal spies record the reported results, so the tests cover when a change is announced
 * as well as what check returns. Several tests also look at the evaluator's secondary scope, which
 * has to be empty again after each use, whether that succeeded or threw.
 */
#include "client/panels/condition.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "base/error.h"
#include "client/controls/control.h"
#include "util/evaluator.h"

namespace {

// Reduces the recorded signals to their first argument, in the order of emission.
std::vector<bool> results(const QSignalSpy& spy) {
    std::vector<bool> r;
    for (const auto& args : spy) r.push_back(args.at(0).toBool());
    return r;
}

}  // namespace

TEST(Condition, ReportsEveryChangeOfItsIntegerResult) {
    Evaluator ev;
    ev.setVariable("v", 0);
    // Made while v is 0, which is the result the first step is compared with; the spy is connected
    // afterwards and sees only later changes.
    Condition c(nullptr, "v", &ev, "panel.ovc", 3, false);
    QSignalSpy spy(&c, &Condition::changed);
    struct Step {
        double v;
        bool result;
    } steps[] = {{1, true}, {2, true}, {2, true}, {0, false}, {0, false}, {0.4, false}, {-1, true}};
    for (const Step& s : steps) {
        ev.setVariable("v", s.v);
        EXPECT_EQ(c.check(&ev), s.result) << s.v;
    }
    // 0 -> 1 -> 2 -> 0 -> -1: the step from 1 to 2 is reported, 0 to 0 (and 0.4) is not.
    EXPECT_EQ(results(spy), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(c.getResult(), -1);
}

TEST(Condition, KeepsTheVariablesOfItsPlaceBehindLaterOnes) {
    Evaluator ev;
    ev.setVariable("w", 5);
    Condition c(nullptr, "==(w, 5)", &ev, "panel.ovc", 1, true);
    EXPECT_EQ(c.getResult(), 1);
    EXPECT_TRUE(c.isPermanent());
    // With w gone from the evaluator, the 5 it had when the condition was made has to serve; the
    // later 7 then hides that copy, and 7 == 5 is false.
    ev.removeVariable("w");
    EXPECT_TRUE(c.check(&ev));  // from the copy
    ev.setVariable("w", 7);
    EXPECT_FALSE(c.check(&ev));  // the primary scope comes first
    EXPECT_TRUE(ev.secondary.empty());
}

TEST(Condition, ThatCannotBeEvaluatedIsNotMade) {
    Evaluator ev;
    // An unclosed call, an unknown name and an empty text each have to fail in the constructor,
    // with the file and line in the error.
    for (const char* expr : {"+(1, 2", "nosuchname", ""}) {
        SCOPED_TRACE(expr);
        try {
            Condition c(nullptr, expr, &ev, "panel.ovc", 12, false);
            ADD_FAILURE() << "made";
        } catch (const XmlError& e) {
            EXPECT_NE(e.toString().find("panel.ovc line 12"), std::string::npos) << e.toString();
        }
        EXPECT_TRUE(ev.secondary.empty());
    }
}

TEST(Condition, FailedCheckLeavesTheSecondaryScopeEmpty) {
    Evaluator ev;
    ev.setVariable("x", 1);
    Condition c(nullptr, "+(x, 1)", &ev, "panel.ovc", 2, false);
    Evaluator without;  // lacks the operation
    without.functions.erase("+");
    // A leftover entry is planted so that the test can tell a scope that was emptied from one that
    // was never filled.
    without.secondary["stale"] = 1;
    EXPECT_THROW(c.check(&without), XmlError);
    EXPECT_TRUE(without.secondary.empty());
}

// Operator codes run 0 ==, 1 !=, 2 >, 3 <, 4 >= and 5 <=; 6 stands for no usable comparison. A
// number that has trailing text or does not fit an int makes the whole condition unusable, while
// the smallest int is still accepted.
TEST(PopupCondition, ParsesOperatorAndNumber) {
    struct Case {
        const char* text;
        int op;
        int reference;
    } cases[] = {
        {"==0", 0, 0},
        {"!= 3", 1, 3},
        {"> 5", 2, 5},
        {">= 5", 4, 5},
        {"<=10", 5, 10},
        {"< -3", 3, -3},
        {"==-7", 0, -7},
        {"  <   2", 3, 2},
        {"=5", 6, 5},
        {"5", 6, 5},
        {"", 6, 0},
        {"> five", 6, 0},
        {"> 2x", 6, 0},
        {"> 99999999999", 6, 0},
        {"<-2147483648", 3, -2147483647 - 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        PopupCondition c(nullptr, nullptr, k.text);
        EXPECT_EQ(c.getOp(), k.op);
        EXPECT_EQ(c.getReference(), k.reference);
    }
}

TEST(PopupCondition, ComparesTelegramValues) {
    struct Case {
        const char* text;
        int value;
        bool holds;
    } cases[] = {
        {"==0", 0, true},
        {"==0", 1, false},
        {"!=3", 4, true},
        {"!=3", 3, false},
        {">5", 6, true},
        {">5", 5, false},
        {"<-3", -4, true},
        {"<-3", -3, false},
        {">=5", 5, true},
        {"<=10", 11, false},
        {"<=10", -2147483647 - 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " " + std::to_string(k.value));
        PopupCondition c(nullptr, nullptr, k.text);
        EXPECT_EQ(c.check(&k.value), k.holds);
        // Without a control and without a value there is nothing to compare, so the condition
        // fails even where its number is 0.
        EXPECT_FALSE(c.check(nullptr));
    }
}

TEST(PopupCondition, FollowsItsControl) {
    Control control(nullptr, QString());
    PopupCondition c(nullptr, &control, "> 5");
    const int telegramValue = 9;
    EXPECT_TRUE(c.check(nullptr));  // no value yet
    // A telegram value of 9 would satisfy "> 5", but a condition bound to a control does not
    // answer telegram values.
    EXPECT_FALSE(c.check(&telegramValue));
    QSignalSpy spy(&c, &PopupCondition::changed);
    control.setValue(3, false);
    control.setValue(8, false);
    control.setValue(8, false);  // unchanged: no changed(int), so nothing
    EXPECT_EQ(results(spy), (std::vector<bool>{false, true}));
    EXPECT_TRUE(c.check(nullptr));
    control.setValue(2, true);  // a local value counts as well
    EXPECT_FALSE(c.check(nullptr));

    // "five" holds no comparison; such a condition still follows its control and reports true,
    // here once for the change from 2 to 1.
    PopupCondition none(nullptr, &control, "five");
    QSignalSpy always(&none, &PopupCondition::changed);
    control.setValue(1, false);
    EXPECT_EQ(results(always), (std::vector<bool>{true}));
}
