/*
 * Sends client and controller telegrams into a ProcFactory and checks which procedure handles
 * them, which number it carries and what becomes of a refused telegram. csTelegram and ucTelegram
 * play the two sides; what the factory sends is collected in sink, what it logs in trace, and
 * stored values are read back from the client image (cs) and the controller image (uc). A valid
 * telegram with the number of a live procedure goes to that procedure; otherwise a maker function
 * creates a new one, which is deleted once it has finished.
 */
#include "server/engine/procfactory.h"

#include <gtest/gtest.h>

#include "base/params.h"
#include "base/trace.h"
#include "server/engine/procedure.h"
#include "server/engine/procgeneric.h"
#include "server/tests/testimages.h"

using namespace testimg;

namespace {

// A procedure that waits for the controller until a telegram tells it to finish.
class Waiter : public Procedure {
public:
    explicit Waiter(int n) : Procedure(n) {}
    void processCsTelegram(const UcTelegram*, int) override { ++calls; }
    // Only the controller's telegram ends the wait; a client telegram is counted and leaves the
    // procedure alive.
    void processUcTelegram(const UcTelegram*) override {
        ++calls;
        finish();
    }
    // Static, so that the count can still be read after the factory has deleted the finished
    // object. A test that reads it sets it to 0 first.
    static int calls;
};
int Waiter::calls = 0;

Procedure* mpWaiter(int procNo, int seqIndex) {
    return makeAt0<Waiter>(procNo, seqIndex);
}

using FactoryTest = EngineTest;

}  // namespace

TEST_F(FactoryTest, NumbersRunFrom88AndWrapAfter32767) {
    Procedure* a = factory->create(mpWaiter, 0, PLAIN, true);
    Procedure* b = factory->create(mpWaiter, 0, PLAIN, true);
    EXPECT_EQ(88, a->number());
    EXPECT_EQ(89, b->number());
    EXPECT_EQ(a, factory->getProcedure(88));
    EXPECT_EQ(b, factory->getProcedure(ucMakeCNo(5, 89))) << "only the low 16 bits pair";
    // Walk the counter up to the top of the range; 88 and 89 are still held.
    for (int n = 90; n <= 32767; ++n) {
        // These 32678 short-lived procedures use up the numbers 90 to 32767. Each is finished and
        // cleaned up at once, so its number is free again when the counter comes round.
        Procedure* p = factory->create(mpCsSet, 0, PLAIN, true);
        ASSERT_EQ(n, p->number());
        p->finish();
        factory->cleanup(p);
    }
    // After 32767 the counter starts over at 88. Since a and b still hold 88 and 89, the first
    // free number is 90, and the trace names a skipped holder.
    Procedure* c = factory->create(mpWaiter, 0, PLAIN, true);
    EXPECT_EQ(90, c->number()) << "88 and 89 are skipped while their holders live";
    EXPECT_TRUE(trace->contains("Old procedure no 88 (Addr=64, Cs=1)"));
    EXPECT_EQ(3, factory->liveCount());
}

TEST_F(FactoryTest, RefusedClientTelegramsPostMessage17) {
    struct Case {
        const char* name;
        UcTelegram t;
        const char* line;
    };
    UcTelegram noData = tgSet(PLAIN, 0, 1);
    // With Len cut to 16 the telegram counts as having no data, although the struct still holds
    // the value 1.
    noData.Len = 16;
    UcTelegram ack = tgAck(PLAIN, 0, 0, 0, 1);
    UcTelegram doMissing = tgSet(999, 0, 1);
    doMissing.OpCode = UC_DO;
    const Case cases[] = {
        {"index equal to size", tgSet(ARRAY, ARRAY_SIZE, 1), "Invalid index in Cs SET: SET"},
        {"negative index", tgSet(ARRAY, -1, 1), "Invalid index in Cs SET"},
        {"unknown address", tgSet(999, 0, 1), "Invalid address in Cs SET"},
        {"GET unknown address", tgGet(999, 0), "Invalid address in Cs GET"},
        {"GET index past end", tgGet(PLAIN, 1), "Invalid index in Cs GET"},
        {"DO unknown address", doMissing, "Invalid address in Cs DO"},
        {"ACK from a client", ack, "Unexpected Cs telegram"},
        {"SET without data", noData, "No data in Cs SET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        // Guards against a bad index being clamped: a SET to ARRAY_SIZE or -1 must not end up in
        // element 0.
        int before = csValue(ARRAY, 0);
        EXPECT_EQ(0, csTelegram(c.t, 7));
        EXPECT_TRUE(trace->contains(c.line)) << trace->text();
        ASSERT_EQ(1u, sink.toClients.size());
        const SentTelegram& m = sink.toClients[0];
        EXPECT_EQ(0, m.count) << "to every client";
        EXPECT_EQ(UC_ACK, m.t.OpCode);
        EXPECT_EQ(4240, m.t.Addr);
        EXPECT_EQ(17, m.value(1));
        EXPECT_TRUE(sink.toController.empty());
        EXPECT_EQ(before, csValue(ARRAY, 0));
    }
    EXPECT_TRUE(trace->contains("ERROR: Application server ignored command; see server log.\n"));
}

TEST_F(FactoryTest, RefusedControllerTelegramsPostMessage18) {
    UcTelegram tellNoData = tgTell(PLAIN, 0, 1);
    tellNoData.Len = 16;
    UcTelegram get = tgGet(PLAIN, 0);
    struct Case {
        const char* name;
        UcTelegram t;
        const char* line;
    };
    const Case cases[] = {
        {"ACK unknown address", tgAck(999, 0, 0, 0, 1), "Invalid address in UC ACK"},
        {"ACK index past end", tgAck(ARRAY, ARRAY_SIZE, 0, 0, 1), "Invalid index in UC ACK"},
        {"ACK negative index", tgAck(GENERIC, -1, 0, 0, 1), "Invalid index in UC ACK"},
        {"TELL unknown address", tgTell(999, 0, 1), "Invalid address in UC TELL"},
        {"TELL without data", tellNoData, "No data in UC TELL"},
        {"GET from the controller", get, "Unexpected Uc telegram"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        EXPECT_EQ(0, ucTelegram(c.t));
        EXPECT_TRUE(trace->contains(c.line)) << trace->text();
        EXPECT_EQ(std::vector<int>{18}, messageCodes());
    }
    // GENERIC is used for the negative index because its ACK maker stores the value it receives.
    // An accepted telegram would therefore have left a 1 here.
    EXPECT_EQ(0, csValue(GENERIC)) << "the refused ACK stored nothing";
    EXPECT_TRUE(trace->contains("Invalid telegram from device ignored; see server log."));
}

TEST_F(FactoryTest, RefusalIsIndependentOfSilencedErrors) {
    // Silencing errors empties the trace only. The client must still get message 17, so posting it
    // may not depend on whether the error line was written.
    traceSetFlags(TRACE_NO_ERRORS);
    EXPECT_EQ(0, csTelegram(tgSet(999, 0, 1)));
    EXPECT_EQ(std::vector<int>{17}, messageCodes());
    EXPECT_EQ("", trace->text());
}

TEST_F(FactoryTest, ClientImageWithoutMessageParametersGetsNoMessages) {
    // The factory keeps plain pointers to the images, so it has to go before the assignment to cs
    // destroys the old client image.
    factory.reset();
    cs = testCsImage(false);
    factory = std::make_unique<ProcFactory>(nullptr, uc.get(), cs.get(), metadata.get());
    EXPECT_EQ(0, csTelegram(tgSet(999, 0, 1)));
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(trace->contains("Application server ignored command; see server log."));
}

TEST_F(FactoryTest, TelegramWithAWaitingProceduresNumberGoesToIt) {
    Waiter::calls = 0;
    Procedure* w = factory->create(mpWaiter, 0, PLAIN, true);
    int n = w->number();
    EXPECT_EQ(0, csTelegram(tgSet(PLAIN, 0, 5, n)));
    EXPECT_EQ(1, Waiter::calls) << "no new procedure for a SET carrying the number";
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_EQ(w, factory->getProcedure(n));
    // The upper half of the CNo (3) plays no part in finding the procedure; the low 16 bits with n
    // are enough.
    EXPECT_EQ(0, ucTelegram(tgAck(PLAIN, 0, ucMakeCNo(3, n), 0, 5)));
    EXPECT_EQ(2, Waiter::calls);
    EXPECT_EQ(nullptr, factory->getProcedure(n)) << "finished, so deleted";
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(FactoryTest, MakerServingTwoIndicesRunsBothInOrder) {
    EXPECT_EQ(0, csTelegram(tgSet(DUAL, 0, 9)));
    // The maker yields one procedure for sequence index 0 and one for index 1, and each
    // acknowledges the same SET, hence two ACKs for one telegram.
    auto acks = sink.find(UC_ACK, DUAL);
    EXPECT_EQ(2u, acks.size());
    EXPECT_EQ(0, factory->liveCount());
    // Each finished before the next was made, so both drew the lowest free number.
}

TEST_F(FactoryTest, ResultsOfProceduresAreReturned) {
    EXPECT_EQ(SrvShut::Stop, csTelegram(tgSet(Param::SrvShut, 0, SrvShut::Stop)));
    // An ordinary SET returns 0, so the Stop result of the call before does not linger in the
    // factory.
    EXPECT_EQ(0, csTelegram(tgSet(PLAIN, 0, 1)));
}

TEST_F(FactoryTest, AckWithoutLiveProcedureRunsTheRowsAckMaker) {
    // 779 binds mpCsSet to its ACK slot: the value is stored and acknowledged.
    EXPECT_EQ(0, ucTelegram(tgAck(GENERIC, 0, 0, 0, 42)));
    EXPECT_EQ(42, csValue(GENERIC));
    EXPECT_EQ(42, ucValue(GENERIC));
    ASSERT_EQ(1u, sink.find(UC_ACK, GENERIC).size());
    // Most rows bind the invalid procedure there.
    EXPECT_EQ(0, ucTelegram(tgAck(PLAIN, 0, 0, 0, 1)));
    // Address and index are valid here, so the telegram is not refused: a procedure does run, and
    // this line is its only trace. A refusal would have posted message 18.
    EXPECT_TRUE(trace->contains("Unexpected UC Telegram: ACK"));
    EXPECT_TRUE(messageCodes().empty()) << "the invalid procedure posts no message";
}

using FactoryDeathTest = EngineTest;

TEST_F(FactoryDeathTest, ConstructionWithoutImagesIsFatal) {
    EXPECT_EXIT({ ProcFactory f; }, ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(trace->contains("server/procfactory"));
}

TEST_F(FactoryDeathTest, MakerWithoutProcedureForIndexZeroIsFatal) {
    auto none = [](int, int) -> Procedure* { return nullptr; };
    // The exit happens in a child process, so the factory of this process is intact for the next
    // check. There a null for index 1 is no error, since a maker may serve index 0 alone.
    EXPECT_EXIT(factory->create(none, 0, PLAIN, true), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(nullptr, factory->create(none, 1, PLAIN, true));
}

// Two factories on two sets of images, side by side: every procedure works on the
// images of the factory that made it, also one that waits for the controller while
// the other factory runs its own.
TEST_F(FactoryTest, TwoFactoriesOnTwoImagesEachWorkOnTheirOwn) {
    std::unique_ptr<DataModel> cs2 = testCsImage();
    std::unique_ptr<DataModel> uc2 = testUcImage();
    MetaDataMgr metadata2;
    // Declared after the images and the metadata it points to, so that it is destroyed before
    // them.
    ProcFactory second(nullptr, uc2.get(), cs2.get(), &metadata2);

    csTelegram(tgSet(PASS, 0, 5));  // waits for the controller's answer
    ASSERT_EQ(1u, sink.toController.size());
    // The request to the controller carries the number of the waiting procedure. The ACK further
    // down has to return this CNo, or it would not find its way back to it.
    const int32_t waiting = sink.toController[0].CNo;
    const UcTelegram plain = tgSet(PLAIN, 0, 7);
    second.processCsTelegram(&plain, 7);
    EXPECT_EQ(7, cs2->getElement(PLAIN)->getInt32(0));
    EXPECT_EQ(7, uc2->getElement(PLAIN)->getInt32(0));
    EXPECT_EQ(0, csValue(PLAIN)) << "the first factory's images keep their value";
    EXPECT_EQ(0, ucValue(PLAIN));

    ucTelegram(tgAck(PASS, 0, waiting, 0, 5));
    EXPECT_EQ(5, csValue(PASS));
    EXPECT_EQ(5, ucValue(PASS));
    // Validity is checked rather than the value, because it shows that PASS was not written at all
    // in the second client image.
    EXPECT_FALSE(cs2->getElement(PASS)->getValid(0)) << "the second factory's images are untouched";
    EXPECT_EQ(0, factory->liveCount());
    EXPECT_EQ(cs2.get(), second.context().csImage);
    EXPECT_EQ(cs.get(), factory->context().csImage);
}
