// The stream-format adapters of the filter collection.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include "display/filters/streamadapters.h"
#include "display/filters/tests/simdlevels.h"
#include "display/framework/tests/pluginbench.h"
#include "util/led.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// Words of block k as the recorder got them, counted from the last clearOutput(). at() throws when
// the filter sent fewer blocks, so a missing block fails the test instead of reading past the end.
std::vector<int> out(const PluginBench& b, size_t k) {
    return b.rec->blocks.at(k).words;
}

// Keeps the bit pattern of words with bit 31 set, such as 0x80000001, which would be a narrowing
// conversion inside a braced list of int.
int w(unsigned v) {
    return static_cast<int>(v);
}

// The cast is unchecked, so T has to be the class that belongs to the name given to the
// PluginBench constructor.
template <class T>
T* as(PluginBench& b) {
    return static_cast<T*>(b.plugin.get());
}

// Bit 31 tells the two words of a pair apart: it is clear in the low word and set in the high one.
// The other 31 bits of each word make up the 62-bit value.
TEST(SixtyFourFilter, LowAndHighWordsOfThe62BitValue) {
    PluginBench b(QStringLiteral("64Bit Filter"));
    b.feed({5, w(0x80000001)}, 0);
    EXPECT_EQ(out(b, 0), (std::vector<int>{5, w(0x80000001)}));  // transparent
    as<SixtyFourFilter>(b)->filterFunctionChanged(SixtyFourFilter::Lsw);
    b.feed({5, w(0x80000001)}, 2);
    // Bit 0 of the high word lands in bit 31 of the result: 5 | (1 << 31) is 0x80000005.
    EXPECT_EQ(out(b, 1), std::vector<int>{w(0x80000005)});
    as<SixtyFourFilter>(b)->filterFunctionChanged(SixtyFourFilter::Msw);
    b.feed({0, w(0xC0000002)}, 4);
    // Msw gives the value from bit 32 up, so the high word loses its bit 31 and its lowest bit:
    // 0xC0000002 becomes 0x40000002, and half of that is 0x20000001.
    EXPECT_EQ(out(b, 2), std::vector<int>{0x20000001});
    // A pair split across blocks leaves with the second; a high word after a
    // high word is dropped.
    b.feed({7, 0}, 6);
    b.feed({w(0x80000004), w(0x80000006)}, 8);
    // {7, 0} holds low words only, so no pair is complete and an empty block leaves at index 6. In
    // the next block 0x80000004 completes a pair and gives 4 / 2 = 2, while 0x80000006 has no low
    // word before it.
    EXPECT_EQ(b.blocks().mid(3), (QStringList{"0@6", "1@8"}));
    EXPECT_EQ(out(b, 4), std::vector<int>{2});
    b.feed({}, 10);
    EXPECT_EQ(b.blocks().last(), QStringLiteral("0@10"));
    // A mode number that is not a known function falls back to Transparent, and the combo box has
    // to follow.
    as<SixtyFourFilter>(b)->filterFunctionChanged(7);
    b.feed({1, 2}, 10);
    EXPECT_EQ(as<SixtyFourFilter>(b)->getMode(), SixtyFourFilter::Transparent);
    EXPECT_EQ(as<SixtyFourFilter>(b)->modeBox()->currentIndex(), 0);
    EXPECT_EQ(b.rec->blocks.back().words, (std::vector<int>{1, 2}));
}

// The two words of a 48-bit value.
std::vector<int> raxi(long long v, bool marker = false) {
    // The unsigned copy makes the shift of a negative value well defined. Each word takes 24 bits,
    // bit 31 marks the high word and bit 30 is the marker, set in both words. raxi(-160) gives
    // 0x00FFFF60 and 0x80FFFFFF.
    const unsigned long long u = static_cast<unsigned long long>(v);
    const unsigned m = marker ? 0x40000000u : 0;
    return {w(static_cast<unsigned>(u & 0xFFFFFF) | m),
            w(static_cast<unsigned>((u >> 24) & 0xFFFFFF) | m | 0x80000000u)};
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Map64to32Filter, ActiveOnInt48RaxiWithTheScaleOfTheDroppedBits) {
    PluginBench b(QStringLiteral("64Bit Mapping Filter"), {"DropBits"}, {"4"});
    // Until the mapped encoding is announced, the scale is handed on as it came, although four
    // bits to drop are already set.
    b->setDataPhysVal(1000000);
    b->setDataUnitVal(128);
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 1000000", "out: setDataUnitVal 128"}));
    b.clearOutput();
    b->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0306));
    // Four dropped bits divide the scale by 16: 1000000 / 16 is 62500, sent as 62500000
    // thousandths together with unit 129 in place of 128. The words that follow are plain Int32,
    // hence encoding 0.
    EXPECT_EQ(b.log, (QStringList{"out: setDataEncoding 0", "out: setDataUnitVal 129",
                                  "out: setDataPhysVal 62500000"}));
    b.feed(join({raxi(-160), raxi(1600)}), 0);
    EXPECT_EQ(out(b, 0), (std::vector<int>{-10, 100}));
    // The dropped bits round toward zero on both sides.
    b.feed(join({raxi(-175), raxi(175), raxi(-15), raxi(-3000001), raxi(3000001)}), 4);
    // Dividing truncates where an arithmetic shift would round down: -175 / 16 gives -10 and not
    // -11, -15 / 16 gives 0, and -3000001 / 16 gives -187500.
    EXPECT_EQ(out(b, 1), (std::vector<int>{-10, 10, 0, -187500, 187500}));
    b->setDataEncoding(GPlugin::Int32);
    // With another encoding the filter steps aside, so even a block of odd length passes whole.
    b.feed({1, 2, 3}, 4);
    EXPECT_EQ(out(b, 2), (std::vector<int>{1, 2, 3}));
}

TEST(Map64to32Filter, ALargeValueRaisesTheDroppedBitsAndSmallOnesBringThemBack) {
    PluginBench b(QStringLiteral("64Bit Mapping Filter"));
    b->setDataEncoding(GPlugin::Int48Raxi);
    b->setDataPhysVal(1000000);
    b.clearOutput();
    // The third value, 2^47 - 1, needs 17 dropped bits to come down to 1073741823; with 16 it
    // would still be 2^31 - 1. The two values before it were converted with no bits dropped, so
    // they have to leave in a block of their own before the scale changes.
    b.feed(join({raxi(2000000), raxi(-3), raxi((1LL << 47) - 1), raxi(-(1LL << 40))}), 100);
    auto* f = as<Map64to32Filter>(b);
    EXPECT_EQ(f->getDropBits(), 17);
    EXPECT_EQ(f->dropEdit()->getValue(), 17);
    // The second block starts at the third pair, four words after index 100.
    ASSERT_EQ(b.blocks(), (QStringList{"2@100", "2@104"}));
    EXPECT_EQ(out(b, 0), (std::vector<int>{2000000, -3}));
    EXPECT_EQ(out(b, 1), (std::vector<int>{1073741823, -(1 << 23)}));
    EXPECT_EQ(b.log.filter(QStringLiteral("setDataPhysVal")).last(),
              QStringLiteral("out: setDataPhysVal 7629395"));  // 1e6 / 2^17 in milli units
    // Ten small values in a row keep the count, the eleventh returns it to 0.
    std::vector<int> small;
    for (int k = 0; k < 10; ++k) small = join({small, raxi(1048575)});
    b.feed(small, 200);
    EXPECT_EQ(f->getDropBits(), 17);
    // The count of small values runs on across blocks. The eleventh is itself converted at the
    // restored full resolution, so it arrives as -1048575 and not as -7.
    b.feed(raxi(-1048575), 220);
    EXPECT_EQ(f->getDropBits(), 0);
    EXPECT_EQ(f->dropEdit()->getValue(), 0);
    EXPECT_EQ(out(b, 3), std::vector<int>{-1048575});
}

TEST(Map64to32Filter, OffsetBlocksCarryTheirLastWordAndOthersConvertNothing) {
    PluginBench b(QStringLiteral("64Bit Mapping Filter"));
    b->setDataEncoding(GPlugin::Int48Raxi);
    // An offset block starts with a high word and ends with the low word of a pair that the next
    // block completes. Only c carries the marker bit.
    const std::vector<int> a = raxi(5), c = raxi(-6, true), d = raxi(7);
    b.feed({a[1], c[0], c[1], d[0]}, 0);  // no word carried yet: 0 and the high half of 5
    EXPECT_EQ(out(b, 0), (std::vector<int>{0, -6}));
    EXPECT_TRUE(as<Map64to32Filter>(b)->getMarker());  // in the word before the last
    b.feed({d[1], a[0], a[1], d[0]}, 4);
    // The low word of 7 was left by the block before and pairs with the leading d[1].
    EXPECT_EQ(out(b, 1), (std::vector<int>{7, 5}));
    EXPECT_FALSE(as<Map64to32Filter>(b)->getMarker());
    // One word, no word, two low words and an odd length: none of them can be split into pairs,
    // yet each is answered by an empty block at its own index.
    for (const std::vector<int>& bad :
         {std::vector<int>{a[0]}, std::vector<int>{}, std::vector<int>{a[0], a[0]},
          std::vector<int>{a[0], a[1], a[0]}}) {
        b.clearOutput();
        b.feed(bad, 8);
        EXPECT_EQ(b.blocks(), QStringList{"0@8"});
    }
    // After a block that was not offset no old word is carried in.
    b.feed({d[1], a[0], a[1], d[0]}, 12);
    // Block 0 is the empty answer to the last bad block, since clearOutput() ran before it. The
    // leading high word of 7 finds no low word, so its pair counts as 0.
    EXPECT_EQ(out(b, 1), (std::vector<int>{0, 5}));
}

// The mapping written out pair by pair: each block's values, a block cut
// before a value that needs more dropped bits, and "meta" where the scale
// changes.
struct MapRule {
    // drop is the number of dropped bits, run the length of the current row of small values, held
    // at 11, and carried the low word left by an offset block. All three live on from one feed()
    // to the next.
    int drop = 0, run = 0, carried = 0;
    QStringList log;
    std::vector<std::vector<int>> words;

    static long long value(int lo, int hi) {
        // The masks discard bits 24 to 31 of both words. A result from 2^47 up stands for a
        // negative value: 2^48 - 160 becomes -160.
        long long v = (static_cast<long long>(hi & 0xFFFFFF) << 24) | (lo & 0xFFFFFF);
        return v >= (1LL << 47) ? v - (1LL << 48) : v;
    }
    // Integer division rounds toward zero for both signs, as the filter has to; a right shift
    // would take -1 to -1 for ever instead of 0.
    static long long drop2(long long v, int bits) { return v / (1LL << bits); }
    void cut(std::vector<int>& block, long long index) {
        // The text has the form of the bench's own log line without its "out: ", so both logs can
        // be compared as they are. The size must be read before the block is cleared.
        log << QStringLiteral("setData %1@%2").arg(block.size()).arg(static_cast<int>(index));
        words.push_back(block);
        block.clear();
    }
    // The block needs at least two words, as d[1] is read unchecked. A leading high word followed
    // by a low one makes it an offset block, whose first pair takes its low word from the block
    // before.
    void feed(const std::vector<int>& d, int index) {
        const size_t n = d.size();
        const bool offset = d[0] < 0 && d[1] >= 0;
        std::vector<std::pair<int, int>> pairs;
        if (offset) pairs.push_back({carried, d[0]});
        for (size_t i = offset ? 1 : 0; i + 1 < n; i += 2) pairs.push_back({d[i], d[i + 1]});
        // An aligned block clears the carried word, so an offset block after it starts with low
        // half 0.
        carried = offset ? d[n - 1] : 0;
        std::vector<int> block;
        long long at = index;
        for (size_t k = 0; k < pairs.size(); ++k) {
            const long long v = value(pairs[k].first, pairs[k].second);
            if (v >= -1048575 && v <= 1048575) {
                // Held at 11 so that the row stays long enough: if the dropped bits are set from
                // outside after eleven or more small values, the very next small value takes them
                // back to 0. That return announces a new scale but does not cut the block.
                run = std::min(run + 1, 11);
                if (run == 11 && drop != 0) {
                    drop = 0;
                    log << QStringLiteral("meta");
                }
            } else {
                run = 0;
                // One bit is added at a time and each step is announced: 2^31 takes two steps from
                // 0, because 2^31 / 2 is 2^30, still one above the limit. Only the first step can
                // find values to cut off, as the block is empty afterwards.
                while (drop2(v, drop) > 1073741823 || drop2(v, drop) < -1073741823) {
                    if (!block.empty()) cut(block, at);
                    // The new block starts at the low word of pair k. In an offset block the pairs
                    // begin one word early: pair 2 of a block at index 100 starts at 103.
                    at = index + 2 * static_cast<long long>(k) - (offset ? 1 : 0);
                    ++drop;
                    log << QStringLiteral("meta");
                }
            }
            block.push_back(static_cast<int>(drop2(v, drop)));
        }
        cut(block, at);
    }
};

// The filter's blocks and meta data announcements against the rule's.
void expectAsTheRule(PluginBench& b, const MapRule& rule) {
    // One setDataPhysVal line stands for one change of scale; other meta data lines are skipped.
    // The blank in "setData " keeps the pattern from matching names such as setDataUnitVal.
    QStringList seen;
    for (const QString& line : b.log) {
        if (line.contains(QStringLiteral("setDataPhysVal")))
            seen << QStringLiteral("meta");
        else if (line.contains(QStringLiteral("setData ")))
            seen << line.mid(5);
    }
    EXPECT_EQ(seen, rule.log);
    // Stops here on a different number of blocks, because the loop below indexes both lists.
    ASSERT_EQ(b.rec->blocks.size(), rule.words.size());
    for (size_t k = 0; k < rule.words.size(); ++k)
        EXPECT_EQ(b.rec->blocks[k].words, rule.words[k]) << "block " << k;
    EXPECT_EQ(as<Map64to32Filter>(b)->getDropBits(), rule.drop);
}

// Words of pairs with random bits 24..30 beside the value bits.
struct PairWords {
    // State of the generator. Each lo() and hi() moves it on, so the noise depends on the order of
    // the calls.
    uint32_t seed;
    unsigned noise() {
        seed = seed * 1664525u + 1013904223u;
        // Bit 31 is left out, as it tells low words from high ones. The filter has to mask the
        // rest away, or the noise would show up in the values.
        return seed & 0x7F000000u;
    }
    int lo(long long v) { return w((static_cast<unsigned>(v) & 0xFFFFFF) | noise()); }
    int hi(long long v) { return w((static_cast<unsigned>(v >> 24) & 0xFFFFFF) | noise() | HIGH); }
    static constexpr unsigned HIGH = 0x80000000u;
};

TEST(Map64to32Filter, LongBlocksConvertLikeThePairRuleAtEachForm) {
    // Values at the edges of small (1048575) and of 31 bits at a few dropped
    // bits, both signs, the 48-bit limits.
    std::vector<long long> edges = {
        0,          1,          -1,          1048575,     1048576,         -1048575,    -1048576,
        1073741823, 1073741824, -1073741823, -1073741824, (1LL << 47) - 1, -(1LL << 47)};
    // For each d the first value is the largest that fits with d dropped bits and the second the
    // smallest that needs one more; the other two mirror them. With d = 1 they are 2147483647 and
    // 2147483648.
    for (int d : {1, 3, 17}) {
        edges.push_back((1073741823LL << d) + (1LL << d) - 1);
        // With d = 17 this is 2^47, one above the 48-bit range. Its words read back as -2^47, for
        // the rule as well as for the filter, since both work from the words.
        edges.push_back((1073741824LL << d));
        edges.push_back(-(1073741823LL << d) - (1LL << d) + 1);
        edges.push_back(-(1073741824LL << d));
    }
    atEachSimdLevel([&] {
        for (const char* start : {"0", "5"}) {
            SCOPED_TRACE(start);
            PluginBench b(QStringLiteral("64Bit Mapping Filter"), {"DropBits"}, {start});
            b->setDataEncoding(GPlugin::Int48Raxi);
            // Drops what the encoding announced, because the rule's log starts empty.
            b.clearOutput();
            MapRule rule;
            rule.drop = QString(start).toInt();
            PairWords words{77};
            uint32_t seed = 5;
            // The shift leaves out the low bits, which repeat quickly in a generator of this kind,
            // and gives numbers below 2^24.
            auto next = [&] { return (seed = seed * 22695477u + 1u) >> 8; };
            int index = 0;
            for (int k = 0; k < 90; ++k) {
                // Blocks of one kind each: anything (raising the dropped
                // bits), values that fit at the dropped bits now, values of the
                // edges, small values only.
                const int kind = "\0\3\1\2"[k % 4];
                // Between 33 and 92 pairs, so the lengths vary and leave different remainders for
                // a vector loop.
                const size_t pairs = 33 + next() % 60;
                std::vector<long long> v;
                // One value more than there are pairs: an offset block takes only the high word of
                // the first value and the low word of the last, and so has the same 2 * pairs
                // words as an aligned one.
                for (size_t i = 0; i < pairs + 1; ++i) {
                    const long long r =
                        static_cast<long long>(next()) * 16777216LL + next() % 16777216;
                    // Moves the 48 random bits to the signed range from -2^47 to 2^47 - 1.
                    long long x = (r % (1LL << 48)) - (1LL << 47);
                    if (kind == 1 || (kind == 0 && next() % 3 == 0))
                        x = edges[next() % edges.size()];
                    // The remainder runs from 0 to 2097150, so this covers exactly the small
                    // values, -1048575 to 1048575.
                    if (kind == 2) x = static_cast<long long>(next() % 2097151) - 1048575;
                    // The remainder stays below the limit for the dropped bits the rule holds at
                    // this point, before they may be set anew further down.
                    if (kind == 3) x = x % (1073741823LL << rule.drop);
                    v.push_back(x);
                }
                // Eleven small values in a row among values that fit.
                if (kind == 3 && (k / 4) % 2 == 1)
                    std::fill_n(v.begin() + next() % (pairs - 11), 11, -1048575LL);
                // The dropped bits set from outside between blocks.
                if (k % 5 == 4) {
                    const int d = (k / 5) % 4;
                    // Setting the value that is already in force announces nothing. The row of
                    // small values is not touched either way.
                    if (d != rule.drop) rule.log << QStringLiteral("meta");
                    rule.drop = d;
                    as<Map64to32Filter>(b)->setDropBits(d);
                }
                std::vector<int> block;
                // Each offset block here follows an aligned one, so its first pair has low half 0.
                // Offset blocks in a row are left to the next test.
                const bool offset = k % 3 == 1;
                if (offset) block.push_back(words.hi(v[0]));
                for (size_t i = offset ? 1 : 0; i < pairs; ++i) {
                    block.push_back(words.lo(v[i]));
                    block.push_back(words.hi(v[i]));
                }
                if (offset) block.push_back(words.lo(v[pairs]));
                b.feed(block, index);
                rule.feed(block, index);
                index += static_cast<int>(block.size());
            }
            expectAsTheRule(b, rule);
            EXPECT_EQ(as<Map64to32Filter>(b)->dropEdit()->getValue(), rule.drop);
            // Makes sure the input did change the scale several times; without that, two silent
            // logs would agree and prove little.
            EXPECT_GT(rule.log.count(QStringLiteral("meta")), 4);
        }
    });
}

TEST(Map64to32Filter, TheSmallCountCarriesAcrossBlocksAtEachForm) {
    // Each step: the dropped bits set from outside (-1: left), then a block of
    // head values, 40 values that are neither small nor too large, tail values.
    struct Step {
        int drop;
        std::vector<long long> head;
        bool filled;
        std::vector<long long> tail;
    };
    // s is the largest small value, t the first that is not small, and edge the largest result
    // allowed without dropping another bit.
    const long long s = 1048575, t = 1048576, edge = 1073741823;
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The names count the small values of aligned blocks. Six and five make eleven, so the 3
    // dropped bits return to 0 at the fifth; six and four are stopped by t at ten, and the 3
    // stays. In the third case 6 + 3 + 2 reaches eleven through a block that is small from end to
    // end. After twelve small values the count is already full, so a single -1 undoes the 47.
    const std::vector<Case> cases = {
        {"six small at the end, five at the start",
         {{0, {}, true, {s, -s, 0, 1, -1, s}}, {3, {s, -s, 1, 2, 3}, true, {}}}},
        {"six small at the end, four at the start",
         {{0, {}, true, {s, -s, 0, 1, -1, s}}, {3, {s, -s, 1, 2, t}, true, {}}}},
        {"a block of small values only, shorter than eleven",
         {{0, {}, true, {t, s, s, s, s, s, s}},
          {-1, {-s, 0, 5}, false, {}},
          {17, {s, -s}, true, {}}}},
        {"the same, one short",
         {{0, {}, true, {s, s, s, s, s, s}}, {-1, {-s, 0, 5}, false, {}}, {17, {s, t}, true, {}}}},
        {"twelve small values",
         {{0, {}, true, {s, s, s, s, s, s, s, s, s, s, s, s}}, {47, {-1}, true, {}}}},
        {"a large value last",
         {{0, {}, true, {s, s, s, s, s, s, s, s, s, s, t}},
          {18, {s, s, s, s, s, s, s, s, s, s}, true, {}}}},
        {"values at the 31-bit limit and beyond",
         {{0, {edge, -edge}, true, {-edge, edge}},
          {-1, {}, true, {edge + 1, -edge}},
          {0, {}, true, {-edge - 1}},
          {0, {1LL << 31, -(1LL << 31)}, true, {}},
          {0, {}, true, {s, s, s, s, s, s, s, s, s, s, (1LL << 47) - 1}}}},
    };
    atEachSimdLevel([&] {
        for (const Case& c : cases)
            for (bool offset : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << (offset ? ", offset" : ""));
                PluginBench b(QStringLiteral("64Bit Mapping Filter"));
                b->setDataEncoding(GPlugin::Int48Raxi);
                b.clearOutput();
                MapRule rule;
                PairWords words{3};
                int index = 0;
                for (const Step& step : c.steps) {
                    // The setting comes between two blocks, after the count of the earlier block
                    // has been taken over.
                    if (step.drop >= 0) {
                        if (step.drop != rule.drop) rule.log << QStringLiteral("meta");
                        rule.drop = step.drop;
                        as<Map64to32Filter>(b)->setDropBits(step.drop);
                    }
                    std::vector<long long> v = step.head;
                    // The filling runs from 1048576 to 13093375 in size with changing sign. It is
                    // too large to count as small and far below the limit, so it ends the row
                    // begun by the head without raising the dropped bits.
                    for (int k = 0; step.filled && k < 40; ++k)
                        v.push_back((k % 2 ? -1 : 1) * (t + 7919LL * k * k));
                    v.insert(v.end(), step.tail.begin(), step.tail.end());
                    // An offset block starts with the high word of the pair
                    // whose low word the block before left.
                    std::vector<int> block;
                    // With the low word left by the block before, this pair is the value 0. It
                    // counts as small, so in the offset run each block has one small value more at
                    // its start than the case lists.
                    if (offset) block.push_back(words.hi(0));
                    for (long long x : v) {
                        block.push_back(words.lo(x));
                        block.push_back(words.hi(x));
                    }
                    if (offset) block.push_back(words.lo(0));
                    b.feed(block, index);
                    rule.feed(block, index);
                    index += static_cast<int>(block.size());
                }
                expectAsTheRule(b, rule);
            }
    });
}

TEST(Map64to32Filter, TheMarkerShowsOnlyWhereThePanelAsksForIt) {
    PluginBench b(QStringLiteral("64Bit Mapping Filter"), {"visible"}, {"1"});
    auto* f = as<Map64to32Filter>(b);
    // The option alone does not show the marker; it appears once updateCondition() is called with
    // the 1 that the option names.
    EXPECT_TRUE(f->markerLed()->isHidden());
    f->updateCondition(1);
    EXPECT_FALSE(f->markerLed()->isHidden());
    EXPECT_FALSE(f->markerLabel()->isHidden());
    b->setDataEncoding(GPlugin::Int48Raxi);
    // Both words of the pair have bit 30 set, which turns the LED green.
    b.feed(raxi(3, true), 0);
    EXPECT_EQ(f->markerLed()->getColor(), Led::green);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("map64to32-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

TEST(Test64Filter, OutputConstantReplacesEveryWord) {
    PluginBench plain(QStringLiteral("test64"));
    plain.feed({4, 5}, 3);
    EXPECT_EQ(out(plain, 0), (std::vector<int>{4, 5}));
    // 0 is a constant like any other and differs from leaving the option out, which hands the
    // words on.
    PluginBench zero(QStringLiteral("test64"), {"Output"}, {"0"});
    zero.feed({4, 5, 6}, 3);
    EXPECT_EQ(out(zero, 0), constant(3, 0));
    EXPECT_EQ(zero.blocks(), QStringList{"3@3"});
    EXPECT_EQ(zero->getWidget(), nullptr);
    // Shorter and longer blocks, a new constant, and back to handing words on.
    zero.feed({1}, 6);
    // Five words after one, then two and six words after the constant changes: a filter that
    // reuses a buffer must both lengthen it and refill it, or an old 0 would turn up among the
    // sevens.
    zero.feed({1, 2, 3, 4, 5}, 7);
    zero->setOption(QStringLiteral("output"), QStringLiteral("7"));
    zero.feed({1, 2}, 12);
    zero.feed({1, 2, 3, 4, 5, 6}, 14);
    // -1 switches the replacement off again.
    zero->setOption(QStringLiteral("output"), QStringLiteral("-1"));
    zero.feed({8, 9}, 20);
    EXPECT_EQ(out(zero, 1), constant(1, 0));
    EXPECT_EQ(out(zero, 2), constant(5, 0));
    EXPECT_EQ(out(zero, 3), constant(2, 7));
    EXPECT_EQ(out(zero, 4), constant(6, 7));
    EXPECT_EQ(out(zero, 5), (std::vector<int>{8, 9}));
}

TEST(FixRaxi48Filter, BlocksLeaveAsWholePairsWithTheIndexTheyCameWith) {
    const int L1 = 1, H1 = w(0x80000001), L2 = 2, H2 = w(0x80000002), L3 = 3, H3 = w(0x80000003);
    PluginBench b(QStringLiteral("RAXI48 Protocol Check"));
    b.feed({L1, H1, L2}, 0);
    EXPECT_EQ(out(b, 0), (std::vector<int>{L1, H1, L2}));  // not Int48Raxi: unchanged
    // Unlike the mapping filter, this one keeps the format, so it hands the encoding on as it
    // came: 0x0106 is 262.
    b->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0106));
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataEncoding 262"));
    b.clearOutput();
    b.feed({L1, H1, L2}, 0);
    // The L2 held back from the first block goes out ahead of H2. The block grows to four words
    // but keeps its index 3.
    b.feed({H2, L3, H3}, 3);
    EXPECT_EQ(out(b, 0), (std::vector<int>{L1, H1}));
    EXPECT_EQ(out(b, 1), (std::vector<int>{L2, H2, L3, H3}));
    // After a high word the leading high word is left out.
    b.feed({H1, L2, H2}, 6);
    EXPECT_EQ(out(b, 2), (std::vector<int>{L2, H2}));
    EXPECT_EQ(b.blocks(), (QStringList{"2@0", "4@3", "2@6"}));
    // Each fed block is answered by exactly one, even when it has no whole pair to send. L1 waits
    // for H1, H2 alone is dropped, and the last L1 waits until the stream starts again at 0.
    b.clearOutput();
    b.feed({L1}, 9);
    b.feed({H1}, 10);
    b.feed({H2}, 11);
    b.feed({}, 12);
    b.feed({L1}, 13);
    b.feed({H1, L2, H2}, 0);  // the carried word leads a block at index 0
    EXPECT_EQ(b.blocks(), (QStringList{"0@9", "2@10", "0@11", "0@12", "0@13", "4@0"}));
    EXPECT_EQ(out(b, 1), (std::vector<int>{L1, H1}));
    EXPECT_EQ(out(b, 5), (std::vector<int>{L1, H1, L2, H2}));
}

TEST(FixRaxi48Filter, MarkerInEitherOfTheLastTwoWords) {
    PluginBench b(QStringLiteral("RAXI48 Protocol Check"));
    auto* f = as<FixRaxi48Filter>(b);
    b->setDataEncoding(GPlugin::Int48Raxi);
    // The marker bit sits in the last but one word only.
    b.feed({1, w(0x80000001), 0x40000002, w(0x80000002)}, 0);
    EXPECT_TRUE(f->getMarker());
    EXPECT_EQ(f->markerLed()->getColor(), Led::green);
    b.feed({0x40000002}, 4);  // one word clears it
    EXPECT_FALSE(f->getMarker());
    b->setDataEncoding(GPlugin::Int32);
    // Both words have bit 30 set, but with Int32 it is plain data and must not light the marker.
    b.feed({0x40000002, 0x40000002}, 5);
    EXPECT_FALSE(f->getMarker());
}

TEST(Para16Filter, EachWordIsAValueAtItsPosition) {
    PluginBench b(QStringLiteral("Para16 Filter"));
    b->setDataRangeX(7);
    // The upper half of a word is its signed position and the lower half its signed value.
    // 0x8000FFFF is value -1 at -32768 + 32768 = 0, and 0x7FFF0001 is value 1 at 65535. The index
    // 123 plays no part.
    b.feed({w(0x8000FFFF), 0x7FFF0001}, 123);
    // The range 7 passes at first; the filter's own meta data follow with the first data and
    // replace it before any value leaves.
    EXPECT_EQ(
        b.log,
        (QStringList{"out: setDataRangeX 7", "out: setDataOrder 1", "out: setDataEncoding 0",
                     "out: setDataRangeX 65536", "out: setDataPhysX 65536",
                     "out: setDataOffsetX -32768", "out: setDataPhysVal 1", "out: setDataUnitX 128",
                     "out: setDataUnitVal 128", "out: setData 1@0", "out: setData 1@65535"}));
    EXPECT_EQ(out(b, 0), std::vector<int>{-1});
    EXPECT_EQ(out(b, 1), std::vector<int>{1});
    b.clearOutput();
    b.feed({0}, 0);
    EXPECT_EQ(b.log, QStringList{"out: setData 1@32768"});  // the metadata once only
}

TEST(ThreeInOneFilter, PairsBecomeThreeChannelPoints) {
    PluginBench b(QStringLiteral("ThreeInOne Filter"));
    b->setDataEncoding(static_cast<GPlugin::DataEncoding>(8));
    // Tells the recorder to take three ints for each point. It has to match the encoding in force,
    // or out() would hold the wrong number of words.
    b.rec->wordsPerPoint = 3;
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataEncoding 1793"));
    b.feed({0x0FFF8000, w(0x8FFFFFFF), 0x00001234, w(0x80000010), 0x00000001}, 10);
    EXPECT_EQ(b.blocks(), QStringList{"2@5"});
    // A pair holds 16, 16 and 24 bits, each signed. The middle value is split: 0xFFF from bits 16
    // to 27 of the low word and 0xF from the bottom of the high word make 0xFFFF, which is -1.
    // Point indices are half the word index, 10 / 2 = 5.
    EXPECT_EQ(out(b, 0), (std::vector<int>{-32768, -1, -1, 0x1234, 0, 1}));
    // The pending low word pairs with the leading high word of the next block.
    b.feed({w(0x80000020), 0x00000002, w(0x80000030)}, 15);
    EXPECT_EQ(out(b, 1), (std::vector<int>{1, 0, 2, 2, 0, 3}));
    // No low word is pending now, so the leading high word is dropped and one point is left.
    b.feed({w(0x80000020), 0x00000004, w(0x80000030)}, 18);
    EXPECT_EQ(out(b, 2), (std::vector<int>{4, 0, 3}));
    b->setDataEncoding(GPlugin::Int32);
    b.rec->wordsPerPoint = 1;
    b.feed({1, 2}, 0);
    EXPECT_EQ(out(b, 3), (std::vector<int>{1, 2}));
}

// Long blocks of odd and even length, so that blocks start on either word of
// a pair and the carried low word pairs across them, at every vector form.
TEST(ThreeInOneFilter, LongBlocksKeepEveryPair) {
    std::vector<int> x(5000);
    uint32_t seed = 3;
    for (size_t k = 0; k < x.size(); ++k) {
        seed = seed * 1664525u + 1013904223u;
        const unsigned r = seed ^ (seed >> 13);
        // Even positions become low words and odd ones high words. Bits 28 to 30 stay random, and
        // the expected values below ignore them.
        x[k] = w(k % 2 ? r | 0x80000000u : r & 0x7FFFFFFFu);
    }
    std::vector<int> want;
    for (size_t k = 0; k + 1 < x.size(); k += 2) {
        const unsigned lo = static_cast<unsigned>(x[k]), hi = static_cast<unsigned>(x[k + 1]);
        // Twelve bits come from the low word and four from the high one; the sign is applied
        // afterwards by subtracting 0x10000 from 0x8000 up.
        const int mid = static_cast<int>(((lo >> 16) & 0xFFFu) | ((hi & 0xFu) << 12));
        const int top = static_cast<int>((hi >> 4) & 0xFFFFFFu);
        want.insert(want.end(),
                    {static_cast<int16_t>(lo & 0xFFFFu), mid >= 0x8000 ? mid - 0x10000 : mid,
                     top >= 0x800000 ? top - 0x1000000 : top});
    }
    atEachSimdLevel([&] {
        // An odd length makes every second block start on a high word, while 1018 keeps all of
        // them aligned.
        for (size_t length : {size_t{1019}, size_t{1018}, size_t{35}, size_t{97}}) {
            SCOPED_TRACE(length);
            PluginBench b(QStringLiteral("ThreeInOne Filter"));
            b->setDataEncoding(static_cast<GPlugin::DataEncoding>(8));
            b.rec->wordsPerPoint = 3;
            std::vector<int> got;
            for (size_t at = 0; at < x.size(); at += length) {
                const size_t n = std::min(length, x.size() - at);
                b.feed(std::vector<int>(x.begin() + static_cast<long>(at),
                                        x.begin() + static_cast<long>(at + n)),
                       static_cast<int>(at));
                const Recorder::Block& last = b.rec->blocks.back();
                // Also holds for a block that starts on a high word: at 1019 the first point began
                // with the low word at 1018, and both give 509.
                EXPECT_EQ(last.index, static_cast<int>(at / 2));
                got.insert(got.end(), last.words.begin(), last.words.end());
            }
            EXPECT_EQ(got, want);
        }
    });
}

TEST(MuxedChannelFilter, ChosenChannelsLeaveAsPoints) {
    PluginBench b(QStringLiteral("Muxed Channel Filter"), {"NumChannels"}, {"4"});
    auto* f = as<MuxedChannelFilter>(b);
    // One entry stands before the channels, so entry n selects channel n - 1: 2 is channel 1, 4 is
    // channel 3, and 0 switches the selector off.
    EXPECT_EQ(f->selector(0)->count(), 5);
    EXPECT_EQ(f->selector(0)->itemText(4), QStringLiteral("Channel 3"));
    f->selector(0)->setCurrentIndex(2);
    f->selector(1)->setCurrentIndex(4);
    f->selector(2)->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which QComboBox keeps for choices made by the
    // user. This one signal makes the filter take over all three selectors, giving mask 3 for the
    // first two.
    emit f->selector(2)->activated(0);
    EXPECT_EQ(f->getMask(), 3);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataEncoding 769"));
    b.rec->wordsPerPoint = 2;
    b.feed({10, 11, 12, 13, 14, 15, 16, 17}, 0);
    // Eight words are two rounds of four channels, and each round leaves as a block of one point.
    EXPECT_EQ(b.blocks(), (QStringList{"1@0", "1@1"}));
    EXPECT_EQ(out(b, 0), (std::vector<int>{11, 13}));
    EXPECT_EQ(out(b, 1), (std::vector<int>{15, 17}));
    f->setOption(QStringLiteral("indexbased"), QStringLiteral("2"));
    b.clearOutput();
    b.feed({10, 11, 12, 13, 14, 15, 16, 17}, 40);
    // In this mode only the first round of the block is used, and the index counts rounds: 40 / 4
    // = 10.
    EXPECT_EQ(b.blocks(), QStringList{"1@10"});
    EXPECT_EQ(out(b, 0), (std::vector<int>{11, 13}));
    // Calls the setters one after another and then looks for the filter's own values among what it
    // announced.
    for (const SetterCase& c : allSetters()) c.call(b.plugin.get());
    for (const char* line : {"setDataOrder 0", "setDataEncoding 769", "setDataRangeX 1",
                             "setDataOffsetX 0", "setDataPhysX 1", "setDataUnitX 128"})
        EXPECT_TRUE(b.log.contains(QStringLiteral("out: ") + line)) << line;
}

TEST(MuxedChannelFilter, FewerChannelsDropASelectorAndNamesReachEveryList) {
    PluginBench b(QStringLiteral("Muxed Channel Filter"), {"ChName_0", "numchannels"},
                  {"Height", "2"});
    auto* f = as<MuxedChannelFilter>(b);
    EXPECT_EQ(f->getMask(), 3);
    // With two channels the third selector has nothing to choose, and QComboBox reports that as
    // -1.
    EXPECT_EQ(f->selector(2)->currentIndex(), -1);
    EXPECT_EQ(f->selector(0)->currentText(), QStringLiteral("Height"));
    EXPECT_EQ(f->selector(1)->currentText(), QStringLiteral("Channel 1"));
    EXPECT_EQ(f->selector(0)->count(), 3);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("muxed-channel-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

TEST(IndexRecoveryFilter, ItsOwnCountIsTheIndexAndRestartsAfterAPause) {
    PluginBench b(QStringLiteral("Index Recovery Filter"));
    auto* f = as<IndexRecoveryFilter>(b);
    b->setDataOrder(GPlugin::Linear);
    b->setDataRangeX(5);
    // The incoming range 5 is replaced by the filter's own 1000.
    EXPECT_EQ(b.log, (QStringList{"out: setDataOrder 2", "out: setDataRangeX 1000"}));
    // The index 77 is ignored; the blocks leave at the number of words counted so far.
    for (int k = 0; k < 3; ++k) b.feed(constant(100, k), 77);
    EXPECT_EQ(b.blocks(), (QStringList{"100@0", "100@100", "100@200"}));
    EXPECT_TRUE(f->getTimer()->isActive());
    EXPECT_TRUE(f->getTimer()->isSingleShot());
    EXPECT_EQ(f->getTimer()->interval(), 250);
    f->dataTimeout();  // what the timer does after 250 ms without data
    b.feed(constant(10, 0), 5);
    EXPECT_EQ(b.blocks().last(), QStringLiteral("10@0"));
    b.clearOutput();
    f->rangeEdit()->setValueAndCommit(400);
    // The offset is half the new range. A change of range also restarts the count, which stood at
    // 10.
    EXPECT_EQ(b.log, (QStringList{"out: setDataRangeX 400", "out: setDataOffsetX 200",
                                  "out: setDataPhysX 400"}));
    EXPECT_EQ(f->getCount(), 0);
}

// The real timer: blocks that keep coming hold the count; a pause of the time-out
// resets it.
TEST(IndexRecoveryFilter, TheCountRestartsOnlyAfterAPauseOfTheTimeout) {
    PluginBench b(QStringLiteral("Index Recovery Filter"));
    auto* f = as<IndexRecoveryFilter>(b);
    constexpr int TIMEOUT = 100;
    f->timeoutEdit()->setValueAndCommit(TIMEOUT);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    int fed = 0;
    // Runs for three time-outs, so a timer that the data did not restart would fire within the
    // loop.
    while (clock.elapsed() < 3 * TIMEOUT) {
        b.feed(constant(10, 0), 0);
        fed += 10;
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        // The condition is never true, so this waits out its 2 ms and gives the timer a chance to
        // fire.
        guitest::waitUntil([] { return false; }, 2);
    }
    // On a machine too busy to feed within the time-out, a reset on the way is right.
    if (longestGap < TIMEOUT / 2) {
        EXPECT_EQ(f->getCount(), fed);
    }
    EXPECT_TRUE(guitest::waitUntil([&] { return f->getCount() == 0; }));
    EXPECT_GE(clock.elapsed() - last, TIMEOUT - 10);  // a coarse timer may be 5 % early
    b.feed(constant(10, 0), 0);
    EXPECT_EQ(b.blocks().last(), QStringLiteral("10@0"));
}

}  // namespace
