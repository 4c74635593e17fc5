#pragma once
// Test doubles of the snapshot side: a provider that records what it is asked
// to do, and preferences pointing at a scratch folder for as long as they live.

#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

#include "base/error.h"
#include "display/framework/gplugin.h"
#include "display/framework/snapshotprovider.h"

struct FakeBuffer : SnapshotBuffer {
    int copyOf = 0;
};

class FakeProvider : public SnapshotProvider {
public:
    enum Copy { NoCopy, CopyData, CopyOom };

    SnapshotBuffer* snapshotData(int types) override {
        if (copy == CopyOom) throw OomError("copy");
        if (copy == NoCopy) return nullptr;
        auto* b = new FakeBuffer;
        b->copyOf = types;
        return b;
    }
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override {
        // Several save threads may write at once.
        std::lock_guard<std::mutex> hold(lock);
        if (journal) journal->append(QStringLiteral("trigger"));
        saves.append(QStringLiteral("%1 %2%3").arg(base).arg(types).arg(
            buffer ? QStringLiteral(" copy of ") + buffer->name : QString()));
        if (!messageText.isEmpty()) *message = messageText;
        ++saveCount;
        return saveResult;
    }
    void provokeFullTrigger() override { ++provoked; }
    bool startLogging(QString base, QString* message) override {
        logging.append(base);
        *message = base.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("started");
        return true;
    }
    void postMessage(QString text, int, int severity) override {
        messages.append(QStringLiteral("%1:%2").arg(severity).arg(text));
    }
    void onSnapshotChange() override { ++changes; }

    Copy copy = NoCopy;
    bool saveResult = true;
    QString messageText;
    QStringList* journal = nullptr;  // foreground saves only
    std::mutex lock;
    QStringList saves;  // guarded by lock while saves run
    std::atomic<int> saveCount{0};
    QStringList logging;
    QStringList messages;
    int provoked = 0;
    int changes = 0;
};

// Preferences with the snapshot folder in a scratch folder, installed while
// the object lives.
struct ScratchPrefs {
    explicit ScratchPrefs(bool async = false) : storeAsync(async) {
        folder = dir.path();
        prefs = {&format, &folder, &off, &off, &off, &off, &storeAsync, &three, &three};
        before = GPlugin::_prefs;
        GPlugin::setPrefs(&prefs);
    }
    ~ScratchPrefs() { GPlugin::setPrefs(before); }
    QString file(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString format = QStringLiteral("PNG");
    QString folder;
    bool off = false;
    bool storeAsync;
    int three = 3;
    GPlugin::PrefData prefs;
    const GPlugin::PrefData* before;
};
