// The widget types of the scanner and instrument controls and the maintenance
// tools: which control each Type makes, from which attributes, and what is wired
// after it.

#include <QColor>
#include <QPushButton>

#include "client/controls/msgbox.h"
#include "client/core/prefdialog.h"
#include "client/instruments/keltcalibration.h"
#include "client/instruments/pathaction.h"
#include "client/instruments/pathcontrol.h"
#include "client/instruments/pllctl.h"
#include "client/instruments/regulatorwidget.h"
#include "client/instruments/scan.h"
#include "client/instruments/scanctrl.h"
#include "client/instruments/scanwidget.h"
#include "client/instruments/zephwidget.h"
#include "client/instruments/zmeter.h"
#include "client/maintenance/dataexport.h"
#include "client/maintenance/dbgparser.h"
#include "client/maintenance/filetransfer.h"
#include "client/maintenance/firmwareupdate.h"
#include "client/maintenance/lutfile.h"
#include "client/maintenance/paramload.h"
#include "client/panels/builder/panelbuild.h"
#include "util/docnode.h"

namespace {

// One client setting spaces the scan view, ScanCtrl, ZephControl and PllCtl alike; reading another
// field here changes all four.
int spacing(const WidgetSpec& s) {
    return s.client->getInitParams()->spacing4;
}

Control* makeScan(WidgetSpec& s) {
    auto* scan = new Scan(s.parent, spacing(s));
    scan->showLithoTools(s.intAttr("LithTools", 0) != 0);
    // The view fits itself to the scanner again on every connection.
    QObject::connect(s.client, &Qtclient::clientConnected, scan, &Scan::delayedAutoZoom);
    // The client may have no message dialog; the scan's log messages are then not connected to
    // anything here. With one, the message box is also the context of the connection, so Qt drops
    // the connection when the box is deleted and the lambda does not run on its captured pointer
    // afterwards.
    if (MsgDialog* messages = s.client->getMsgDialog())
        QObject::connect(
            scan, &Scan::logMessage, messages->getMsgBox(),
            [box = messages->getMsgBox()](const QString& text) { box->addMessage(text); });
    return scan;
}

Control* makeScanCtrl(WidgetSpec& s) {
    // The control gets the address of selOnFocus, not its value, so it can read later changes of
    // the setting; the init params must therefore outlive the control.
    return new ScanCtrl(s.parent, &s.client->getInitParams()->selOnFocus, spacing(s));
}

Control* makeZephWidget(WidgetSpec& s) {
    return new ZephControl(s.parent, s.plainInt("LaserPwr", 0) != 0, spacing(s));
}

Control* makeZMeter(WidgetSpec& s) {
    // Without attributes the meter is unipolar and runs from 1 to 3276.8; Unipolar has to be 0 to
    // make the flag false.
    auto* meter = new ZMeter(s.caption, s.parent, s.scale, s.intAttr("Unipolar", 1) != 0,
                             s.dbl("Min", 1), s.dbl("Max", 3276.8));
    const QString background = s.text("BgColor");
    // An empty colour text leaves the meter the colour it was constructed with. Other text goes to
    // QColor, which takes names such as "red" and forms such as "#ff0000" and yields an invalid
    // colour for text it cannot read.
    if (!background.isEmpty()) meter->setEraseColor(QColor(background));
    const QString color = s.text("Color");
    if (!color.isEmpty()) meter->setColor(QColor(color));
    return meter;
}

Control* makePllCtrl(WidgetSpec& s) {
    // LockLed defaults to 1, so the flag is true unless the panel writes 0, the reverse of
    // LaserPwr above.
    return new PllCtl(s.parent, s.plainInt("LockLed", 1) != 0, spacing(s));
}

Control* makeRegulator(WidgetSpec& s) {
    return new RegulatorControl(s.parent, s.text("Unit"), s.scale, s.dbl("DisplayFactor", 1.1),
                                s.dbl("Min", 0), s.dbl("Max", 10));
}

Control* makePathAction(WidgetSpec& s) {
    // Unlike PathControl, the action also gets the client's string manager, the one that resolves
    // "$name$" texts.
    return new PathAction(s.caption, s.parent, s.client->getVStringManager());
}

Control* makePathControl(WidgetSpec& s) {
    return new PathControl(s.caption, s.parent);
}

Control* makeKeltCalibration(WidgetSpec& s) {
    return new KeltCalibration(s.caption, s.parent);
}

// Only the tool is placed: the script it runs is one a user picks there.
Control* makeScript(WidgetSpec& s) {
    return new DbgParser(s.parent, s.intAttr("ValueBox", 1) != 0, s.intAttr("File", 1) != 0);
}

Control* makeFirmwareUpdate(WidgetSpec& s) {
    // This control and the two that follow take no attributes of their own, just caption and
    // parent.
    return new FirmwareUpdate(s.caption, s.parent);
}

Control* makeFileTransfer(WidgetSpec& s) {
    return new FileTransfer(s.caption, s.parent);
}

Control* makeCommCheck(WidgetSpec& s) {
    return new CommCheck(s.caption, s.parent);
}

// The mini flasher is the client's one firmware window, not a control of the panel:
// the panel gets a button that opens it.
Control* makeMiniFlasher(WidgetSpec& s) {
    auto* button = new QPushButton(
        s.caption.isEmpty() ? QStringLiteral("Firmware status ...") : s.caption, s.parent);
    button->setToolTip(QStringLiteral("Inspect and update device firmware if necessary"));
    QObject::connect(button, &QPushButton::clicked, s.client, &Qtclient::launchMiniFlasherManual);
    // Makers must hand back a Control, which a QPushButton is not, so the button travels inside a
    // ProxyControl.
    return new ProxyControl(s.parent, button);
}

Control* makeLutFile(WidgetSpec& s) {
    return new LutFile(s.parent, s.plainInt("LutSize", 17), s.dbl("Scale", 1), s.text("Header"),
                       s.text("LutNames"));
}

Control* makeParamLoad(WidgetSpec& s) {
    // A missing lut gives -1, which keeps it apart from an explicit 0, while a missing ParamIndex
    // is the same as 0.
    return new ParamLoad(s.caption, s.parent, s.intAttr("ParamIndex", 0), s.intAttr("lut", -1));
}

Control* makeDataExport(WidgetSpec& s) {
    return new DataExport(s.parent, s.text("Device"), s.text("Template"));
}

}  // namespace

// The strings are the Type names panels use, and they differ from the class names in places:
// "Script" makes a DbgParser, "Regulator" a RegulatorControl. The array carries no length, so the
// pair of null pointers marks its end; new entries go before it.
const WidgetTypeEntry instrumentWidgetTypes[] = {{"Scan", makeScan},
                                                 {"ScanCtrl", makeScanCtrl},
                                                 {"ZephWidget", makeZephWidget},
                                                 {"ZMeter", makeZMeter},
                                                 {"PllCtrl", makePllCtrl},
                                                 {"Regulator", makeRegulator},
                                                 {"PathAction", makePathAction},
                                                 {"PathControl", makePathControl},
                                                 {"KeltCalibration", makeKeltCalibration},
                                                 {"Script", makeScript},
                                                 {"FirmwareUpdate", makeFirmwareUpdate},
                                                 {"FileTransfer", makeFileTransfer},
                                                 {"CommCheck", makeCommCheck},
                                                 {"MiniFlasher", makeMiniFlasher},
                                                 {"LutFile", makeLutFile},
                                                 {"ParamLoad", makeParamLoad},
                                                 {"DataExport", makeDataExport},
                                                 {nullptr, nullptr}};
