// Feeds one acknowledgement per input to a panel, as the client hands them on:
// the length field is set from the input's size, and the address and index words
// are folded onto the ones bound below so that every path is taken. Controls on
// their primary, MSW, FPGA and named addresses and a telegram dialog with its
// button pair receive it, and so do the controls that take server texts and
// switches: a message box (ids and their number), a meter (its style, limits and
// unit) and both string edits (words at any index when the input keeps its index).
// The receivers of ackdl read every word the length promises. Nothing may be read
// past the input.

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/telegram.h"
#include "client/controls/control.h"
#include "client/controls/meter.h"
#include "client/controls/msgbox.h"
#include "client/controls/stringedit.h"
#include "client/panels/panel.h"

namespace {

constexpr int32_t ADDRESSES[] = {100,  101, 11,  12,  14,  300, 301, 500, 501, 999, 4240,
                                 4241, 400, 401, 402, 403, 404, 405, 600, 700, 701, 800};
constexpr int ADDRESS_COUNT = sizeof ADDRESSES / sizeof ADDRESSES[0];

volatile int32_t g_sink = 0;

void readAll(const QString&, int, int length, int* data) {
    for (int k = 0; k < (length - 20) / 4; ++k) g_sink = g_sink ^ data[k];
}

struct Fixture {
    Fixture() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_ackdispatch";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        panel = new Panel(nullptr, "Fuzz", nullptr, QPixmap(), nullptr, QString());

        auto* primary = bind(100, 0);
        primary->mswAddress = 101;
        primary->mswIndex = 0;
        panel->addControl(101, 0, primary);

        auto* fpga = bind(-1, -1);
        fpga->addTypesDefintion(1, 11, 11, 1, 2, 3);
        fpga->addTypesDefintion(3, 12, 12, 1, 2, 3);
        fpga->addTypesDefintion(2, 13, 14, 0, 0, 0);
        for (int a : {11, 12, 14}) panel->addControl(a, 0, fpga);

        auto* named = bind(300, 1);
        named->addAddress("every", 301, -1);
        named->addAddress("one", 301, 2);
        named->addAddress("same", 300, 0);
        panel->addControl(301, 0, named);

        dialog = new PanelDialog(panel, false, 0, 0, nullptr);
        dialog->setPopupMsg(500, 0);
        dialog->setShowBtnMsg(501, 0);
        dialog->setCondition(nullptr, "==0");
        dialog->setCondition(primary, "> 3");
        dialog->setButton(new QPushButton("Open", panel));
        panel->addDialog(500, 0, dialog);
        panel->addDialog(501, 0, dialog);

        msgBox = new MsgBox("Messages", panel);
        msgBox->address = 4240;
        msgBox->index = 0;
        msgBox->addAddress("Parameter", 4241, 0);
        panel->addControl(4240, 0, msgBox);
        panel->addControl(4241, 0, msgBox);

        auto* meter = new Meter("Meter", panel, 7, 0, 100, MeterDial, 0);
        meter->address = 400;
        meter->index = 0;
        panel->addControl(400, 0, meter);
        const char* names[] = {"Scaling", "Style", "LeftLimit", "RightLimit", "Unit"};
        for (int k = 0; k < 5; ++k) {
            meter->addAddress(names[k], 401 + k, 0);
            panel->addControl(401 + k, 0, meter);
        }

        auto* byIndex = new StringEdit("", panel, nullptr, "Index", false, 64, 0, true, nullptr);
        byIndex->address = 600;
        byIndex->index = 0;
        byIndex->addAddress("Parameter", 600, 0);
        panel->addControl(600, 0, byIndex);
        auto* byAddress =
            new StringEdit("", panel, nullptr, "Address", false, 16, 0, true, nullptr);
        byAddress->addAddress("Address0", 700, 0);
        byAddress->addAddress("Address1", 700, 1);
        byAddress->addAddress("Address2", 701, -1);
        panel->addControl(700, 0, byAddress);
        panel->addControl(701, 0, byAddress);
        auto* simple = new SimpleStringEdit("", panel, false, 4096, nullptr);
        simple->address = 800;
        simple->index = 0;
        panel->addControl(800, 0, simple);
    }
    Control* bind(int address, int index) {
        auto* c = new Control(panel, QString());
        c->address = address;
        c->index = index;
        QObject::connect(c, &Control::ackdl, readAll);
        QObject::connect(c, &Control::ackdx,
                         [](const QString&, int v, int) { g_sink = g_sink ^ v; });
        panel->addControl(address, index, c);
        return c;
    }
    QApplication* app;
    Panel* panel;
    PanelDialog* dialog;
    MsgBox* msgBox;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = new Fixture;
    if (size < 4 || size > 4096) return 0;
    // An allocation of exactly the input, so that a read past its end is caught.
    auto* buffer = static_cast<int32_t*>(std::malloc(size));
    std::memcpy(buffer, data, size);
    buffer[0] = static_cast<int32_t>(size - 4);
    if (size >= 12 &&
        std::find(ADDRESSES, ADDRESSES + ADDRESS_COUNT, buffer[2]) == ADDRESSES + ADDRESS_COUNT)
        buffer[2] = ADDRESSES[static_cast<uint32_t>(buffer[2]) % ADDRESS_COUNT];
    // An index with bit 30 set is taken without that bit, so that the string edits
    // see word numbers of every size; the others fold onto -1 to 2.
    if (size >= 16) {
        if (buffer[3] & 0x40000000)
            buffer[3] ^= 0x40000000;
        else
            buffer[3] = static_cast<int32_t>((static_cast<uint32_t>(buffer[3]) + 1) % 4) - 1;
    }
    f->panel->ackTel(reinterpret_cast<UcAckTelegram*>(buffer));
    std::free(buffer);
    f->dialog->hide();
    f->dialog->enablePopup();
    // A longer list only makes every input slower.
    if (f->msgBox->getLines().size() > 100) f->msgBox->clear();
    return 0;
}
