// The walk over one delivery of the control connection: every telegram is looked
// at once, bad ones are counted and stepped over where their length allows it, and
// what is handed on is a whole, aligned acknowledgement.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/csclient.h"

namespace {

// Words appended as little-endian bytes; a telegram can be cut or padded by bytes.
struct Bytes {
    std::vector<char> b;
    Bytes& words(std::initializer_list<int32_t> w) {
        for (int32_t x : w) {
            // Takes the bytes as they lie in memory, so the order is little-endian only on a
            // little-endian machine.
            const char* p = reinterpret_cast<const char*>(&x);
            b.insert(b.end(), p, p + 4);
        }
        return *this;
    }
    // A whole acknowledgement with one value word. The length word does not count itself: a
    // telegram takes its length plus 4 bytes.
    Bytes& ack(int addr, int index, int value) {
        return words({UC_ACK_VALUE_LEN, UC_ACK, addr, index, 0, 0, value});
    }
    Bytes& raw(int n, char c = 0) {
        b.insert(b.end(), static_cast<size_t>(n), c);
        return *this;
    }
};

// What the callback saw of one telegram, copied so that the checks after the walk need no pointer
// into it. In walk, a value of -1 stands for a telegram without a value word.
struct Seen {
    int addr, index, value, len;
};

// Also checks the alignment of each telegram handed over, so every test that uses it covers that
// as well.
CsBatchResult walk(Bytes& in, std::vector<Seen>* seen) {
    return csWalkBatch(in.b.data(), static_cast<int>(in.b.size()), [&](UcAckTelegram* t) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % alignof(UcAckTelegram), 0u);
        seen->push_back({t->Addr, t->Index, csAckHasValue(t) ? t->Data[0] : -1, t->Len});
    });
}

TEST(CsBatch, HandsOnEveryAcknowledgementInOrder) {
    Bytes in;
    in.ack(300, 0, 7).ack(301, 2, -5).ack(38, 0, 1);
    std::vector<Seen> seen;
    CsBatchResult r = walk(in, &seen);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].addr, 300);
    EXPECT_EQ(seen[1].index, 2);
    EXPECT_EQ(seen[1].value, -5);
    EXPECT_EQ(seen[2].addr, 38);
    EXPECT_EQ(r.telegrams, 3);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.first.kind, CsBatchError::None);
    EXPECT_FALSE(r.ended);
}

// One bad telegram between two good ones; what the walk reports of it and whether
// the ACK behind it still arrives.
TEST(CsBatch, SortsOutBadTelegramsAndGoesOnWhereItCan) {
    // header holds the fields the walk must report of the bad telegram. secondArrives tells
    // whether its length still leads to the next one; a negative length or one past the end does
    // not.
    struct Case {
        const char* name;
        Bytes bad;
        int kind;
        CsBatchError header;
        bool secondArrives;
    };
    std::vector<Case> cases = {
        {"larger than 4096 bytes",
         Bytes().words({4096, UC_ACK, 9, 1, 2}).raw(4080),
         CsBatchError::InvalidLength,
         {CsBatchError::InvalidLength, 4096, UC_ACK, 9, 1, 2},
         true},
        {"shorter than a header: missing words read 0",
         Bytes().words({8, UC_ACK, 77}),
         CsBatchError::InvalidLength,
         {CsBatchError::InvalidLength, 8, UC_ACK, 77, 0, 0},
         true},
        {"a length word of 0",
         Bytes().words({0}),
         CsBatchError::InvalidLength,
         {CsBatchError::InvalidLength, 0, 0, 0, 0, 0},
         true},
        {"not an acknowledgement",
         Bytes().words({20, UC_SET, 5, 0, 3, 1}),
         CsBatchError::InvalidOpcode,
         {CsBatchError::InvalidOpcode, 20, UC_SET, 5, 0, 3},
         true},
        {"a negative length ends the batch",
         Bytes().words({-4, UC_ACK, 5, 0, 0}),
         CsBatchError::InvalidLength,
         {CsBatchError::InvalidLength, -4, UC_ACK, 5, 0, 0},
         false},
        {"a length past the end ends the batch",
         Bytes().words({400, UC_ACK, 6, 0, 0}),
         CsBatchError::InvalidLength,
         {CsBatchError::InvalidLength, 400, UC_ACK, 6, 0, 0},
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in;
        in.ack(1, 0, 10);
        // The bad bytes lie between the two good telegrams without padding, so the second is found
        // only if the walk steps over exactly the right number of bytes.
        in.b.insert(in.b.end(), c.bad.b.begin(), c.bad.b.end());
        in.ack(2, 0, 20);
        std::vector<Seen> seen;
        CsBatchResult r = walk(in, &seen);
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.first.kind, c.kind);
        EXPECT_EQ(r.first.len, c.header.len);
        EXPECT_EQ(r.first.opCode, c.header.opCode);
        EXPECT_EQ(r.first.addr, c.header.addr);
        EXPECT_EQ(r.first.index, c.header.index);
        EXPECT_EQ(r.first.cno, c.header.cno);
        EXPECT_EQ(r.ended, !c.secondArrives);
        // Stops here on a wrong count, because the lines below index into the list.
        ASSERT_EQ(seen.size(), c.secondArrives ? 2u : 1u);
        EXPECT_EQ(seen[0].value, 10);
        if (c.secondArrives) {
            EXPECT_EQ(seen[1].value, 20);
        }
    }
}

TEST(CsBatch, ALengthWordCutOffEndsTheBatch) {
    Bytes in;
    in.ack(1, 0, 10).raw(2, 7);
    std::vector<Seen> seen;
    CsBatchResult r = walk(in, &seen);
    EXPECT_EQ(seen.size(), 1u);
    // The two stray bytes can't hold a length word, yet they count as a telegram and as the first
    // error; the callback never sees them.
    EXPECT_EQ(r.telegrams, 2);
    EXPECT_EQ(r.first.kind, CsBatchError::InvalidLength);
    EXPECT_TRUE(r.ended);
}

TEST(CsBatch, AnAcknowledgementOffAWordBoundaryArrivesWhole) {
    // A 21-byte acknowledgement (odd length) puts the next one at offset 21.
    Bytes in;
    // Length 17 plus the 4 bytes of the length word gives 21: five words and one byte.
    in.words({17, UC_ACK, 3, 0, 0}).raw(1);
    in.words({28, UC_ACK, 400, 5, 0, 0, 111, 222});
    std::vector<Seen> seen;
    std::vector<int> second;
    // Has its own callback instead of walk because both value words are compared; a telegram
    // copied too short would lose the second.
    csWalkBatch(in.b.data(), static_cast<int>(in.b.size()), [&](UcAckTelegram* t) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % alignof(UcAckTelegram), 0u);
        seen.push_back({t->Addr, t->Index, 0, t->Len});
        if (t->Addr == 400) second = {t->Data[0], t->Data[1]};
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].len, 17);
    EXPECT_EQ(seen[1].addr, 400);
    EXPECT_EQ(seen[1].index, 5);
    EXPECT_EQ(second, (std::vector<int>{111, 222}));
}

TEST(CsBatch, AnAcknowledgementWithoutValueWordHasNoValue) {
    Bytes in;
    // Lengths 20 and 16 both end before the value word, the first after the word that precedes it,
    // the second one word earlier.
    in.words({20, UC_ACK, 300, 0, 0, 0}).words({16, UC_ACK, 301, 0, 0});
    std::vector<Seen> seen;
    walk(in, &seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value, -1);
    EXPECT_EQ(seen[1].value, -1);
}

TEST(CsBatch, TheProtocolErrorTextNamesTheFirstAndCountsTheRest) {
    Bytes in;
    // Three errors of two kinds: one bad length, then two opcodes that are no acknowledgement. The
    // text describes the first and gives the others as 3 - 1 = 2 more.
    in.words({4096, UC_ACK, 9, 1, 2}).raw(4080).words({20, UC_GET, 5, 0, 0, 0});
    in.words({20, UC_TELL, 5, 0, 0, 0});
    std::vector<Seen> seen;
    CsBatchResult r = walk(in, &seen);
    EXPECT_EQ(r.errors, 3);
    EXPECT_EQ(csProtocolErrorText(r).toStdString(),
              "Telegram of invalid length received.\nLen=4096 Op=3 Adr=9 Ind=1 CTag=2\n(2 more)");
    // With a single error the line that counts the rest has to vanish altogether.
    r.errors = 1;
    EXPECT_EQ(csProtocolErrorText(r).toStdString(),
              "Telegram of invalid length received.\nLen=4096 Op=3 Adr=9 Ind=1 CTag=2");
}

}  // namespace
