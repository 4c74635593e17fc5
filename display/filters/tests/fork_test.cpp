// Fork and Union: pairing through the partner search, the metadata merge and
// the data merges.
#include "display/filters/fork.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <memory>
#include <numeric>
#include <random>

#include "display/filters/tests/simdlevels.h"
#include "display/framework/tests/pluginbench.h"

namespace {

UnionPlugin* uni(PluginBench& b) {
    return static_cast<UnionPlugin*>(b.plugin.get());
}
ForkPlugin* fork(PluginBench& b) {
    return static_cast<ForkPlugin*>(b.plugin.get());
}

std::vector<int> iota(int n, int from = 0) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// A Union named "u" and Forks feeding it, all served by one relay.
struct Pairing {
    explicit Pairing(QStringList unionKeys = {}, QStringList unionValues = {})
        : u(QStringLiteral("Union"), unionKeys, unionValues, QStringLiteral("u")) {
        relay.attach(u.plugin.get());
    }
    PluginBench& addFork(const QString& index = QString()) {
        QStringList keys{"Target"}, values{"u"};
        if (!index.isNull()) {
            keys << "index";
            values << index;
        }
        forks.push_back(std::make_unique<PluginBench>(QStringLiteral("Fork"), keys, values));
        relay.attach(forks.back()->plugin.get());
        return *forks.back();
    }
    // Plain Int32 words on a cyclic line of 100.
    static void meta(GPlugin* p, GPlugin::DataOrder order = GPlugin::Cyclic) {
        p->setDataOrder(order);
        p->setDataRangeX(100);
        p->setDataUnitVal(0x280);
        p->setDataPhysVal(1000);
        p->setDataEncoding(GPlugin::Int32);
    }
    PluginBench u;
    std::vector<std::unique_ptr<PluginBench>> forks;
    FakeHost relay;
};

TEST(ForkUnion, ForksTakeSlotsInTheOrderOfTheSearchAndOnlyFromAUnion) {
    // Without "index" a Fork takes the slot above the highest one taken, also
    // when a lower one is free, and none above 7; a taken slot refuses a second
    // Fork. -1: refused.
    struct Case {
        const char* what;
        std::vector<const char*> indexes;  // nullptr: no "index" option
        std::vector<int> taken;
        int highest;
    } cases[] = {
        {"in search order", {nullptr, nullptr, nullptr}, {1, 2, 3}, 3},
        {"above an asked slot", {"3", nullptr}, {4, 5}, 5},
        {"none above slot 7", {"6", nullptr, "1"}, {7, -1, 2}, 7},
        {"mixed",
         {nullptr, nullptr, nullptr, "5", "7", "0", nullptr, nullptr},
         {1, 2, 3, 6, -1, -1, 7, -1},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pairing p;
        for (const char* index : c.indexes)
            p.addFork(index ? QString::fromLatin1(index) : QString());
        p.relay.searchAll();
        int paired = 0;
        for (size_t k = 0; k < c.taken.size(); ++k) {
            SCOPED_TRACE(k);
            ForkPlugin* f = fork(*p.forks[k]);
            if (c.taken[k] < 0) {
                EXPECT_EQ(f->getPartner(), nullptr);
            } else {
                EXPECT_EQ(f->getPartner(), uni(p.u));
                EXPECT_EQ(f->getChannel(), c.taken[k]);
                ++paired;
            }
        }
        EXPECT_EQ(uni(p.u)->getHighest(), c.highest);
        EXPECT_EQ(p.relay.replayRequests, paired);
    }
    // A plug-in of another type under the target's name is no Union.
    PluginBench other(QStringLiteral("Fork"), {"target"}, {"u"});
    Recorder impostor(nullptr, QStringLiteral("u"));
    fork(other)->checkForPartner(QStringLiteral("u"), &impostor);
    EXPECT_EQ(fork(other)->getPartner(), nullptr);
}

TEST(ForkUnion, ADestroyedForkLeavesItsSlotAndADestroyedUnionItsForks) {
    Pairing p({"mode"}, {"Multiline"});
    p.addFork();
    p.relay.searchAll();
    Pairing::meta(p.u.plugin.get());
    Pairing::meta(p.forks[0]->plugin.get());
    EXPECT_EQ(uni(p.u)->activeChannels(), (std::vector<int>{0, 1}));
    p.forks[0]->feed(iota(10), 0);
    p.forks.clear();  // the whole chain goes
    EXPECT_EQ(uni(p.u)->buffer(1), nullptr);
    p.u->setDataPhysVal(1000);
    EXPECT_EQ(uni(p.u)->activeChannels(), std::vector<int>{0});
    p.u.feed(iota(10), 0);  // clean under the address sanitizer
    ASSERT_FALSE(p.u.blocks().isEmpty());
    EXPECT_EQ(p.u.blocks().last(), QStringLiteral("10@0"));

    auto u = std::make_unique<PluginBench>(QStringLiteral("Union"), QStringList{}, QStringList{},
                                           QStringLiteral("v"));
    PluginBench f(QStringLiteral("Fork"), {"target"}, {"v"});
    fork(f)->checkForPartner(QStringLiteral("v"), u->plugin.get());
    ASSERT_NE(fork(f)->getPartner(), nullptr);
    u.reset();
    EXPECT_EQ(fork(f)->getPartner(), nullptr);
    f->setDataRangeX(5);
    f.feed({1, 2}, 0);
    EXPECT_EQ(f.blocks(), QStringList{"2@0"});
}

TEST(ForkUnion, MultilineInterleavesTheActiveChannelsByIndex) {
    Pairing p({"MODE"}, {"multiline"});
    p.addFork();
    p.addFork();
    p.relay.searchAll();
    Pairing::meta(p.u.plugin.get());
    Pairing::meta(p.forks[1]->plugin.get());  // slot 2; slot 1 has no data
    EXPECT_EQ(uni(p.u)->activeChannels(), (std::vector<int>{0, 2}));
    EXPECT_EQ(p.u.log.filter(QStringLiteral("setDataEncoding")).last(),
              QStringLiteral("out: setDataEncoding %1").arg(0x501));
    p.u.rec->wordsPerPoint = 2;
    p.u.clearOutput();
    p.u.feed(iota(10), 0);
    EXPECT_TRUE(p.u.blocks().isEmpty());
    p.forks[1]->feed(iota(10, 100), 0);
    ASSERT_EQ(p.u.blocks(), QStringList{"10@0"});
    const std::vector<int>& w = p.u.rec->blocks[0].words;
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 100);
    EXPECT_EQ(w[19], 109);
    // Long runs leave in pieces of at most 1019 samples.
    p.u.clearOutput();
    p.u.feed(iota(3000), 10);
    p.forks[1]->feed(iota(3000), 10);
    EXPECT_EQ(p.u.blocks(), (QStringList{"1019@10", "1019@1029", "962@2048"}));
}

TEST(ForkUnion, ParametricByIndexPairsChannelsZeroAndOneOnce) {
    Pairing p;
    p.addFork();
    p.addFork();
    p.relay.searchAll();
    for (GPlugin* g : {p.u.plugin.get(), p.forks[0]->plugin.get(), p.forks[1]->plugin.get()})
        Pairing::meta(g);
    // The X axis comes from slot 1, the values from slot 0.
    EXPECT_TRUE(p.u.log.contains(QStringLiteral("out: setDataRangeX 1000000000")));
    EXPECT_TRUE(p.u.log.contains(QStringLiteral("out: setDataOrder 0")));
    p.u.clearOutput();
    p.u.feed(iota(100), 0);
    EXPECT_TRUE(p.u.blocks().isEmpty());
    p.forks[0]->feed(iota(100, 500), 0);
    ASSERT_EQ(p.u.rec->blocks.size(), 100u);
    EXPECT_EQ(p.u.blocks()[7], QStringLiteral("1@507"));
    EXPECT_EQ(p.u.rec->blocks[7].words, std::vector<int>{7});
    p.forks[1]->feed(iota(100), 0);
    EXPECT_EQ(p.u.rec->blocks.size(), 100u);
    // A packet that does not continue channel 0's run starts it again.
    p.u.clearOutput();
    p.u.feed(iota(50), 101);
    p.forks[0]->feed(iota(100, 600), 100);
    EXPECT_EQ(p.u.rec->blocks.size(), 50u);
}

TEST(ForkUnion, ParametricByArrivalTakesTheOldestXWords) {
    Pairing p;
    p.addFork();
    p.relay.searchAll();
    Pairing::meta(p.u.plugin.get(), GPlugin::Linear);
    Pairing::meta(p.forks[0]->plugin.get(), GPlugin::Linear);
    p.u.clearOutput();
    p.forks[0]->feed(iota(3, 40), 77);
    p.u.feed({1, 2, 3, 4}, 0);  // four Y words, three X words: dropped
    EXPECT_TRUE(p.u.blocks().isEmpty());
    p.u.feed({5, 6}, 4);
    EXPECT_EQ(p.u.blocks(), (QStringList{"1@40", "1@41"}));
    EXPECT_EQ(p.u.rec->blocks[1].words, std::vector<int>{6});
}

TEST(ForkUnion, MetadataMergeForms) {
    {
        // Parametric without a Fork: plain form, no data.
        PluginBench u(QStringLiteral("Union"), {}, {}, QStringLiteral("u"));
        Pairing::meta(u.plugin.get(), GPlugin::Linear);
        EXPECT_FALSE(uni(u)->isValid());
        EXPECT_EQ(u.log.first(), QStringLiteral("out: setDataOrder 0"));
        u.feed({1, 2}, 0);
        EXPECT_TRUE(u.blocks().isEmpty());
    }
    {
        // XY form: a value scale of 1000 is rescaled one prefix down.
        Pairing p({"mode", "masterchannel"}, {"raxixy", "12"});
        EXPECT_EQ(uni(p.u)->getMaster(), -1);
        p.u->setDataUnitVal(0x280);
        p.u->setDataPhysVal(1000);
        p.u->setDataOffsetVal(-30);
        p.u->setDataEncoding(GPlugin::Int32);
        EXPECT_TRUE(uni(p.u)->isValid());
        for (const char* line : {"setDataOrder 0", "setDataUnitX 639", "setDataRangeX 1000000000",
                                 "setDataPhysX 999999999", "setDataOffsetX 30"})
            EXPECT_TRUE(p.u.log.contains(QStringLiteral("out: ") + line)) << line;
        // Raxi X/Y: pairs of the first half of a packet.
        p.u.clearOutput();
        p.u.feed({1, 2, 3, 4, 5, 6, 7, 8}, 0);
        EXPECT_EQ(p.u.blocks(), (QStringList{"1@1", "1@3"}));
        p.u.feed({0x00FFFFFF, 0x7F000005, 0, 0}, 8);
        EXPECT_EQ(p.u.blocks().last(), QStringLiteral("1@-1"));
        EXPECT_EQ(p.u.rec->blocks.back().words, std::vector<int>{5});
        p.u.feed({1, 2, 3}, 12);
        EXPECT_EQ(p.u.blocks().size(), 3);
    }
    {
        // Only what changed goes out again; unit 0 never.
        PluginBench u(QStringLiteral("Union"), {"mode"}, {"transparent"}, QStringLiteral("u"));
        Pairing::meta(u.plugin.get());
        u.clearOutput();
        u->setDataPhysVal(1000);
        u->setDataUnitX(0);
        EXPECT_TRUE(u.log.isEmpty());
        u->setDataRangeY(9);
        EXPECT_EQ(u.log, QStringList{"out: setDataRangeY 9"});
    }
}

TEST(ForkUnion, MultilineEncodingNamesTheActiveChannels) {
    Pairing p({"mode"}, {"multiline"});
    for (int k = 0; k < 3; ++k) p.addFork();
    p.relay.searchAll();
    Pairing::meta(p.u.plugin.get());
    Pairing::meta(p.forks[0]->plugin.get());
    Pairing::meta(p.forks[2]->plugin.get());
    EXPECT_EQ(uni(p.u)->activeChannels(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(p.u.log.filter(QStringLiteral("setDataEncoding")).last(),
              QStringLiteral("out: setDataEncoding %1").arg(0x0B01));
    p.u->setOption(QStringLiteral("masterchannel"), QStringLiteral("2"));
    p.forks[1]->plugin->setDataUnitVal(0x180);
    p.forks[1]->plugin->setDataEncoding(GPlugin::Int32);
    // Channel 2 is the reference: the others differ in their value unit.
    EXPECT_EQ(uni(p.u)->activeChannels(), std::vector<int>{2});
}

// Packets that replace a channel's run, continue it, leave part of it for
// later, or pass the capacity: each merges where both channels have words.
TEST(ForkUnion, MultilineMergesRunsThatArriveInPieces) {
    Pairing p({"mode"}, {"multiline"});
    p.addFork();
    p.addFork();
    p.relay.searchAll();
    Pairing::meta(p.u.plugin.get());
    Pairing::meta(p.forks[1]->plugin.get());
    p.u.rec->wordsPerPoint = 2;
    PluginBench& two = *p.forks[1];
    struct Step {
        bool own;  // the Union's own input, else the Fork on slot 2
        int from, count, index;
        QStringList blocks;
        int firstA, firstB, lastA, lastB;  // the first and last sample of the first block
    };
    const Step steps[] = {
        {true, 0, 20, 0, {}, 0, 0, 0, 0},
        {false, 100, 10, 0, {"10@0"}, 0, 100, 9, 109},
        // Half of it merges, half waits in the Fork's run.
        {false, 110, 20, 10, {"10@10"}, 10, 110, 19, 119},
        {false, 130, 5, 30, {}, 0, 0, 0, 0},  // continues the waiting run
        {true, 20, 15, 20, {"15@20"}, 20, 120, 34, 134},
        // After a gap, 5000 words: the newest 4096 of each channel are kept.
        {true, 0, 5000, 1000, {}, 0, 0, 0, 0},
        {false,
         10000,
         5000,
         1000,
         {"1019@1904", "1019@2923", "1019@3942", "1019@4961", "20@5980"},
         904,
         10904,
         1922,
         11922},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "packet at " << s.index);
        p.u.clearOutput();
        (s.own ? p.u : two).feed(iota(s.count, s.from), s.index);
        ASSERT_EQ(p.u.blocks(), s.blocks);
        if (s.blocks.isEmpty()) continue;
        const std::vector<int>& w = p.u.rec->blocks[0].words;
        EXPECT_EQ(w[0], s.firstA);
        EXPECT_EQ(w[1], s.firstB);
        EXPECT_EQ(w[w.size() - 2], s.lastA);
        EXPECT_EQ(w[w.size() - 1], s.lastB);
    }
    EXPECT_EQ(p.u.rec->blocks.back().words.back(), 14999);
    EXPECT_EQ(uni(p.u)->buffer(0)->length(), 0);
    EXPECT_EQ(uni(p.u)->buffer(2)->length(), 0);
}

// The by-index multi-line merge as a plain model: each channel keeps its
// latest contiguous run (the newest 4096 words). When a packet's indexes reach
// into the run that all active channels hold, that common run leaves, from the
// packet's first index on, and its words leave every active run.
struct MultilineModel {
    struct Run {
        long long first = 0;
        std::vector<int> words;
        bool active = true;
        long long end() const { return first + static_cast<long long>(words.size()); }
    };
    struct Packet {
        int count, index;
        std::vector<int> words;
    };
    explicit MultilineModel(int channels) : runs(static_cast<size_t>(channels)) {}

    std::vector<Packet> add(int channel, const std::vector<int>& w, int index) {
        const long long last = static_cast<long long>(index) + static_cast<long long>(w.size());
        Run& r = runs[static_cast<size_t>(channel)];
        if (r.words.empty() || index != r.end()) {
            r.first = index;
            r.words.clear();
        }
        r.words.insert(r.words.end(), w.begin(), w.end());
        if (r.words.size() > 4096) {
            const size_t drop = r.words.size() - 4096;
            r.words.erase(r.words.begin(), r.words.begin() + static_cast<long>(drop));
            r.first += static_cast<long long>(drop);
        }
        long long lo = index, hi = LLONG_MAX;
        for (const Run& a : runs)
            if (a.active) {
                lo = std::max(lo, a.first);
                hi = std::min(hi, a.end());
            }
        std::vector<Packet> out;
        if (lo >= hi || lo >= last) return out;
        for (long long i = lo; i < hi; i += 1019) {
            Packet p{static_cast<int>(std::min<long long>(1019, hi - i)),
                     static_cast<int>(static_cast<unsigned>(i & 0xFFFFFFFF)),
                     {}};
            for (long long j = i; j < i + p.count; ++j)
                for (const Run& a : runs)
                    if (a.active) p.words.push_back(a.words[static_cast<size_t>(j - a.first)]);
            out.push_back(std::move(p));
        }
        for (Run& a : runs)
            if (a.active) {
                a.words.erase(a.words.begin(), a.words.begin() + static_cast<long>(hi - a.first));
                a.first = hi;
            }
        return out;
    }
    std::vector<Run> runs;
};

// Packets of every kind on three to five channels in random order, while the
// Forks' channels now and then leave the active ones (their value unit
// differs) and join them again: runs that continue, restart, jump back or ahead, start
// or end next to another channel's run, overlap it only in part, pass the
// capacity or end beyond the int range, and lines that all channels send. The Union sends what the
// model sends, packet for packet, at each vector form.
TEST(ForkUnion, MultilineSendsWhatTheModelSendsForAnyArrivals) {
    for (int forks = 2; forks <= 4; ++forks) {
        atEachSimdLevel([forks] {
            SCOPED_TRACE(testing::Message() << forks + 1 << " channels");
            Pairing p({"mode"}, {"multiline"});
            for (int k = 0; k < forks; ++k) p.addFork();
            p.relay.searchAll();
            Pairing::meta(p.u.plugin.get());
            for (auto& f : p.forks) Pairing::meta(f->plugin.get());
            const int channels = forks + 1;
            MultilineModel model(channels);
            std::mt19937 rng(static_cast<unsigned>(17 + forks));
            auto pick = [&rng](int n) {
                return static_cast<int>(rng() % static_cast<unsigned>(n));
            };
            std::vector<long long> next(static_cast<size_t>(channels), 0);
            long long line = 0;
            int lineLength = 1019;
            for (int step = 0; step < 2000; ++step) {
                int c = pick(channels);
                if (pick(30) == 0) {
                    const int f = 1 + pick(forks);
                    // What the others hold may merge with the next packet of it.
                    if (pick(2) == 0) c = f;
                    MultilineModel::Run& run = model.runs[static_cast<size_t>(f)];
                    run.active = !run.active;
                    p.forks[static_cast<size_t>(f - 1)]->plugin->setDataUnitVal(run.active ? 0x280
                                                                                           : 0x281);
                }
                int active = 0;
                for (const MultilineModel::Run& run : model.runs) active += run.active ? 1 : 0;
                ASSERT_EQ(uni(p.u)->activeChannels().size(), static_cast<size_t>(active));
                p.u.rec->wordsPerPoint = active;
                const MultilineModel::Run& run = model.runs[static_cast<size_t>(pick(channels))];
                const int kind = pick(20);
                int count = kind < 2 ? 3000 + pick(2000) : kind < 7 ? 1019 : 1 + pick(1100);
                long long index = next[static_cast<size_t>(c)];
                const int how = pick(24);
                if (how < 3) {
                    index = run.end() - pick(1500);
                } else if (how < 5) {
                    index += pick(3000) - 1500;
                } else if (how < 6) {
                    index = 0;
                } else if (how < 7) {
                    index = INT_MAX - pick(2000);
                } else if (how < 9) {
                    index = run.first + pick(3) - 1;  // starts next to another run
                } else if (how < 11) {
                    index = run.end() - count + pick(3) - 1;  // ends next to it
                } else if (how < 18) {
                    // The channels send the same lines, now and then one word
                    // more or less.
                    index = line;
                    count = lineLength + (pick(4) == 0 ? pick(3) - 1 : 0);
                    if (pick(channels) == 0) {
                        line += lineLength;
                        lineLength = 1 + pick(1100);
                    }
                }
                index = std::clamp<long long>(index, 0, INT_MAX);
                std::vector<int> w(static_cast<size_t>(count));
                for (int& x : w) x = static_cast<int>(rng());
                next[static_cast<size_t>(c)] = index + count;
                SCOPED_TRACE(testing::Message() << "step " << step << ": channel " << c << ", "
                                                << count << " words at " << index);
                const std::vector<MultilineModel::Packet> want =
                    model.add(c, w, static_cast<int>(index));
                p.u.clearOutput();
                (c == 0 ? p.u : *p.forks[static_cast<size_t>(c - 1)])
                    .feed(w, static_cast<int>(index));
                const std::vector<Recorder::Block>& got = p.u.rec->blocks;
                ASSERT_EQ(got.size(), want.size());
                for (size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(got[k].count, want[k].count);
                    ASSERT_EQ(got[k].index, want[k].index);
                    ASSERT_EQ(got[k].words, want[k].words);
                }
            }
        });
    }
}

TEST(RingBuffer, KeepsTheLatestRunOfAChannel) {
    RingBuffer r;
    const std::vector<int> w = iota(5000);
    r.add(w.data(), 1019, 0);
    r.add(w.data() + 1019, 3000, 1019);
    EXPECT_EQ(r.length(), 4019);
    r.add(w.data() + 4019, 981, 4019);
    EXPECT_EQ(r.length(), 4096);
    EXPECT_EQ(r.firstIndex(), 5000 - 4096);
    int available = 0;
    EXPECT_EQ(*r.at(r.find(4999, &available)), 4999);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(r.find(5000, &available), -1);
    EXPECT_EQ(available, 1000000);
    EXPECT_EQ(r.find(900, &available), -1);
    EXPECT_EQ(available, 4);
    r.killOlder(1000);
    EXPECT_EQ(r.firstIndex(), 1000);
    EXPECT_EQ(*r.at(r.getOldest(&available)), 1000);
    // A packet above the capacity keeps its newest words; a gap starts anew.
    r.add(w.data(), 5000, 5000);
    EXPECT_EQ(r.length(), 4096);
    EXPECT_EQ(*r.at(0), 904);
    r.add(w.data(), 10, 77);
    EXPECT_EQ(r.length(), 10);
    EXPECT_EQ(r.firstIndex(), 77);
}

QStringList _debugLines;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    _debugLines << text;
}

TEST(ForkUnion, DiagnosticsReportANullPacketAndRealignmentShiftsByOneWord) {
    PluginBench u(QStringLiteral("Union"), {"debug64format", "fix64format", "mode"},
                  {"1", "1", "raxixy"}, QStringLiteral("u"));
    Pairing::meta(u.plugin.get());
    _debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    u.feed({0, 0}, 0);
    u.feed({-1, 1, -1, 1}, 2);
    qInstallMessageHandler(previous);
    ASSERT_GE(_debugLines.size(), 5);
    EXPECT_EQ(_debugLines.mid(0, 5),
              (QStringList{"----------", "NULL Packet", "Axis=0 lastIndexes=0 0 0 lastSizes=2 0 0",
                           "Trace: 0x00x0", "----------"}));
    EXPECT_TRUE(_debugLines.contains(QStringLiteral("Packet begins with MSW")));
    EXPECT_TRUE(_debugLines.contains(QStringLiteral("Trace: 0xffffffff0x10xffffffff0x1")));
    // Realigned: the saved 0 first, then all words but the last.
    EXPECT_EQ(u.blocks(), QStringList{"1@0"});
    EXPECT_EQ(u.rec->blocks[0].words, std::vector<int>{-1});
}

}  // namespace
