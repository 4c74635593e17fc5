#pragma once
// The channel registry and dialog on a small product: four data groups (the
// neutral "Stream" group shown in the lower tab widget, "Lockin" with sample
// times, "Scope" and the hidden "Service"), real snapshot managers for the data
// channels 0 to 7 and for two sources that are no data channel, and the test
// client over the fake controller. A test presses, reads what went out (sets()),
// acknowledges (ack()) and looks at the pages.

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "client/channels/channelsupervisor.h"
#include "client/channels/channelwidget.h"
#include "client/controls/check.h"
#include "client/controls/combo.h"
#include "client/controls/editunit.h"
#include "client/controls/tests/onlinecontrol.h"
#include "client/panels/vstring.h"
#include "display/framework/gplugin.h"
#include "display/framework/snapshotmgr.h"

// Snapshot preferences pointing at a scratch folder.
struct ScratchSnapshotPrefs {
    QTemporaryDir dir;
    QString format = QStringLiteral("png");
    QString path = dir.path();
    bool no = false;
    int zero = 0;
    GPlugin::PrefData prefs{&format, &path, &no, &no, &no, &no, &no, &zero, &zero};
};

class ChannelTest : public OnlineControlTest {
protected:
    enum Group { Stream = 0, Lockin = 1, Scope = 2, Service = 3 };

    static DataGroup group(int id, const char* name, const char* abbrev, int sequence) {
        DataGroup g;
        g.id = id;
        g.name = g.shownName = QString::fromLatin1(name);
        g.abbrev = g.shownAbbrev = QString::fromLatin1(abbrev);
        g.sequence = sequence;
        g.trigger = 0;
        return g;
    }

    void SetUp() override {
        OnlineControlTest::SetUp();
        DataGroup stream = group(Stream, "Stream", "Str", 0);
        stream.showStream = stream.storeContinous = stream.ascii = stream.bin = true;
        DataGroup lockin = group(Lockin, "Lockin", "Lia", 1);
        lockin.storeFrame = lockin.showSampleTime = lockin.ascii = true;
        DataGroup scope = group(Scope, "Scope", "Sco", 2);
        scope.storeLocal = scope.ascii = scope.bin = true;
        DataGroup service = group(Service, "Service", "Srv", 3);
        service.hidePage = true;
        groups = {{Stream, stream}, {Lockin, lockin}, {Scope, scope}, {Service, service}};
        signalNames.setText(0, QStringLiteral("Input 1=0:Input 2=1:Sum=4"));
    }

    void TearDown() override {
        widget.reset();
        delete supervisor;
        managers.clear();
    }

    // One snapshot manager per channel number, in this order.
    void makeManagers(const std::vector<int>& channels = {0, 1, 2, 3, 4, 5, 6, 7}) {
        for (int c : channels)
            managers.push_back(std::make_unique<SnapshotMgr>(
                QStringLiteral("Channel_%1").arg(c), &snapshotPrefs.prefs, nullptr, c, nullptr));
    }

    // The registry over the managers made so far and the dialog, wired to the client.
    void start(int channelCount = 8) {
        supervisor = ChannelSupervisor::initialize(channelCount, groups, &signalNames, nullptr);
        widget = std::make_unique<ChannelWidget>(channelCount, groups, &signalNames, supervisor,
                                                 nullptr);
        widget->makeConnections(&client, false, ClientHarness::sendSlot, ClientHarness::ackSignal,
                                ClientHarness::connectedSignal, ClientHarness::requestSignal);
    }

    ChannelInfo* record(int channel) const {
        for (ChannelInfo* c : supervisor->getFullList())
            if (c->getChannelNo() == channel) return c;
        return nullptr;
    }
    ChannelPage* page(int group) const { return widget->getPageByDGroup(group); }

    // The channel numbers of a page's rows, top first, and of a supervisor list.
    static std::vector<int> numbers(const QList<ChannelInfo*>& records) {
        std::vector<int> out;
        for (const ChannelInfo* c : records) out.push_back(c->getChannelNo());
        return out;
    }
    std::vector<int> rowsOf(int group) const { return numbers(page(group)->getRows()); }

    // The server moves channel into group.
    void moveTo(int channel, int group) { ack(59, channel, group); }

    // Every row of the page holds exactly its record's shown widgets, at grid row
    // position + 2, visible; no other widget sits in a channel row.
    static void expectRowsInPlace(ChannelPage* p) {
        SCOPED_TRACE(p->getDataGroup().name.toStdString());
        QGridLayout* grid = p->getGrid();
        const QList<ChannelInfo*>& rows = p->getRows();
        int expectedItems = 0;
        for (int k = 0; k < rows.size(); ++k) {
            for (const WidgetInfo& c : rows[k]->getWidgetList()) {
                if (c.sampleTimeOnly && !p->getDataGroup().showSampleTime) {
                    EXPECT_FALSE(c.widget->parent() == p && c.widget->isVisibleTo(p));
                    continue;
                }
                ++expectedItems;
                const int at = grid->indexOf(c.widget);
                ASSERT_GE(at, 0) << "channel " << rows[k]->getChannelNo() << " "
                                 << c.title.toStdString();
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
                EXPECT_EQ(row, k + 2)
                    << "channel " << rows[k]->getChannelNo() << " " << c.title.toStdString();
                EXPECT_TRUE(c.widget->isVisibleTo(p));
            }
        }
        int items = 0;
        for (int i = 0; i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            if (row >= 2) ++items;
        }
        EXPECT_EQ(items, expectedItems);
    }

    ScratchSnapshotPrefs snapshotPrefs;
    QMap<int, DataGroup> groups;
    VString signalNames{QStringLiteral("SignalNames"), nullptr};
    std::vector<std::unique_ptr<SnapshotMgr>> managers;
    ChannelSupervisor* supervisor = nullptr;
    std::unique_ptr<ChannelWidget> widget;
};
