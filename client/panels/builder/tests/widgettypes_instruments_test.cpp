// The widget types of the scanner and instrument controls and the maintenance
// tools, as a panel description makes them.

#include <QGridLayout>
#include <QLabel>

#include "client/controls/msgbox.h"
#include "client/instruments/pllctl.h"
#include "client/instruments/scan.h"
#include "client/instruments/scanwidget.h"
#include "client/instruments/zmeter.h"
#include "client/instruments/zmeterwidget.h"
#include "client/maintenance/dataexport.h"
#include "client/maintenance/dbgparser.h"
#include "client/maintenance/lutfile.h"
#include "client/maintenance/paramload.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/panel.h"
#include "display/framework/viewpage.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {

// Adds nothing to OneWidgetPanels but a suite name of its own; the tests call start() first and
// then build through its make(), load() and errorOf().
class InstrumentTypes : public OneWidgetPanels {};

TEST_F(InstrumentTypes, EveryTypeBuildsAndOtherCaseIsUnknown) {
    start();
    for (const char* type :
         {"Scan", "ScanCtrl", "ZephWidget", "ZMeter", "PllCtrl", "Regulator", "PathAction",
          "PathControl", "KeltCalibration", "Script", "FirmwareUpdate", "FileTransfer", "CommCheck",
          "MiniFlasher", "LutFile", "ParamLoad", "DataExport"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(
            errorOf(std::string("<Panel><Widget Type=\"") + type + "\" Caption=\"c\"/></Panel>"),
            "");
        // The same name in lower case must fail, so "Scan" builds and "scan" does not. The search
        // accepts the message anywhere in the text, since a position may stand before it.
        EXPECT_NE(errorOf(std::string("<Panel><Widget Type=\"") +
                          QByteArray(type).toLower().data() + "\"/></Panel>")
                      .find("Unknown widget type: "),
                  std::string::npos);
    }
}

TEST_F(InstrumentTypes, AttributesAndTheirDefaultsReachTheControls) {
    start();
    auto* pll = make<PllCtl>("<Widget Type=\"PllCtrl\"/>");
    ASSERT_TRUE(pll);
    // isHidden() tells whether the LED itself was hidden. isVisible() would be false for both
    // panels as long as the window is not shown.
    EXPECT_FALSE(pll->getLockLed()->isHidden());
    pll = make<PllCtl>("<Widget Type=\"PllCtrl\" LockLed=\"0\"/>");
    ASSERT_TRUE(pll);
    EXPECT_TRUE(pll->getLockLed()->isHidden());

    auto* load = make<ParamLoad>("<Widget Type=\"ParamLoad\" Lut=\"3\" ParamIndex=\"5\"/>");
    ASSERT_TRUE(load);
    // Attribute names are case sensitive: "Lut" is not read and leaves the default of -1, while
    // "lut" in the next panel gives 3.
    EXPECT_EQ(load->getLut(), -1);
    EXPECT_EQ(load->getParamIndex(), 5);
    load = make<ParamLoad>("<Widget Type=\"ParamLoad\" lut=\"3\"/>");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->getLut(), 3);

    auto* lut = make<LutFile>("<Widget Type=\"LutFile\" Scale=\"2.5\" Header=\"H\"/>");
    ASSERT_TRUE(lut);
    // No attribute sets the size, so 17 is the default, next to a scale and header that were
    // given.
    EXPECT_EQ(lut->getLutSize(), 17);
    EXPECT_DOUBLE_EQ(lut->getScale(), 2.5);
    EXPECT_EQ(lut->getHeader(), "H");

    // File="0" takes the file part away; the value box stays because nothing turns it off.
    auto* script = make<DbgParser>("<Widget Type=\"Script\" File=\"0\"/>");
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->hasValueBox());
    EXPECT_FALSE(script->hasFile());

    auto* zmeter = make<ZMeter>("<Widget Type=\"ZMeter\" Scale=\"4\"/>");
    ASSERT_TRUE(zmeter);
    EXPECT_DOUBLE_EQ(zmeter->getScale(), 4);
    EXPECT_TRUE(zmeter->meter()->isUnipolar());
}

TEST_F(InstrumentTypes, AScanLogsToTheClientsMessagesAndTakesFiveTimesTheRoom) {
    start();
    // The two widgets share neither row nor column, so the stretch of each can be read apart:
    // spare room is divided 5 to 1 in both directions.
    panel = load(
        "<Panel><Widget Type=\"Scan\" X=\"0\" Y=\"0\"/>"
        "<Widget Type=\"Label\" Caption=\"beside\" X=\"1\" Y=\"1\"/></Panel>");
    ASSERT_TRUE(panel);
    auto* scan = panel->findChild<Scan*>();
    ASSERT_TRUE(scan);
    auto* grid = qobject_cast<QGridLayout*>(panel->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->columnStretch(0), 5);
    EXPECT_EQ(grid->rowStretch(0), 5);
    EXPECT_EQ(grid->columnStretch(1), 1);
    EXPECT_EQ(grid->rowStretch(1), 1);

    MsgBox* box = window->getMsgDialog()->getMsgBox();
    emit scan->logMessage(QStringLiteral("No shapes found"));
    // Stops the test here when no line arrived, since first() must not be called on an empty list.
    ASSERT_FALSE(box->getLines().isEmpty());
    EXPECT_EQ(box->getLines().first()->getText(), QStringLiteral("No shapes found"));
}

TEST_F(InstrumentTypes, ADisplayPagesBroadcastGoesToTheDataExport) {
    start();
    auto* exporter = make<DataExport>("<Widget Type=\"DataExport\" Device=\"D\"/>");
    ASSERT_TRUE(exporter);
    QWidget host;
    // The -1 leaves the data group to the element's own Dgroup. One child with a Type is needed,
    // because makeViewPage returns null for a page without plug-ins; the child's tag name, here D,
    // is not looked at.
    ViewPage* page = window->makeViewPage(
        panel, &host, element("<View Caption=\"Trace\"><D Type=\"Text Display\"/></View>"), -1);
    ASSERT_TRUE(page);
    // The signal runs through the lambda connected in makeViewPage to the static
    // DataExport::injectData, which is given no tool; the exporter must still show the text.
    emit page->broadcastData(QStringLiteral("jitter"), QStringLiteral("17"));
    EXPECT_EQ(exporter->getRenderedTexts().value(QStringLiteral("jitter")), QStringLiteral("17"));
}

}  // namespace
