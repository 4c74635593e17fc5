// The maintenance tools as a panel description places them: each is made with the
// names of its "Connect" list, and a picture of the panel is kept.

#include <QComboBox>
#include <QFile>

#include "client/maintenance/dataexport.h"
#include "client/maintenance/dbgparser.h"
#include "client/maintenance/filetransfer.h"
#include "client/maintenance/firmwareupdate.h"
#include "client/maintenance/lutfile.h"
#include "client/maintenance/paramload.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/panel.h"
#include "util/tests/guitest.h"

namespace {

// Loads the same description file from the test data directory twice through the fixture and finds
// the finished tools by their C++ class rather than by caption or position. One test compares the
// address lists that the tools took from the file. The other also checks attributes and then feeds
// in acknowledgements, to see them arrive as table data and rendered text. Both need start()
// before the load, because the panel asks for values while it connects.
class MaintenancePanel : public PanelFiles {};

// Flattens each entry to "name@address/index" and keeps the list's order, so a whole list can be
// compared at once. Name Start with address 4320 and index 0 becomes "Start@4320/0".
QStringList names(const Control* c) {
    QStringList out;
    for (const Control::Addr& a : c->getAddresses())
        out << a.name + QLatin1Char('@') + QString::number(a.address) + QLatin1Char('/') +
                   QString::number(a.index);
    return out;
}

TEST_F(MaintenancePanel, TheToolsTakeTheirConnectListsFromThePanelFile) {
    start();
    QFile f(QStringLiteral(MAINTENANCE_TEST_DATA "/maintenance.ovc"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Panel* panel = load(f.readAll().toStdString());
    ASSERT_TRUE(panel);
    auto* firmware = panel->findChild<FirmwareUpdate*>();
    auto* transfer = panel->findChild<FileTransfer*>();
    auto* check = panel->findChild<CommCheck*>();
    ASSERT_TRUE(firmware && transfer && check);
    const QStringList fw = names(firmware);
    EXPECT_TRUE(fw.contains("FirmwareUpdateEnable@24577/0"));
    EXPECT_TRUE(fw.contains("FirmwareFpgaUpdate@24576/-1"));
    // The seven entries share one name and one address and differ only in the index, from
    // "Fpga1Version@24580/0" to "Fpga1Version@24580/6".
    for (int i = 0; i <= 6; ++i)
        EXPECT_TRUE(fw.contains(QStringLiteral("Fpga1Version@24580/%1").arg(i)));
    // Comparing whole lists also fixes the order and rules out extra entries, which the contains()
    // checks above leave open.
    EXPECT_EQ(names(transfer), (QStringList{"Start@4320/0", "Transfer@4321/0", "Finish@4322/0"}));
    EXPECT_EQ(names(check), (QStringList{"CommCheck@24579/0", "FirmwareUpdateEnable@24577/0"}));
    EXPECT_TRUE(asked(24580, 6)) << "the texts are asked for as the panel connects";
    panel->resize(panel->sizeHint());
    panel->show();
    EXPECT_TRUE(guitest::saveScreenshot(panel, QStringLiteral("panel-maintenance")));
    delete panel;
}

TEST_F(MaintenancePanel, TheScriptLoadersLutFileAndExportTakeTheirAttributesAndConnects) {
    start();
    // The fake answers the window's own reads of the entries with the values the test
    // pushes below, so an answer that comes after a push cannot overwrite it.
    fake.setReply(24612, testkit::FakeController::Reply::Value, 7);
    fake.setReply(24620, testkit::FakeController::Reply::Value, 1234);
    fake.setReply(24621, testkit::FakeController::Reply::Value, 1);
    QFile f(QStringLiteral(MAINTENANCE_TEST_DATA "/maintenance.ovc"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Panel* panel = load(f.readAll().toStdString());
    ASSERT_TRUE(panel);
    auto* script = panel->findChild<DbgParser*>();
    auto* lut = panel->findChild<LutFile*>();
    auto* exporter = panel->findChild<DataExport*>();
    const QList<ParamLoad*> loaders = panel->findChildren<ParamLoad*>();
    ASSERT_TRUE(script && lut && exporter);
    // Guards the indexing below: loaders[0] and loaders[1] are told apart only by their place in
    // the list.
    ASSERT_EQ(loaders.size(), 2);
    EXPECT_TRUE(script->hasValueBox() && script->hasFile());
    EXPECT_EQ(names(script).size(), 8);
    EXPECT_TRUE(names(script).contains("CommitCmd@24597/0"));
    EXPECT_EQ(loaders[0]->getLut(), 0);
    EXPECT_EQ(loaders[1]->getLut(), -1);
    EXPECT_EQ(loaders[1]->getParamIndex(), 1);
    EXPECT_EQ(names(loaders[1]).size(), 5);
    EXPECT_EQ(QStringList(lut->getLutNames()), (QStringList{"C1", "C2", "F1"}));
    EXPECT_EQ(lut->getRestoreBox()->count(), 2);
    EXPECT_EQ(exporter->getDevice(), "Stage");

    // Acknowledgements reach the tools by the names and attributes of their entries.
    ASSERT_TRUE(asked(24612, 2));
    // Value 7 for index 2 must land in row 2, column 2 of the table. It equals the reply set on
    // the fake, so either arrival leaves the same result.
    ack(24612, 2, 7);
    EXPECT_EQ(lut->getData()[2][2], 7);
    ack(24620, 0, 1234);
    ack(24621, 0, 1);
    // Runs after both acknowledgements, so the texts are made from 1234 and 1. They come out as
    // "123.9" and "Yes", which checks the conversion as well as the delivery.
    exporter->evaluateAttributes();
    EXPECT_EQ(exporter->getRenderedTexts().value("Gain"), "123.9");
    EXPECT_EQ(exporter->getRenderedTexts().value("Enabled"), "Yes");
    delete panel;
}

}  // namespace
