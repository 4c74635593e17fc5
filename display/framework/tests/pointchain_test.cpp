// Chains of plug-ins made by type name, from every type that writes multi-word
// points (the channel included) into every type that reads them. Between
// plug-ins count and index of an Int32xn block are points, of every other
// encoding words. A guard between writer and reader hands each block on in
// memory that ends where the block ends, so a reader that reads a word too
// many faults; the reader must show or pass on every point of every channel
// at its index.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/testkit/guardedpage.h"
#include "base/testkit/wait.h"
#include "display/analysis/zephfilter.h"
#include "display/filters/streamadapters.h"
#include "display/framework/channel.h"
#include "display/framework/tests/pluginbench.h"
#include "display/framework/viewpage.h"
#include "display/recording/discwriter.h"
#include "display/views/debugviewplugin.h"
#include "display/views/lineview.h"
#include "display/views/lineviewplugin.h"
#include "display/views/txtplotplugin.h"
#include "display/views/xyplot.h"
#include "display/views/xyplotplugin.h"
#include "util/datagroup.h"
#include "util/qthelpers.h"

namespace {

// The points of a stream: index to the words of the point. Int32xn points
// are indexed as such; a 48-bit pair by the index of its first word over 2;
// every other word is a point of its own.
using Points = std::map<long long, std::vector<int>>;

int unitWords(int encoding) {
    if ((encoding & ~0xFF00) == GPlugin::Int48Raxi) return 2;
    return GPlugin::pointWords(encoding);
}
bool countsPoints(int encoding) {
    return (encoding & 0xFF) == GPlugin::Int32xn && encoding >= 0 && encoding < 0x10000;
}

void addBlock(Points* to, int encoding, const int* words, int count, int index) {
    const int k = unitWords(encoding);
    const long long n = countsPoints(encoding) ? count : count / k;
    const long long first = countsPoints(encoding) ? index : index / k;
    for (long long p = 0; p < n; ++p)
        (*to)[first + p] = std::vector<int>(words + p * k, words + (p + 1) * k);
}

long long value48(const int* w) {
    long long v = (static_cast<long long>(w[0]) & 0xFFFFFF) |
                  ((static_cast<long long>(w[1]) & 0xFFFFFF) << 24);
    return v >= (1LL << 47) ? v - (1LL << 48) : v;
}

// Hands every block on from a guarded page and keeps what the writer passed.
// The reader gets the writer's encoding and one line of its own, on which a
// point's x is its index: the chains differ in units, not in geometry.
class Guard : public GPlugin {
public:
    explicit Guard(const PluginDescriptor* type = nullptr)
        : GPlugin(nullptr, QStringLiteral("guard"), type) {}
    static constexpr int LINE = 4097;

    void announce() {
        GPlugin::setDataOrder(GPlugin::ForFor);
        GPlugin::setDataRangeX(LINE);
        GPlugin::setDataPhysX(LINE - 1);
        GPlugin::setDataOffsetX((LINE - 1) / 2);
        GPlugin::setDataEncoding(GPlugin::DataEncoding(encoding));
    }
    void setDataEncoding(GPlugin::DataEncoding e) override {
        encoding = e;
        GPlugin::setDataEncoding(e);
    }
    void setDataOrder(GPlugin::DataOrder) override {}
    void setDataRangeX(int) override {}
    void setDataRangeY(int) override {}
    void setDataPhysX(int) override {}
    void setDataOffsetX(int) override {}
    void setDataUnitX(int) override {}
    void setDataUnitVal(int) override {}
    void setDataPhysVal(int) override {}
    void setDataOffsetVal(int) override {}
    void setDataTrigger(GPlugin::DataTrigger) override {}
    // An init starts a reader afresh: it gets the line again.
    void init() override {
        shown.clear();
        GPlugin::init();
        announce();
    }
    void setData(const int* data, int count, int index) override {
        const long long k = countsPoints(encoding) ? GPlugin::pointWords(encoding) : 1;
        const long long words = count > 0 ? count * k : 0;
        ASSERT_LE(words, 1024) << "a block larger than the guarded page";
        addBlock(&passed, encoding, data, count, index);
        addBlock(&shown, encoding, data, count, index);
        int* at = page.end() - words;
        if (words) std::memcpy(at, data, size_t(words) * 4);
        ++blocks;
        GPlugin::setData(at, count, index);
    }

    int encoding = 0;
    int blocks = 0;
    Points passed;
    Points shown;  // since the last init, which empties a display
    testkit::GuardedPage page;
};

GPlugin* makeGuard(QWidget*, QString);
const GPlugin::PluginDescriptor guardType(QStringLiteral("Point Guard Test Type"), QString(), 0x20,
                                          makeGuard);
GPlugin* makeGuard(QWidget*, QString) {
    return new Guard(&guardType);
}

// Three channels of a point p as the writers below make them: small numbers,
// each channel its own sign and size, so a shifted point is seen.
int word(long long p, int c) {
    return int(c == 0 ? p : c == 1 ? -1000 - p : 2000 + 3 * p);
}
std::vector<int> points(int n, int channels, int first = 0) {
    std::vector<int> w;
    for (int p = first; p < first + n; ++p)
        for (int c = 0; c < channels; ++c) w.push_back(word(p, c));
    return w;
}
// 48-bit pairs: low word with bit 31 clear, high word with bit 31 set.
std::vector<int> pairs48(int n, int first = 0) {
    std::vector<int> w;
    for (long long p = first; p < first + n; ++p) {
        const long long v = (p - 40) * 3000001;
        w.push_back(int(v & 0xFFFFFF));
        w.push_back(int(((v >> 24) & 0xFFFFFF) | 0x80000000u));
    }
    return w;
}

// What a writer row needs: the chain's head is made and fed by run, which
// hands the writer's successor slot to the guard through attach.
struct Rig {
    QWidget page;
    Guard* guard = nullptr;
    std::function<void()> cleanup;
    QMap<int, DataGroup> groups;
};

struct Writer {
    const char* what;
    int encoding;  // of what the reader gets
    bool stream;   // Int48 pairs or time tags, not Int32xn points
    // Builds the writer, puts the guard behind it (through link) and feeds it.
    std::function<void(Rig&, const std::function<void(GPlugin*)>& link)> run;
    Points expected;
};

// A channel of group g whose page's plug-in, handed to link, is a guard; the
// rig deletes both. Returns the channel; *head is the page's plug-in.
Channel* channelRig(Rig& rig, const DataGroup& g, const std::function<void(GPlugin*)>& link,
                    GPlugin** head = nullptr) {
    rig.groups[0] = g;
    auto* channel = new Channel(1, nullptr, rig.groups);
    auto* page = new ViewPage(nullptr, QStringLiteral("P"), rig.groups, false);
    GPlugin* guard =
        page->addPlugin(QStringLiteral("Point Guard Test Type"), QStringLiteral("g"), {}, {});
    link(guard);
    if (head) *head = guard;
    rig.cleanup = [channel, page] {
        delete channel;
        delete page;
    };
    channel->setDataGroup(0);
    channel->addPage(page);
    return channel;
}

Points expect(int encoding, const std::vector<int>& words, int count, int index) {
    Points p;
    addBlock(&p, encoding, words.data(), count, index);
    return p;
}

// The writers. Every row states the points its reader must get.
std::vector<Writer> writers() {
    std::vector<Writer> rows;
    // A channel whose server blocks of 101 words split two- and three-word points.
    for (int mask : {0x3, 0x7}) {
        const int enc = 1 | mask << 8, k = GPlugin::pointWords(enc);
        const int n = 303 / k;
        rows.push_back({mask == 3 ? "channel, 0x301 in blocks of 101 words"
                                  : "channel, 0x701 in blocks of 101 words",
                        enc, false,
                        [enc](Rig& rig, const std::function<void(GPlugin*)>& link) {
                            DataGroup g;
                            g.storeFrame = false;
                            g.trigger = 1;
                            Channel* channel = channelRig(rig, g, link);
                            channel->sendMetadata(0x2010, enc);
                            rig.guard->announce();
                            const std::vector<int> w = points(303 / GPlugin::pointWords(enc) + 1,
                                                              GPlugin::pointWords(enc));
                            for (int at = 0; at < 303; at += 101)
                                channel->sendData(w.data() + at, 101, at);
                        },
                        expect(enc, points(n, k), n, 0)});
    }
    // A stored frame of 100 three-channel points, filled over its end, and its replay.
    rows.push_back({"channel, 0x701 frame of 100 points and its replay", 0x701, false,
                    [](Rig& rig, const std::function<void(GPlugin*)>& link) {
                        DataGroup g;
                        g.storeFrame = true;
                        g.trigger = 1;
                        GPlugin* guard = nullptr;
                        Channel* channel = channelRig(rig, g, link, &guard);
                        channel->sendMetadata(0x2001, GPlugin::Cyclic);
                        channel->sendMetadata(0x2002, 100);
                        channel->sendMetadata(0x2010, 0x701);
                        rig.guard->announce();
                        const std::vector<int> w = points(134, 3);
                        for (int at = 0; at < 400; at += 200)
                            channel->sendData(w.data() + at, 200, at);
                        const int before = rig.guard->blocks;
                        channel->replayFrame(guard);
                        ASSERT_TRUE(testkit::waitUntil([&] {
                            QCoreApplication::processEvents();
                            return rig.guard->blocks > before;
                        }));
                        // The replay is the frame's 33 points from 100 on.
                        EXPECT_EQ(rig.guard->blocks, before + 1);
                    },
                    expect(0x701, points(133, 3), 133, 0)});
    // 48-bit pairs and time tags as the channel hands them on: words.
    rows.push_back({"channel, Int48Raxi pairs", GPlugin::Int48Raxi, true,
                    [](Rig& rig, const std::function<void(GPlugin*)>& link) {
                        DataGroup g;
                        Channel* channel = channelRig(rig, g, link);
                        channel->sendMetadata(0x2010, GPlugin::Int48Raxi);
                        rig.guard->announce();
                        const std::vector<int> w = pairs48(150);
                        channel->sendData(w.data(), 200, 0);
                        channel->sendData(w.data() + 200, 100, 200);
                    },
                    expect(GPlugin::Int48Raxi, pairs48(150), 300, 0)});
    for (int tags : {5, 7, 9, 10}) {
        rows.push_back({tags == 5   ? "channel, time tags 5"
                        : tags == 7 ? "channel, time tags 7"
                        : tags == 9 ? "channel, time tags 9"
                                    : "channel, time tags 10",
                        tags, true,
                        [tags](Rig& rig, const std::function<void(GPlugin*)>& link) {
                            DataGroup g;
                            Channel* channel = channelRig(rig, g, link);
                            channel->sendMetadata(0x2010, tags);
                            rig.guard->announce();
                            const std::vector<int> w = points(101, 1);
                            channel->sendData(w.data(), 101, 0);
                        },
                        expect(tags, points(101, 1), 101, 0)});
    }
    // A writer made by type name whose output goes to the guard.
    auto byName = [](const char* type, QStringList keys, QStringList values,
                     std::function<void(GPlugin*)> feed) {
        return [=](Rig& rig, const std::function<void(GPlugin*)>& link) {
            GPlugin* w = GPlugin::createPlugin(QString::fromLatin1(type), &rig.page,
                                               QStringLiteral("writer"));
            ASSERT_NE(w, nullptr) << type;
            for (int i = 0; i < keys.size(); ++i) w->setOption(keys[i], values.value(i));
            link(w->setSuccessor(new Guard));
            rig.cleanup = [w] { delete w; };
            feed(w);
        };
    };
    // Selectors on channels 1 and 3 of four: a point a block.
    rows.push_back({"Muxed Channel Filter", 0x301, false,
                    byName("Muxed Channel Filter", {"NumChannels"}, {"4"},
                           [](GPlugin* w) {
                               auto* f = static_cast<MuxedChannelFilter*>(w);
                               f->selector(0)->setCurrentIndex(2);
                               f->selector(1)->setCurrentIndex(4);
                               f->selector(2)->setCurrentIndex(0);
                               emit f->selector(2)->activated(0);
                               static_cast<Guard*>(w->getSuccessor())->announce();
                               std::vector<int> in;
                               for (int p = 0; p < 60; ++p)
                                   in.insert(in.end(), {7, word(p, 0), 7, word(p, 1)});
                               w->setData(in.data(), int(in.size()), 0);
                           }),
                    expect(0x301, points(60, 2), 60, 0)});
    // Word pairs of encoding 8 become three-channel points.
    rows.push_back({"ThreeInOne Filter", 0x701, false,
                    byName("ThreeInOne Filter", {}, {},
                           [](GPlugin* w) {
                               w->setDataEncoding(GPlugin::DataEncoding(8));
                               static_cast<Guard*>(w->getSuccessor())->announce();
                               // Channel values 16, 16 and 24 bits: lo = c0 | c1 << 16 (low
                               // 12 bits), hi = bit 31 | c1 >> 12 | c2 << 4.
                               std::vector<int> in;
                               for (int p = 0; p < 200; ++p) {
                                   const unsigned c0 = unsigned(word(p, 0)) & 0xFFFF;
                                   const unsigned c1 = unsigned(word(p, 1)) & 0xFFFF;
                                   const unsigned c2 = unsigned(word(p, 2)) & 0xFFFFFF;
                                   in.push_back(int((c0 | (c1 & 0xFFF) << 16) & 0x7FFFFFFF));
                                   in.push_back(int(0x80000000u | c1 >> 12 | c2 << 4));
                               }
                               w->setData(in.data(), 201, 0);  // a pair split by the block
                               w->setData(in.data() + 201, 199, 201);
                           }),
                    expect(0x701, points(200, 3), 200, 0)});
    // Before any Z range the FLIM 2D filter hands every sample on as a
    // measured value without a fit.
    {
        std::vector<int> out;
        for (int p = 0; p < 300; ++p) out.insert(out.end(), {word(p, 2), 0});
        rows.push_back({"Flim 2D Filter before a Z range", 0x301, false,
                        byName("Flim 2D Filter", {}, {},
                               [](GPlugin* w) {
                                   w->setDataEncoding(GPlugin::Int32);
                                   static_cast<Guard*>(w->getSuccessor())->announce();
                                   const std::vector<int> in = points(300, 3);
                                   std::vector<int> third;
                                   for (int p = 0; p < 300; ++p) third.push_back(in[3 * p + 2]);
                                   w->setData(third.data(), 300, 0);
                               }),
                        expect(0x301, out, 300, 0)});
    }
    // A Zeph record is one point of three channels.
    rows.push_back({"Zeph Filter records", 0x701, false,
                    byName("Zeph Filter", {}, {},
                           [](GPlugin* w) {
                               auto* z = static_cast<ZephFilter*>(w);
                               static_cast<Guard*>(w->getSuccessor())->announce();
                               z->sendRecord(2000, 3000);
                               z->sendRecord(4000, 6000);
                           }),
                    Points{{0, {25, 20, 30}}, {1, {50, 40, 60}}}});
    // The derivative of each channel on its own.
    {
        std::vector<int> d;
        for (int p = 0; p < 200; ++p)
            for (int c = 0; c < 2; ++c)
                d.push_back(p == 0 ? word(0, c) : word(p, c) - word(p - 1, c));
        rows.push_back({"Derivative Filter behind two channels", 0x301, false,
                        byName("Derivative Filter", {}, {},
                               [](GPlugin* w) {
                                   w->setDataEncoding(GPlugin::DataEncoding(0x301));
                                   static_cast<Guard*>(w->getSuccessor())->announce();
                                   const std::vector<int> in = points(200, 2);
                                   w->setData(in.data(), 150, 0);
                                   w->setData(in.data() + 300, 50, 150);
                               }),
                        expect(0x301, d, 200, 0)});
    }
    // The oscilloscope filter scales every word of a three-channel point as
    // it scales the same words of a one-word stream.
    {
        const std::vector<int> in = points(300, 3);
        QWidget page;
        std::unique_ptr<GPlugin> alone(GPlugin::createPlugin(
            QStringLiteral("Oscilloscope Data Filter"), &page, QStringLiteral("alone")));
        auto* words = static_cast<Recorder*>(alone->setSuccessor(new Recorder));
        alone->setDataEncoding(GPlugin::Int32);
        alone->setDataPhysVal(1000);  // a gain: the output holds the values
        alone->setData(in.data(), 600, 0);
        alone->setData(in.data() + 600, 300, 600);
        std::vector<int> out;
        for (const Recorder::Block& b : words->blocks)
            out.insert(out.end(), b.words.begin(), b.words.end());
        EXPECT_NE(out[4], 0);
        rows.push_back({"Oscilloscope Data Filter behind three channels", 0x701, false,
                        byName("Oscilloscope Data Filter", {}, {},
                               [in](GPlugin* w) {
                                   w->setDataEncoding(GPlugin::DataEncoding(0x701));
                                   w->setDataPhysVal(1000);
                                   static_cast<Guard*>(w->getSuccessor())->announce();
                                   w->setData(in.data(), 200, 0);
                                   w->setData(in.data() + 600, 100, 200);
                               }),
                        expect(0x701, out, 300, 0)});
    }
    // Two streams merged point by point.
    rows.push_back({"Union, multiline", 0x301, false,
                    [](Rig& rig, const std::function<void(GPlugin*)>& link) {
                        GPlugin* u = GPlugin::createPlugin(QStringLiteral("Union"), &rig.page,
                                                           QStringLiteral("u"));
                        GPlugin* f = GPlugin::createPlugin(QStringLiteral("Fork"), &rig.page,
                                                           QStringLiteral("f"));
                        ASSERT_TRUE(u && f);
                        u->setOption(QStringLiteral("mode"), QStringLiteral("multiline"));
                        f->setOption(QStringLiteral("Target"), QStringLiteral("u"));
                        link(u->setSuccessor(new Guard));
                        auto host = std::make_shared<FakeHost>();
                        host->attach(u);
                        host->attach(f);
                        rig.cleanup = [u, f, host] {
                            delete f;
                            delete u;
                        };
                        host->searchAll();
                        for (GPlugin* g : {u, f}) {
                            g->setDataOrder(GPlugin::Cyclic);
                            g->setDataRangeX(1000);
                            g->setDataEncoding(GPlugin::Int32);
                        }
                        rig.guard->announce();
                        const std::vector<int> w = points(400, 2);
                        std::vector<int> a, b;
                        for (int p = 0; p < 400; ++p) {
                            a.push_back(w[2 * p]);
                            b.push_back(w[2 * p + 1]);
                        }
                        u->setData(a.data(), 400, 0);
                        f->setData(b.data(), 400, 0);
                    },
                    expect(0x301, points(400, 2), 400, 0)});
    // The disc writer's replay of recorded three-channel points.
    rows.push_back({"Disc Writer replay", 0x701, false,
                    [](Rig& rig, const std::function<void(GPlugin*)>& link) {
                        auto dir = std::make_shared<QTemporaryDir>();
                        ASSERT_TRUE(dir->isValid());
                        const QString file = dir->filePath(QStringLiteral("points.txt"));
                        {
                            PluginBench rec(QStringLiteral("Disc Writer"), {}, {},
                                            QStringLiteral("rec"));
                            auto* w = static_cast<DiscWriterPlugin*>(rec.plugin.get());
                            w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
                            w->openOutFile(file);
                            rec->setDataEncoding(GPlugin::DataEncoding(0x701));
                            w->startWrite(true);
                            const std::vector<int> in = points(300, 3);
                            rec->setData(in.data(), 200, 0);
                            rec->setData(in.data() + 600, 100, 200);
                            w->startWrite(false);
                        }
                        auto* w = static_cast<DiscWriterPlugin*>(GPlugin::createPlugin(
                            QStringLiteral("Disc Writer"), &rig.page, QStringLiteral("play")));
                        ASSERT_NE(w, nullptr);
                        w->setOption(QStringLiteral("displayread"), QStringLiteral("1"));
                        link(w->setSuccessor(new Guard));
                        rig.cleanup = [w, dir] { delete w; };
                        rig.guard->announce();
                        w->openInFile(file);
                        w->startRead(true);
                        ASSERT_TRUE(testkit::waitUntil([&] {
                            w->doRead();
                            return !w->isReading();
                        }));
                    },
                    expect(0x701, points(300, 3), 300, 0)});
    return rows;
}

// What a reader hands on: the blocks it got, new values of every point, or
// nothing of its own input.
enum Out { Same, EveryPoint, Nothing };

// A reader: its type name, whether it reads 48-bit pairs and time tags as
// well, what it hands on and what it must show.
struct Reader {
    const char* type;
    bool streams;
    Out out;
    std::function<void(GPlugin*, const Writer&, const Points&)> check;
};

// The curves of a line display 2, one per channel, as x to y.
void checkCurves(GPlugin* g, const Writer& w, const Points& want) {
    auto* p = static_cast<LineViewPlugin*>(g);
    const int k = countsPoints(w.encoding) ? GPlugin::pointWords(w.encoding) : 1;
    std::vector<std::map<long long, double>> seen(static_cast<size_t>(k),
                                                  std::map<long long, double>());
    for (const auto& slot : p->getCurveSlots()) {
        ASSERT_EQ(slot.size(), k);
        for (int c = 0; c < k; ++c)
            for (const QPointF& q : slot[c]->points) seen[size_t(c)][std::llround(q.x())] = q.y();
    }
    for (int c = 0; c < k; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(seen[size_t(c)].size(), want.size());
        for (const auto& [index, words] : want) {
            const double y = w.encoding == GPlugin::Int48Raxi ? double(value48(words.data()))
                                                              : double(words[size_t(c)]);
            ASSERT_EQ(seen[size_t(c)][index % Guard::LINE], y) << "point " << index;
        }
    }
}

// The curves of a line display, as the widget holds them.
void checkPlot(GPlugin* g, const Writer& w, const Points& want) {
    XyPlot* plot = static_cast<XyPlotPlugin*>(g)->getPlot();
    const int k = GPlugin::pointWords(w.encoding);
    ASSERT_EQ(plot->getLastCurve(), k - 1);
    std::map<long long, std::vector<int>> seen;
    for (int p = 0; p < plot->getFillCount(); ++p)
        for (int c = 0; c < k; ++c) seen[plot->xPosition(p)].push_back(plot->rawValue(c, p));
    ASSERT_EQ(seen.size(), want.size());
    for (const auto& [index, words] : want) ASSERT_EQ(seen[index], words) << "point " << index;
}

std::vector<Reader> readers() {
    const auto plain = [](GPlugin*, const Writer&, const Points&) {};
    return {
        {"Line Display", false, Same, checkPlot},
        {"Double Line Display", false, Same, checkPlot},
        {"Line Display 2", true, Same, checkCurves},
        {"Double Line Display 2", true, Same, checkCurves},
        {"Parametric Display", true, Same, checkCurves},
        {"Polar Display", true, Same, checkCurves},
        // The last word of the block: the last point's last channel.
        {"Text Display", true, Same,
         [](GPlugin* g, const Writer& w, const Points& want) {
             const std::vector<int>& last = want.rbegin()->second;
             const double v =
                 w.encoding == GPlugin::Int48Raxi ? double(value48(last.data())) : last.back();
             EXPECT_EQ(static_cast<TxtPlotPlugin*>(g)->getValue(), v);
         }},
        // The highest index in points and the data rate in words.
        {"Metadata Debugger", true, Same,
         [](GPlugin* g, const Writer& w, const Points& want) {
             auto* d = static_cast<DebugViewPlugin*>(g);
             d->refresh(1000);
             EXPECT_EQ(
                 d->fieldText(DebugViewPlugin::MaxIndex).remove(QLatin1Char('.')).toLongLong(),
                 countsPoints(w.encoding)
                     ? want.rbegin()->first
                     : want.rbegin()->first * unitWords(w.encoding) + unitWords(w.encoding) - 1);
         }},
        {"Statistics Plugin", true, Same, plain},
        {"ZEPH Calibration", true, Same, plain},
        {"Disc Writer", true, Same, plain},
        {"Sync Writer", true, Same, plain},
        {"Derivative Filter", true, EveryPoint, plain},
        {"Oscilloscope Data Filter", true, EveryPoint, plain},
        // Reads a record of two channels from each point it is given.
        {"Zeph Filter", false, Nothing, plain},
    };
}

std::vector<long long> indexes(const Points& p) {
    std::vector<long long> out;
    for (const auto& e : p) out.push_back(e.first);
    return out;
}

TEST(PointChains, EveryWriterIntoEveryReaderKeepsEveryPointAtItsPlace) {
    QthResponderScope answer{[](QthModalRequest& r) {
        if (r.kind == QthModalRequest::MessageBox) r.clickButton(QMessageBox::Ok);
    }};
    for (const Writer& w : writers()) {
        for (const Reader& r : readers()) {
            if (w.stream && !r.streams) continue;
            SCOPED_TRACE(std::string(w.what) + " into " + r.type);
            Rig rig;
            GPlugin* reader = nullptr;
            Recorder* after = nullptr;
            QStringList log;
            w.run(rig, [&](GPlugin* guard) {
                rig.guard = static_cast<Guard*>(guard);
                reader = GPlugin::createPlugin(QString::fromLatin1(r.type), &rig.page,
                                               QStringLiteral("reader"));
                ASSERT_NE(reader, nullptr);
                guard->setSuccessor(reader);
                after = static_cast<Recorder*>(reader->setSuccessor(new Recorder(&log)));
                after->wordsPerPoint =
                    countsPoints(w.encoding) ? GPlugin::pointWords(w.encoding) : 1;
            });
            if (rig.guard) {
                // The writer handed on every point at its index.
                EXPECT_EQ(rig.guard->passed, w.expected);
                if (reader) r.check(reader, w, rig.guard->shown);
                if (after) {
                    Points got;
                    for (const Recorder::Block& b : after->blocks)
                        addBlock(&got, w.encoding, b.words.data(), b.count, b.index);
                    if (r.out == Same) {
                        EXPECT_EQ(got, rig.guard->passed);
                    } else if (r.out == EveryPoint) {  // new values, every point at its index
                        EXPECT_EQ(indexes(got), indexes(rig.guard->passed));
                    }
                }
            }
            if (rig.cleanup) rig.cleanup();
            QCoreApplication::processEvents();
        }
    }
}

}  // namespace
