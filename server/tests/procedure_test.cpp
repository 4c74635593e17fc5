/*
 * Drives the engine's procedures with hand-built telegrams and checks three results: what is
 * recorded as sent to clients and to the controller, what the two value images hold, and what is
 * traced. The first tests call the value services directly on a bare procedure. Later ones feed
 * client or controller telegrams through the factory, which picks a procedure and, when the
 * controller must answer first, keeps it alive until an ACK carrying its number returns. Recorded
 * telegrams pile up in the sink, so tests clear it between steps. The last test swaps the
 * recording sink for the server's own.
 */
#include "server/engine/procedure.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/params.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/engine/procuc.h"
#include "server/engine/setpointunits.h"
#include "server/runtime/controller.h"
#include "server/runtime/telsink.h"
#include "server/tests/testimages.h"

using namespace testimg;

namespace {

// A bare procedure for calling the value services.
class Probe : public Procedure {
public:
    // The number identifies the procedure: the services can put its low 16 bits into the CNo of
    // controller telegrams, and an answer finds its way back by it.
    explicit Probe(int n) : Procedure(n) {}
    // Both handlers are pure obligations of the base class. The tests call the services on the
    // object themselves, so no telegram is meant to arrive here.
    void processCsTelegram(const UcTelegram*, int) override {}
    void processUcTelegram(const UcTelegram*) override {}
};

using ProcedureTest = EngineTest;
using GenericProcTest = EngineTest;
using UcProcTest = EngineTest;

}  // namespace

// ---------------------------------------------------------------------------
// Value services and messages

TEST_F(ProcedureTest, MessageTableHoldsEveryCodeWithItsText) {
    // The row with a negative code closes the table and is not counted, so 44 is the number of
    // real messages. Adding or removing a message means changing this number too.
    int rows = 0;
    for (const MessageInfo* m = messageInfos; m->code >= 0; ++m) ++rows;
    EXPECT_EQ(44, rows);
    EXPECT_STREQ("Can't start spectroscopy because DAC %1 is in use", Procedure::messageText(513));
    EXPECT_STREQ("Can't synchronize with HORIBA spectrometer; path aborted",
                 Procedure::messageText(0x900));
    // A code without a row yields a null pointer rather than an empty text, so callers have to
    // check before using it.
    EXPECT_EQ(nullptr, Procedure::messageText(5));
    // Bit 0 of the flags is expected on these three. The tests below show the effect: 17 appears
    // in the trace, while 513 leaves it empty.
    for (int code : {16, 17, 18}) {
        const MessageInfo* m = messageInfos;
        while (m->code != code) ++m;
        EXPECT_EQ(1, m->flags & 1) << code;
    }
}

// The text of 513 contains %1, and its argument travels separately at address 4241. The code
// follows at 4240, so the order of the two telegrams is part of what is checked.
TEST_F(ProcedureTest, PostMessageSendsArgumentThenCode) {
    Probe p(90);
    // A procedure built by hand does not come from the factory, so it has to be given the
    // factory's context before any service that needs images or sink is called.
    p.setContext(&factory->context());
    p.postMessage(513, 2);
    ASSERT_EQ(2u, sink.toClients.size());
    EXPECT_EQ(4241, sink.toClients[0].t.Addr);
    EXPECT_EQ(2, sink.toClients[0].value(1));
    EXPECT_EQ(4240, sink.toClients[1].t.Addr);
    EXPECT_EQ(513, sink.toClients[1].value(1));
    for (const auto& s : sink.toClients) {
        // A count of 0 means that no particular client is named and the telegram goes to all of
        // them. Word 0 is the reason, 0 for success, and word 1 the value.
        EXPECT_EQ(0, s.count);
        EXPECT_EQ(UC_ACK, s.t.OpCode);
        EXPECT_EQ(0, s.t.CNo);
        EXPECT_EQ(0, s.value(0));
    }
    EXPECT_EQ("", trace->text()) << "not a logged message";
}

TEST_F(ProcedureTest, PostMessageOfLoggedCodeWithoutArgument) {
    Probe p(90);
    p.setContext(&factory->context());
    // An argument of -1 stands for "no argument", so the telegram at 4241 is left out and the code
    // is the single one sent.
    p.postMessage(17, -1);
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ(4240, sink.toClients[0].t.Addr);
    EXPECT_EQ(17, sink.toClients[0].value(1));
    EXPECT_TRUE(trace->contains("ERROR: Application server ignored command; see server log.\n"));
}

TEST_F(ProcedureTest, PostMessageOfUnknownCodeSendsNothing) {
    Probe p(90);
    p.setContext(&factory->context());
    p.postMessage(5, 0);
    EXPECT_TRUE(sink.toClients.empty());
    p.postMessage(-1, 3);  // the closing row: sent as code -1, nothing logged
    // The argument 3 came first, so the code is at position 1. The call below passes -1 as
    // argument and therefore adds one telegram, not two.
    ASSERT_EQ(2u, sink.toClients.size());
    EXPECT_EQ(-1, sink.toClients[1].value(1));
    Procedure::postMessage(nullptr, 2, -1);  // no image given: sent anyway
    EXPECT_EQ(3u, sink.toClients.size());
}

// In store, a negative index counts from -1 upwards in size: -1 is element 0 and -3 is element 2,
// that is, -index - 1. Other services refuse negative indices, as the next test shows.
TEST_F(ProcedureTest, StoreMapsNegativeIndexAndSetsOnlyChangedOrInvalid) {
    Probe p(90);
    p.setContext(&factory->context());
    p.store(ARRAY, 11, -1, Procedure::BothSides);
    p.store(ARRAY, 33, -3, Procedure::CsSide);
    EXPECT_EQ(11, csValue(ARRAY, 0));
    EXPECT_EQ(11, ucValue(ARRAY, 0));
    EXPECT_EQ(33, csValue(ARRAY, 2));
    EXPECT_EQ(0, ucValue(ARRAY, 2));
    // Element 1 lies between the two stored ones and was never written. It holds 0 but is not
    // valid, which sets up the case of storing an equal value.
    GenericDate* el = cs->getElement(ARRAY);
    EXPECT_FALSE(el->getValid(1));
    p.store(ARRAY, 0, 1, Procedure::CsSide);  // equal but not valid: set
    EXPECT_TRUE(el->getValid(1));
    // Storing changes images and nothing else. Telling clients or the controller takes one of the
    // send services.
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(sink.toController.empty());
    p.store(CS_ONLY, 4, 0, Procedure::BothSides);  // the controller side is skipped silently
    EXPECT_EQ(4, csValue(CS_ONLY));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ProcedureTest, ServiceFailuresPostMessage16AndKeepRunning) {
    Probe p(90);
    p.setContext(&factory->context());
    // The calls are lambdas without captures, so they convert to plain function pointers and
    // receive the procedure as a parameter.
    struct Case {
        const char* name;
        void (*call)(Probe&);
        const char* line;
    };
    const Case cases[] = {
        {"store of a missing address", [](Probe& q) { q.store(999, 1, 0, Procedure::CsSide); },
         "Invalid id:999 used by store"},
        {"storeAndSend of a missing address",
         [](Probe& q) { q.storeAndSend(999, 1, 0, Procedure::BothSides); },
         "Invalid id:999 used by storeAndSend"},
        {"storeAndSend with a negative index",
         [](Probe& q) { q.storeAndSend(PLAIN, 1, -1, Procedure::BothSides); }, "Negative index"},
        {"send with a negative index", [](Probe& q) { q.send(PLAIN, -2, Procedure::BothSides); },
         "Negative index"},
        {"store past the element", [](Probe& q) { q.store(ARRAY, 1, 4, Procedure::CsSide); },
         "out of range"},
        {"sendForced past the element",
         [](Probe& q) { q.sendForced(PLAIN, 1, Procedure::BothSides); }, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        c.call(p);
        EXPECT_TRUE(trace->contains(c.line)) << trace->text();
        // A failing service reports itself with message 16 and returns to its caller. The detailed
        // cause goes to the trace, not to the clients.
        EXPECT_EQ(std::vector<int>{16}, messageCodes());
        EXPECT_TRUE(sink.find(UC_ACK, 4241).empty()) << "argument -1 is not sent";
        // Several cases ask for both sides, so this also shows that a refused call does not reach
        // the controller with half of its work done.
        EXPECT_TRUE(sink.toController.empty());
    }
    EXPECT_EQ(0, csValue(ARRAY, 0));
}

TEST_F(ProcedureTest, StoreAndSendAlwaysAcksAndTagsTheControllerSet) {
    Probe p(0x12345);  // only the low 16 bits travel
    p.setContext(&factory->context());
    // Without metadata and without the last argument, the controller telegram carries CNo 0. The
    // calls below add these two parts one after the other.
    p.storeAndSend(PLAIN, 5, 0, Procedure::BothSides);
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ(5, sink.toClients[0].value(1));
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(0, sink.toController[0].CNo) << "empty metadata, no number";
    EXPECT_EQ(5, sink.toController[0].Data[0]);

    sink.clear();
    // The final true asks for the procedure number in the CNo. It has no effect here because 5 is
    // already in the controller image and valid, so no controller telegram is made.
    p.storeAndSend(PLAIN, 5, 0, Procedure::BothSides, MetaDataSet(255), true);
    EXPECT_EQ(1u, sink.toClients.size()) << "acknowledged although unchanged";
    EXPECT_TRUE(sink.toController.empty()) << "controller value equal and valid";

    sink.clear();
    MetaDataSet md(MetaKey::DataRangeX, 256, 255);
    p.storeAndSend(PLAIN, 6, 0, Procedure::BothSides, md, true);
    ASSERT_EQ(1u, sink.toController.size());
    // The CNo has two parts: a tag that leads to the metadata, and the pairing number. 0x12345 cut
    // to 16 bits gives 0x2345.
    EXPECT_EQ(1, ucTag(sink.toController[0].CNo));
    EXPECT_EQ(0x2345, ucPairing(sink.toController[0].CNo));
    EXPECT_EQ(256, metadata->current(0).value(MetaKey::DataRangeX));

    sink.clear();
    // The changed value above drew tag 1 and this call draws tag 2, so 3 comes next. CS_ONLY has
    // no controller element, hence no telegram carries tag 2.
    p.storeAndSend(CS_ONLY, 1, 0, Procedure::BothSides, MetaDataSet(MetaKey::DataRangeY, 2, 1));
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_EQ(3, metadata->nextTag()) << "the tag is drawn even without a controller element";
}

TEST_F(ProcedureTest, SendGoesToControllerOnlyWhenDifferentUnlessForced) {
    Probe p(90);
    p.setContext(&factory->context());
    // This puts 8 into the client image alone. The images now differ, 8 against 0, which is what
    // makes the following send go out to the controller.
    p.store(PLAIN, 8, 0, Procedure::CsSide);
    p.send(PLAIN, 0, Procedure::BothSides);
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(8, sink.toController[0].Data[0]);
    EXPECT_EQ(8, ucValue(PLAIN));
    EXPECT_EQ(1u, sink.find(UC_ACK, PLAIN).size());

    sink.clear();
    // The first send also updated the controller image to 8. Both sides now agree, so an unforced
    // send has nothing to do.
    p.send(PLAIN, 0, Procedure::UcSide);
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_TRUE(sink.toClients.empty()) << "no client side asked for";
    p.sendForced(PLAIN, 0, Procedure::UcSide, MetaDataSet(MetaKey::DataPhysX, 3, 255));
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(1, ucTag(sink.toController[0].CNo));
    // Metadata alone gives a tag but no pairing number, so the controller's answer to such a
    // telegram is not tied to this procedure.
    EXPECT_EQ(0, ucPairing(sink.toController[0].CNo));
}

TEST_F(ProcedureTest, SendWithoutClientElementTakesTheControllerValue) {
    Probe p(90);
    p.setContext(&factory->context());
    // A controller-only address: build a second controller image row.
    static GenericDate::DateStatics row = {"UcOnly", 150, 0, 0, mpInvalid, mpInvalid, mpUcTell};
    uc->createElement(&row)->setInt32(77, 0);
    // The value normally comes from the client image. With no element there, 77 is read from the
    // controller image, and clients get no ACK for an address they do not have.
    p.sendForced(150, 0, Procedure::BothSides);
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(77, sink.toController[0].Data[0]);
    EXPECT_TRUE(sink.toClients.empty());
}

// The result is units * full scale / 2^19. With a full scale of 2^19 the factor is 1, and negative
// input keeps its sign.
TEST_F(ProcedureTest, ZUnitsToPicometres) {
    Probe p(90);
    p.setContext(&factory->context());
    p.store(Z_FULL_SCALE, 1 << 19, 0, Procedure::CsSide);  // 1 pm per unit
    EXPECT_EQ(1000, SetpointUnits(p).v2pm_Z(1000));
    EXPECT_EQ(-5, SetpointUnits(p).v2pm_Z(-5));
    p.store(Z_FULL_SCALE, 3, 0, Procedure::CsSide);
    // 2^19 units at a full scale of 3 give 2^19 * 3 / 2^19 = 3.
    EXPECT_EQ(3, SetpointUnits(p).v2pm_Z(1 << 19));
}

// ---------------------------------------------------------------------------
// Generic procedures

TEST_F(GenericProcTest, PlainSetIsStoredSentForcedAndAcknowledgedWithClientNumber) {
    // The value 0 equals what the element already holds, so a send that compared values first
    // would skip it. The client number uses both halves of the CNo to show that it returns whole.
    UcTelegram t = tgSet(PLAIN, 0, 0, 0x00030005);
    csTelegram(t);
    ASSERT_EQ(1u, sink.toController.size()) << "sent although the value did not change";
    EXPECT_EQ(UC_SET, sink.toController[0].OpCode);
    EXPECT_EQ(0, sink.toController[0].CNo);
    auto acks = sink.find(UC_ACK, PLAIN);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(0, acks[0].count);
    EXPECT_EQ(0x00030005, acks[0].t.CNo);
    EXPECT_EQ(0, acks[0].value(0));
    EXPECT_TRUE(cs->getElement(PLAIN)->getValid(0));
    EXPECT_TRUE(uc->getElement(PLAIN)->getValid(0));
    // The procedure finished within the call, so the factory no longer keeps it.
    EXPECT_EQ(0, factory->liveCount());
}

// A telegram is 16 bytes of header plus 4 per word. An ACK spends one more word on the reason, so
// three data words come back as four. One word above the limit is cut off, and the SET still
// succeeds.
TEST_F(GenericProcTest, SetAcknowledgesAllDataWordsUpToWhatAnAckHolds) {
    struct Case {
        int words;
        int acked;
    };
    for (const Case c : {Case{3, 3}, Case{UC_MAX_ACK_VALUES, UC_MAX_ACK_VALUES},
                         Case{UC_MAX_ACK_VALUES + 1, UC_MAX_ACK_VALUES}}) {
        SCOPED_TRACE(c.words);
        sink.clear();
        UcTelegram t{};
        csMakeHeader(&t, UC_SET, 16 + 4 * c.words, CS_ONLY, 0, 0);
        for (int i = 0; i < c.words; ++i) t.Data[i] = 100 + i;
        csTelegram(t);
        auto acks = sink.find(UC_ACK, CS_ONLY);
        ASSERT_EQ(1u, acks.size());
        EXPECT_EQ(c.acked + 1, acks[0].words());
        EXPECT_EQ(100, csValue(CS_ONLY)) << "only the first word is stored";
        EXPECT_TRUE(sink.toController.empty()) << "no controller element";
    }
}

// Here the controller decides. The SET is forwarded under the procedure's number, the procedure
// stays alive, and images and clients are updated when the ACK with that number arrives.
TEST_F(GenericProcTest, PassThroughSetWaitsForTheControllerAndAnswersWithTheClientsNumber) {
    csTelegram(tgSet(PASS, 0, 12, 0x00000009), 7);
    EXPECT_TRUE(sink.toClients.empty()) << "no ACK before the controller answers";
    ASSERT_EQ(1u, sink.toController.size());
    const UcTelegram& fwd = sink.toController[0];
    EXPECT_EQ(UC_SET, fwd.OpCode);
    EXPECT_EQ(12, fwd.Data[0]);
    // The procedure's number replaces the client's 9 on the way to the controller. The 9 has to be
    // remembered meanwhile, as the client can match the answer by nothing else.
    int n = ucPairing(fwd.CNo);
    EXPECT_GE(n, 88);
    EXPECT_EQ(0, ucTag(fwd.CNo));
    EXPECT_EQ(1, factory->liveCount());
    EXPECT_EQ(0, csValue(PASS)) << "nothing stored yet";

    ucTelegram(tgAck(PASS, 0, n, 0, 12));
    auto acks = sink.find(UC_ACK, PASS);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(0, acks[0].count) << "every client learns the new value";
    EXPECT_EQ(9, acks[0].t.CNo) << "the client's own number, not the procedure's";
    EXPECT_EQ(0, acks[0].value(0));
    EXPECT_EQ(12, acks[0].value(1));
    EXPECT_EQ(12, csValue(PASS));
    EXPECT_EQ(12, ucValue(PASS));
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(GenericProcTest, RefusedPassThroughSetLeavesBothImagesUnchanged) {
    // This round trip first puts an accepted 3 into both images, so that the refusal of 50 has a
    // value it could wrongly overwrite.
    csTelegram(tgSet(PASS, 0, 3));
    ucTelegram(tgAck(PASS, 0, sink.toController[0].CNo, 0, 3));
    sink.clear();
    csTelegram(tgSet(PASS, 0, 50));
    int n = ucPairing(sink.toController[0].CNo);
    // The tag 4 fills the other part of the CNo. The answer still finds its procedure, because
    // matching uses the pairing part alone.
    ucTelegram(tgAck(PASS, 0, ucMakeCNo(4, n), UC_REASON_OUT_OF_RANGE, 50));
    auto acks = sink.find(UC_ACK, PASS);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(UC_REASON_OUT_OF_RANGE, acks[0].value(0));
    EXPECT_EQ(0, acks[0].t.CNo) << "the client's own number, not the procedure's";
    EXPECT_EQ(3, csValue(PASS));
    EXPECT_EQ(3, ucValue(PASS));
    EXPECT_TRUE(trace->contains("Uc Ack: Operation failed: out of range"));
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(GenericProcTest, ControllerAckWithoutValueWordPassesOnOnlyTheReason) {
    csTelegram(tgSet(PASS, 0, 12));
    int n = ucPairing(sink.toController[0].CNo);
    UcTelegram ack = tgAck(PASS, 0, n, 0, 0);
    // 20 bytes are the 16 of the header and one word. The procedure must go by the length here, or
    // it would store a value the controller never sent.
    ack.Len = 20;  // the reason alone
    ucTelegram(ack);
    auto acks = sink.find(UC_ACK, PASS);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(20, acks[0].t.Len);
    EXPECT_EQ(0, acks[0].value(0));
    EXPECT_FALSE(cs->getElement(PASS)->getValid(0)) << "no value to store";
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(GenericProcTest, ControllerAckWithIndexMinusOneReachesClientsAsIndexZero) {
    ProcCsSet p(300);
    p.setContext(&factory->context());
    // The index -1 becomes 0 both in the image and in the ACK. The number 300 matches the
    // procedure built above, which is called directly without the factory.
    UcTelegram ack = tgAck(PASS, -1, 300, 0, 6);
    p.processUcTelegram(&ack);
    auto acks = sink.find(UC_ACK, PASS);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(0, acks[0].t.Index);
    EXPECT_EQ(6, csValue(PASS));
    EXPECT_TRUE(p.isFinished());
}

TEST_F(GenericProcTest, SetProcedureRefusesWhatItDoesNotServe) {
    // A GET delivered to the SET procedure (rows that bind mpCsSet to their GET slot).
    ProcCsSet p(300);
    p.setContext(&factory->context());
    UcTelegram get = tgGet(PLAIN, 0);
    p.processCsTelegram(&get, 7);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    // An unexpected client opcode ends a procedure that is not waiting, so that it does not linger
    // without an answer to come.
    EXPECT_TRUE(p.isFinished());
    EXPECT_TRUE(trace->contains("Procedure 300: unexpected opcode"));

    // A second client telegram for a waiting pass-through SET is dropped; it keeps waiting.
    sink.clear();
    csTelegram(tgSet(PASS, 0, 1));
    int n = ucPairing(sink.toController[0].CNo);
    // Putting the procedure's own number into the client telegram routes it to the waiting
    // procedure instead of starting a new one.
    csTelegram(tgSet(PASS, 0, 2, n));
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_EQ(1u, sink.toController.size());
    EXPECT_EQ(1, factory->liveCount());
    ucTelegram(tgAck(PASS, 0, n, 0, 1));
    EXPECT_EQ(1, csValue(PASS));
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(GenericProcTest, SetPastTheControllerElementIsRefusedNotFatal) {
    // The client element is larger than the controller's: a store there would end the server.
    static GenericDate::DateStatics csRow = {"Wide", 160, 8, 0, mpCsSet, mpCsGet, mpInvalid};
    static GenericDate::DateStatics ucRow = {"Wide", 160, 2, 0, mpInvalid, mpInvalid, mpUcTell};
    cs->createElement(&csRow);
    uc->createElement(&ucRow);
    // Index 5 fits the client element of 8 values but not the controller element of 2, so the
    // client-side range check alone would let it pass.
    csTelegram(tgSet(160, 5, 1));
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_TRUE(trace->contains("Index beyond element in CS SET"));
    EXPECT_TRUE(sink.toController.empty());
    // The client image is unchanged as well: the refusal comes before either image is written, so
    // the two cannot drift apart.
    EXPECT_EQ(0, cs->getElement(160)->getInt32(5));
}

TEST_F(GenericProcTest, GetPastTheControllerElementIsAnsweredWithTheControllersValue) {
    // The client element is larger than the controller's: the controller is asked, and
    // its answer reaches the asker instead of being refused as a faulty telegram.
    static GenericDate::DateStatics csRow = {"Wide", 160, 8, 0, mpCsSet, mpCsGet, mpInvalid};
    static GenericDate::DateStatics ucRow = {"Wide", 160, 2, 0, mpInvalid, mpInvalid, mpUcTell};
    cs->createElement(&csRow);
    uc->createElement(&ucRow);
    // Client 7 asks with its own number 9. Both must survive the trip to the controller, where the
    // GET runs under the procedure's number.
    csTelegram(tgGet(160, 5, 9), 7);
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(UC_GET, sink.toController[0].OpCode);
    ucTelegram(tgAck(160, 5, ucPairing(sink.toController[0].CNo), 0, 44));
    auto acks = sink.find(UC_ACK, 160);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(std::vector<int>{7}, acks[0].clients);
    EXPECT_EQ(9, acks[0].t.CNo);
    EXPECT_EQ(5, acks[0].t.Index);
    EXPECT_EQ(44, acks[0].value(1));
    EXPECT_EQ(44, cs->getElement(160)->getInt32(5));
    EXPECT_EQ(2, uc->getElement(160)->getValueCount()) << "the mirror keeps its size";
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_EQ(0, factory->liveCount());
}

// There is no controller element to ask, so the unset value is answered as 0 and becomes valid
// through the read.
TEST_F(GenericProcTest, GetOfUnsetClientOnlyValueAnswersZeroToTheAskerAlone) {
    csTelegram(tgGet(CS_ONLY, 0, 0x00000011), 7);
    ASSERT_EQ(1u, sink.toClients.size());
    const SentTelegram& a = sink.toClients[0];
    EXPECT_EQ(std::vector<int>{7}, a.clients);
    EXPECT_EQ(0x11, a.t.CNo);
    EXPECT_EQ(0, a.value(1));
    EXPECT_TRUE(cs->getElement(CS_ONLY)->getValid(0));
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(GenericProcTest, GetOfInvalidValueAsksTheControllerAndAnswersTheAsker) {
    csTelegram(tgGet(ASK, 0, 9), 7);
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(UC_GET, sink.toController[0].OpCode);
    int n = ucPairing(sink.toController[0].CNo);
    EXPECT_TRUE(sink.toClients.empty());
    ucTelegram(tgAck(ASK, 0, n, 0, 31));
    auto acks = sink.find(UC_ACK, ASK);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(std::vector<int>{7}, acks[0].clients) << "the asker alone";
    EXPECT_EQ(9, acks[0].t.CNo) << "with its own number";
    EXPECT_EQ(31, acks[0].value(1));
    EXPECT_EQ(31, csValue(ASK));
    // Never valid: the next GET asks again. What the server reads for itself goes to
    // every client.
    sink.clear();
    csTelegram(tgGet(ASK, 0), 0);
    ASSERT_EQ(1u, sink.toController.size());
    n = ucPairing(sink.toController[0].CNo);
    ucTelegram(tgAck(ASK, 0, n, 0, 32));
    acks = sink.find(UC_ACK, ASK);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(0, acks[0].count);
    // No client asked, so there is no client number to put back and the ACK keeps the procedure's
    // own, unlike the 9 above.
    EXPECT_EQ(n, acks[0].t.CNo);
}

TEST_F(GenericProcTest, AReadAnsweredAfterASetOfTheSameValueLeavesTheSetValue) {
    // The controller takes the read before the SET the server sent on behind it, so
    // its answer holds the value from before the SET. A report of the controller's
    // own in between is older than the answer, which then counts.
    struct Case {
        const char* between;
        int addr;
        bool set;
        int kept;
    };
    // In the first case the GET is open when client 8 sets 250. The controller's late answer of 0
    // must not undo that: client 7 receives 250 and both images keep it.
    for (const Case c : {Case{"a SET by another client", PLAIN, true, 250},
                         Case{"a report of the controller", 322, false, 0}}) {
        SCOPED_TRACE(c.between);
        sink.clear();
        csTelegram(tgGet(c.addr, 0, 9), 7);
        ASSERT_EQ(1u, sink.toController.size());
        const int n = ucPairing(sink.toController[0].CNo);
        if (c.set)
            csTelegram(tgSet(c.addr, 0, 250), 8);
        else
            ucTelegram(tgTell(c.addr, 0, 40));
        // This removes what the step in between sent, so the ACK found below can come from the
        // answer to the read alone.
        sink.clear();
        ucTelegram(tgAck(c.addr, 0, n, 0, 0));
        auto acks = sink.find(UC_ACK, c.addr);
        ASSERT_EQ(1u, acks.size());
        EXPECT_EQ(std::vector<int>{7}, acks[0].clients) << "the asker alone";
        EXPECT_EQ(9, acks[0].t.CNo);
        EXPECT_EQ(0, acks[0].value(0));
        EXPECT_EQ(c.kept, acks[0].value(1));
        EXPECT_EQ(c.kept, csValue(c.addr));
        EXPECT_EQ(c.kept, ucValue(c.addr));
        EXPECT_EQ(0, factory->liveCount());
    }
}

TEST_F(GenericProcTest, StringSetFitsExactlyOrIsRefused) {
    UcTelegram t{};
    csMakeHeader(&t, UC_SET, 16 + 16, STRING, 0, 0);
    // Fifteen letters and the terminating zero make 16 bytes, which is four words. With the reason
    // in front, the ACK has five.
    std::memcpy(t.Data, "abcdefghijklmno", 16);
    csTelegram(t);
    auto acks = sink.find(UC_ACK, STRING);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(5, acks[0].words());
    EXPECT_EQ(0, std::memcmp(&acks[0].t.Data[1], "abcdefghijklmno", 16));

    sink.clear();
    // One word more than the element holds is refused without an ACK. The GET at the end shows
    // that the earlier string was not partly overwritten.
    csMakeHeader(&t, UC_SET, 16 + 20, STRING, 0, 0);
    csTelegram(t);
    EXPECT_TRUE(trace->contains("String too long in CS SET"));
    EXPECT_TRUE(sink.find(UC_ACK, STRING).empty());

    csTelegram(tgGet(STRING, 0), 9);
    acks = sink.find(UC_ACK, STRING);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(std::vector<int>{9}, acks[0].clients);
    EXPECT_EQ(0, std::memcmp(&acks[0].t.Data[1], "abcdefghijklmno", 16));
}

TEST_F(GenericProcTest, TraceFlagParameterSetsTheFlags) {
    csTelegram(tgSet(Param::SrvTraceFlg, 0, TRACE_FLUSH | TRACE_INFO));
    EXPECT_EQ(TRACE_FLUSH | TRACE_INFO, traceGetFlags());
    EXPECT_TRUE(sink.toClients.empty()) << "no ACK";
}

namespace {
int _hookValue = 0;
// The hook records into a file-level variable, which the test resets before use so that it can
// tell "not called" from an earlier value.
void recordShutdown(int value) {
    _hookValue = value;
}
}  // namespace

TEST_F(GenericProcTest, ShutdownParameterActsOnlyOnTheStopAndRestartValues) {
    ProcIntern::setShutdownHook(recordShutdown);
    _hookValue = 0;
    // The return value carries the shutdown request to the caller: 0 for a number that means
    // nothing here, otherwise the stop or restart value itself.
    EXPECT_EQ(0, csTelegram(tgSet(Param::SrvShut, 0, 12345)));
    EXPECT_EQ(0, _hookValue);
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_EQ(0, csValue(Param::SrvShut)) << "not stored";
    EXPECT_EQ(SrvShut::Restart, csTelegram(tgSet(Param::SrvShut, 0, SrvShut::Restart)));
    EXPECT_EQ(SrvShut::Restart, _hookValue);
    EXPECT_EQ(SrvShut::Stop, csTelegram(tgSet(Param::SrvShut, 0, SrvShut::Stop)));
    EXPECT_EQ(SrvShut::Stop, _hookValue);
    // The hook is global, so it is taken out again to keep later tests from calling it.
    ProcIntern::setShutdownHook(nullptr);
}

// Two ways of not serving a telegram: the ignored address leaves no trace at all, while an opcode
// the address does not support is written to the trace. Clients hear of neither.
TEST_F(GenericProcTest, IgnoreDropsSilentlyAndInvalidTraces) {
    ucTelegram(tgTell(IGNORED, 0, 5));
    EXPECT_EQ("", trace->text());
    EXPECT_TRUE(sink.toClients.empty());
    UcTelegram doT = tgSet(PLAIN, 0, 1);
    doT.OpCode = UC_DO;
    csTelegram(doT);
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram: DO"));
    EXPECT_TRUE(sink.toClients.empty());
}

// ---------------------------------------------------------------------------
// Controller-side procedures

TEST_F(UcProcTest, TellIsMirroredIntoBothImagesAndAlwaysAcknowledged) {
    // The second round repeats the same value. A comparison with the image before sending would
    // make it fail, as the ACK is due for repeated reports too.
    for (int round = 0; round < 2; ++round) {
        sink.clear();
        ucTelegram(tgTell(ARRAY, 2, 44));
        EXPECT_EQ(44, csValue(ARRAY, 2));
        EXPECT_EQ(44, ucValue(ARRAY, 2));
        auto acks = sink.find(UC_ACK, ARRAY);
        ASSERT_EQ(1u, acks.size()) << "also when the value is already known";
        EXPECT_EQ(2, acks[0].t.Index);
        EXPECT_EQ(0, acks[0].t.CNo);
        EXPECT_EQ(44, acks[0].value(1));
        EXPECT_TRUE(sink.toController.empty());
    }
}

TEST_F(UcProcTest, LogMessageTellIsTracedAndItsFirstWordStored) {
    traceSetFlags(TRACE_FLUSH | TRACE_INFO);
    UcTelegram t{};
    csMakeHeader(&t, UC_TELL, 16 + 12, LOG, 0, 0);
    // The text arrives with one character per word. All three make up the traced line, but the
    // images keep just the first, 'a'.
    t.Data[0] = 'a';
    t.Data[1] = 'b' | 0x100;  // only the low byte counts
    t.Data[2] = 'c';
    ucTelegram(t);
    EXPECT_TRUE(trace->contains("UC Log: abc.")) << trace->text();
    EXPECT_EQ('a', csValue(LOG));
    EXPECT_EQ('a', ucValue(LOG));
    EXPECT_EQ(1u, sink.find(UC_ACK, LOG).size());
}

// A TELL takes its index literally. The -1 that an ACK or store would map to element 0 is an error
// here, and it is traced without a message to the clients.
TEST_F(UcProcTest, BadTellsAreTracedAndDropped) {
    struct Case {
        const char* name;
        UcTelegram t;
        const char* line;
    };
    const Case cases[] = {
        {"negative index", tgTell(ARRAY, -1, 1), "Invalid index in UC TELL"},
        {"index past end", tgTell(ARRAY, ARRAY_SIZE, 1), "Invalid index in UC TELL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        ucTelegram(c.t);
        EXPECT_TRUE(trace->contains(c.line));
        EXPECT_TRUE(sink.toClients.empty());
    }
    ucTelegram(tgTell(322, 0, 9));
    EXPECT_TRUE(sink.toClients.empty()) << "the no-operation address is dropped";
    EXPECT_EQ(0, csValue(322));
}

TEST_F(UcProcTest, TellProcedureRefusesClientTelegrams) {
    ProcUcTell p(300);
    p.setContext(&factory->context());
    UcTelegram t = tgSet(PLAIN, 0, 1);
    p.processCsTelegram(&t, 7);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_TRUE(p.isFinished());
}

// One telegram with three words becomes three single values at indices 0 to 2, with one ACK per
// index in rising order.
TEST_F(UcProcTest, ArrayTellSpreadsOverTheIndicesOrIsRefusedWhole) {
    UcTelegram t{};
    csMakeHeader(&t, UC_TELL, 16 + 12, SPLIT, 0, 0);
    t.Data[0] = 1;
    t.Data[1] = 2;
    t.Data[2] = 3;
    ucTelegram(t);
    auto acks = sink.find(UC_ACK, SPLIT);
    ASSERT_EQ(3u, acks.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, csValue(SPLIT, i));
        EXPECT_EQ(i, acks[i].t.Index);
        EXPECT_EQ(0, ucValue(SPLIT, i)) << "the controller image is not touched";
    }

    sink.clear();
    // Four words are more than can be spread. The size is checked before the first value is
    // written, so the 9 is not stored and element 0 stays 1.
    csMakeHeader(&t, UC_TELL, 16 + 16, SPLIT, 0, 0);
    t.Data[0] = 9;
    ucTelegram(t);
    EXPECT_TRUE(trace->contains("UC TELL too large to split"));
    EXPECT_EQ(1, csValue(SPLIT, 0));
    EXPECT_TRUE(sink.toClients.empty());

    // A shorter report is accepted and changes just the elements it covers: element 0 becomes 7,
    // and element 1 keeps its 2.
    csMakeHeader(&t, UC_TELL, ucLenFor(1), SPLIT, 0, 0);
    t.Data[0] = 7;
    ucTelegram(t);
    EXPECT_EQ(7, csValue(SPLIT, 0));
    EXPECT_EQ(2, csValue(SPLIT, 1));

    sink.clear();
    csMakeHeader(&t, UC_TELL, ucLenFor(1), SPLIT, 1, 0);
    ucTelegram(t);
    EXPECT_EQ(std::vector<int>{16}, messageCodes()) << "an array report starts at index 0";
}

TEST_F(UcProcTest, RegulatorOutputIsMirroredIntoTheDerivedParameters) {
    // At this scale a converted value equals the raw one, so 250 is expected at all four
    // addresses. Writing the element directly sends nothing that would disturb the order checked
    // below.
    cs->getElement(Z_FULL_SCALE)->setInt32(1 << 19, 0);  // 1 pm per unit
    ucTelegram(tgTell(112, 0, 250));
    EXPECT_EQ(250, csValue(112));
    EXPECT_EQ(250, ucValue(112));
    EXPECT_EQ(250, csValue(126));
    EXPECT_EQ(250, csValue(4152));
    EXPECT_EQ(250, csValue(4149));
    // The reported address must be announced first and the parameters derived from it after, in
    // this fixed order.
    std::vector<int> order;
    for (const auto& s : sink.toClients) order.push_back(s.t.Addr);
    EXPECT_EQ((std::vector<int>{112, 126, 4152, 4149}), order);
}

// ---------------------------------------------------------------------------
// The server's own sink

TEST(ServerTelSink, ControllerTelegramsGoThroughTheControllerLink) {
    std::vector<UcTelegram> got;
    // The telegrams are copied out of the callback, so they can be examined after the calls that
    // produced them have returned.
    ucControllerSetSendCallback([&got](UcTelegramPtr t) { got.push_back(*t); });
    // Passing null selects the server's own sink in place of a recording one, so the calls below
    // run through the real controller link.
    telSetSink(nullptr);
    int32_t v = 0x1234;
    // The 4 is the size of the data in bytes: 16 of header plus 4 give the length 20. The GET
    // carries no data and stays at 16.
    telSink()->controllerSet(100, 2, ucMakeCNo(5, 90), 4, &v);
    telSink()->controllerGet(101, 0, 91);
    // The callback refers to a local variable of this test, so it has to be removed before the
    // test returns.
    ucControllerSetSendCallback(nullptr);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(UC_SET, got[0].OpCode);
    EXPECT_EQ(20, got[0].Len);
    EXPECT_EQ(100, got[0].Addr);
    EXPECT_EQ(2, got[0].Index);
    EXPECT_EQ(ucMakeCNo(5, 90), got[0].CNo);
    EXPECT_EQ(0x1234, got[0].Data[0]);
    EXPECT_EQ(UC_GET, got[1].OpCode);
    EXPECT_EQ(16, got[1].Len);
    EXPECT_EQ(91, got[1].CNo);
}
