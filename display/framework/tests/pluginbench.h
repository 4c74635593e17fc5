#pragma once
// The bench every plug-in test stands on.
//
// PluginBench makes a type by its registered name the way a view page does,
// gives it its options, chains a Recorder behind it and feeds it metadata and
// blocks; the recorder's log shows every call that came out, in order.
//
// FakeHost stands in for the client and the view manager around the chains it
// is given: it answers parameter queries from a table, relays the partner
// search to every plug-in of every chain, turns sendGenericTelegram and
// pointSelected into the bytes that would go out on the data connection,
// keeps the broadcast results by name, and replays a stored frame when a
// plug-in asks for the last frame.
#include <QByteArray>
#include <QHBoxLayout>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "display/framework/gplugin.h"
#include "display/framework/tests/recorder.h"

class FakeHost : public QObject {
public:
    // A current parameter value of the client, found by address and index.
    void setParam(int address, int index, int value) { params[{address, index}] = value; }
    // Conditions name what must hold for an entry with a fourth part.
    void setCondition(const QString& name, bool holds) { conditions[name] = holds; }

    // Serves every plug-in of the chain from head on.
    void attach(GPlugin* head) {
        heads.push_back(head);
        for (GPlugin* p = head; p; p = p->getSuccessor()) {
            connect(p, &GPlugin::requestParamSnapshot, this, &FakeHost::snapshot,
                    Qt::DirectConnection);
            connect(p, &GPlugin::searchPartner, this, &FakeHost::relaySearch);
            connect(p, &GPlugin::sendGenericTelegram, this, &FakeHost::genericTel);
            connect(p, &GPlugin::pointSelected, this, &FakeHost::selectPoint);
            connect(p, &GPlugin::broadcastData, this,
                    [this](QString n, QString v) { broadcasts[n] = v; });
            connect(p, &GPlugin::requestLastFrame, this, &FakeHost::requestReplay);
        }
    }

    // The search the client starts after opening a panel description.
    void searchAll() { relaySearch(QString(), nullptr); }

    // The last frame of the channel: metadata calls and then the words.
    void setLastFrame(std::vector<std::function<void(GPlugin*)>> meta, std::vector<int> words) {
        frameMeta = std::move(meta);
        frameWords = std::move(words);
    }
    // Replays to the first chain on the next turn of the event loop, once for
    // every run of requests, like the channel does.
    void requestReplay() {
        ++replayRequests;
        if (replayPending) return;
        replayPending = true;
        QTimer::singleShot(0, this, [this] {
            replayPending = false;
            if (heads.empty() || !heads.front()) return;
            GPlugin* head = heads.front();
            head->init();
            for (auto& m : frameMeta) m(head);
            const int n = static_cast<int>(frameWords.size());
            for (int k = 0; k < n; k += 1019)
                head->setData(frameWords.data() + k, std::min(1019, n - k), k);
            ++replays;
        });
    }

    // The telegrams as they would be written, one byte array each.
    std::vector<QByteArray> telegrams;
    // Every checkForPartner delivered: "<receiver>: <name>".
    QStringList searches;
    QMap<QString, QString> broadcasts;
    int replayRequests = 0;
    int replays = 0;
    bool replayPending = false;

    static std::vector<int> words(const QByteArray& telegram) {
        std::vector<int> w(static_cast<size_t>(telegram.size()) / 4);
        std::memcpy(w.data(), telegram.constData(), w.size() * 4);
        return w;
    }

private:
    void snapshot(QStringList entries, DataList& values, QString& text, QString prefix) {
        for (const QString& e : entries) {
            const QStringList parts = e.split(QLatin1Char(':'));
            if (parts.size() < 2) continue;
            bool okA = false, okI = true;
            const int address = parts[1].toInt(&okA, 0);
            const int index = parts.size() > 2 ? parts[2].toInt(&okI, 0) : 0;
            if (!okA || !okI) continue;
            auto it = params.find({address, index});
            if (it == params.end()) continue;
            if (parts.size() > 3 && !conditions.value(parts[3], false)) continue;
            values.append(it->second);
            text += prefix + parts[0] + QStringLiteral(" = ") + QString::number(it->second) +
                    QLatin1Char('\n');
        }
    }
    void relaySearch(QString name, GPlugin* asking) {
        for (GPlugin* head : heads)
            for (GPlugin* p = head; p; p = p->getSuccessor()) {
                searches << p->getName() + QStringLiteral(": ") + name;
                p->checkForPartner(name, asking);
            }
    }
    void genericTel(void* tel) {
        int32_t length = 0;
        std::memcpy(&length, tel, 4);
        telegrams.emplace_back(static_cast<const char*>(tel), length + 4);
    }
    void selectPoint(Int32 point, Int32 address, Int32 index) {
        if (address <= 0 || index < 0) return;
        const int32_t set[6] = {20, 0, address, index, 0, point};
        telegrams.emplace_back(reinterpret_cast<const char*>(set), int(sizeof set));
    }

    std::map<std::pair<int, int>, int> params;
    QMap<QString, bool> conditions;
    std::vector<QPointer<GPlugin>> heads;
    std::vector<std::function<void(GPlugin*)>> frameMeta;
    std::vector<int> frameWords;
};

class PluginBench {
public:
    // type is a registered name; the options reach setOption in order.
    explicit PluginBench(const QString& type, QStringList keys = {}, QStringList values = {},
                         const QString& instance = QStringLiteral("bench")) {
        start(GPlugin::createPlugin(type, &page, instance), keys, values);
    }
    // A plug-in made directly (a type no name creates); build it in page.
    template <class T>
    static std::unique_ptr<PluginBench> direct(const QString& instance = QStringLiteral("bench")) {
        std::unique_ptr<PluginBench> b(new PluginBench);
        b->start(new T(&b->page, instance), {}, {});
        return b;
    }

    GPlugin* operator->() const { return plugin.get(); }

    // The metadata a line-wise stream opens with.
    void lines(GPlugin::DataOrder order, int rangeX) {
        plugin->setDataOrder(order);
        plugin->setDataRangeX(rangeX);
    }
    void feed(const std::vector<int>& w, int index) {
        plugin->setData(w.data(), static_cast<int>(w.size()), index);
    }
    // The blocks that came out, "count@index" each.
    QStringList blocks() const {
        QStringList out;
        for (const Recorder::Block& b : rec->blocks)
            out << QStringLiteral("%1@%2").arg(b.count).arg(b.index);
        return out;
    }
    void clearOutput() {
        log.clear();
        rec->blocks.clear();
    }

private:
    PluginBench() = default;
    void start(GPlugin* made, const QStringList& keys, const QStringList& values) {
        plugin.reset(made);
        if (!plugin) return;
        for (int i = 0; i < keys.size(); ++i)
            plugin->setOption(keys[i], i < values.size() ? values[i] : QString());
        if (QWidget* w = plugin->getWidget()) {
            auto* layout = new QHBoxLayout(&page);
            layout->addWidget(w);
        }
        rec = new Recorder(&log, QStringLiteral("out"));
        plugin->setSuccessor(rec);
        host.attach(plugin.get());
    }

public:
    QWidget page;  // the parent the factory builds widgets in
    std::unique_ptr<GPlugin> plugin;
    Recorder* rec = nullptr;  // owned by the plug-in
    QStringList log;
    FakeHost host;
};

inline std::vector<int> constant(int n, int value) {
    return std::vector<int>(static_cast<size_t>(n), value);
}
