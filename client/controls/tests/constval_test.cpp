/*
 * Checks what ConstVal sends from its key bindings and on connection, and how Translate turns a
 * reported value into a number for another address. Each test wires a control at address 100,
 * drives it with sendKeyBinding(), ack() or reconnect(), and reads the values sent since the last
 * look from sets().
 */
#include "client/controls/constval.h"

#include <gtest/gtest.h>

#include "base/testkit/tracecapture.h"
#include "client/controls/tests/onlinecontrol.h"

using Lines = std::vector<std::string>;

namespace {

class ConstOnline : public OnlineControlTest {
protected:
    // Only raises the client's signal; no link is dropped here, the wired controls just react to
    // it.
    void reconnect() { emit client.clientConnected(); }
};

}  // namespace

TEST_F(ConstOnline, KeyBindingsSendTheirValuesAndNothingOnConnection) {
    testkit::TraceCapture trace;
    ConstVal c("", nullptr, "5:7");
    c.address = 100;
    c.index = 2;
    wire(c);
    c.clientConnected();
    reconnect();
    EXPECT_EQ(sets(true), Lines{});
    // Keys count from 0, so with 5:7 only 0 and 1 have a binding; 2 and -1 are passed over and the
    // last 1 sends 7 again.
    for (int key : {0, 1, 2, -1, 1}) c.sendKeyBinding(key);
    EXPECT_EQ(sets(), (Lines{"100,2=5", "100,2=7", "100,2=7"}));
    // One line for each value sent, naming binding, address, index and value.
    EXPECT_EQ(trace.count("Constant: key binding"), 3);
    EXPECT_TRUE(trace.contains("key binding 0 sends 5 to address 100 index 2"));
}

TEST_F(ConstOnline, BindingsThatAreNoNumberSendNothing) {
    // INT_MIN stands for a text that is no decimal number. It keeps its place in the list, so in
    // 5::7 the 7 stays on key 2. Keys run to 3 to pass the end of each list.
    const struct {
        const char* keys;
        std::vector<int> values;
        Lines sends;
    } cases[] = {
        {"x:7", {INT_MIN, 7}, {"100,0=7"}},
        {"5::7", {5, INT_MIN, 7}, {"100,0=5", "100,0=7"}},
        {":", {INT_MIN, INT_MIN}, {}},
        {"0x10:-3", {INT_MIN, -3}, {"100,0=-3"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.keys);
        ConstVal c("", nullptr, k.keys);
        c.address = 100;
        c.index = 0;
        wire(c);
        EXPECT_EQ(c.getBindingValues(), k.values);
        for (int key = 0; key < 4; ++key) c.sendKeyBinding(key);
        EXPECT_EQ(sets(), k.sends);
    }
}

TEST_F(ConstOnline, WithoutBindingsTheConstantGoesOutOnEveryConnection) {
    ConstVal c("", nullptr, QString());
    c.address = 100;
    c.index = 0;
    wire(c);
    c.setValue(3, true);
    reconnect();
    reconnect();
    EXPECT_EQ(sets(), (Lines{"100,0=3", "100,0=3", "100,0=3"}));
}

TEST_F(ConstOnline, ReportedValueIsKeptApartFromTheConstant) {
    ConstVal c("", nullptr, QString());
    c.address = 100;
    c.index = 0;
    wire(c);
    c.setPersistent(true);
    c.setValue(3, true);
    EXPECT_EQ(c.getReceivedValue(), 3);
    ack(100, 0, 9);
    EXPECT_EQ(c.getReceivedValue(), 9);
    EXPECT_EQ(c.getValue(), 3);
    // Profiles store what the server has.
    EXPECT_EQ(client.requestValues(false).value(IndexedAddr(100, 0)).value, 9);
    // The reconnection sends the constant 3, not the reported 9.
    reconnect();
    EXPECT_EQ(sets(), (Lines{"100,0=3", "100,0=3"}));
}

TEST_F(ConstOnline, ReadOnlyBindingSendsAndTracesNothing) {
    testkit::TraceCapture trace;
    ConstVal c("", nullptr, "5");
    c.address = 100;
    c.index = 0;
    wire(c);
    c.setReadOnly(true);
    c.sendKeyBinding(0);
    EXPECT_EQ(sets(), Lines{});
    EXPECT_EQ(trace.count("key binding"), 0);
}

TEST_F(ConstOnline, TranslateSendsTheTableCaptionToTarget) {
    // The report picks the entry by value and the entry's caption is sent as a number: 1 finds
    // 200. A report without an entry, or a caption that is no number, sends nothing.
    const struct {
        const char* table;
        int report;
        Lines sends;
    } cases[] = {
        {"100=0:200=1:300=2", 1, {"400,3=200"}},
        {"100=0:200=1:300=2", 5, {}},
        {"100=0:200=1:300=2", 0, {"400,3=100"}},
        {"Off:On", 1, {}},
        {"-7=2:=3", 2, {"400,3=-7"}},
        {"-7=2:=3", 3, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.table) + " " + std::to_string(k.report));
        Translate t(nullptr, k.table);
        t.address = 100;
        t.index = 0;
        wire(t);
        t.addAddress("Target", 400, 3);
        ack(100, 0, k.report);
        EXPECT_EQ(sets(), k.sends);
    }
    Translate noTarget(nullptr, "100=0:200=1");
    noTarget.address = 100;
    noTarget.index = 0;
    wire(noTarget);
    ack(100, 0, 1);
    EXPECT_EQ(sets(), Lines{});
}
