// Feeds one acknowledgement per input to a panel, as the client hands them on:
// the length field is set from the input's size, and the address and index words
// are folded onto the ones bound below so that every path is taken. Controls on
// their primary, MSW, FPGA and named addresses and a telegram dialog with its
// button pair receive it; the receivers of ackdl read every word the length
// promises. Nothing may be read past the input.

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/telegram.h"
#include "client/controls/control.h"
#include "client/panels/panel.h"

namespace {

constexpr int32_t ADDRESSES[] = {100, 101, 11, 12, 14, 300, 301, 500, 501, 999};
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
    if (size >= 16)
        buffer[3] = static_cast<int32_t>((static_cast<uint32_t>(buffer[3]) + 1) % 4) - 1;
    f->panel->ackTel(reinterpret_cast<UcAckTelegram*>(buffer));
    std::free(buffer);
    f->dialog->hide();
    f->dialog->enablePopup();
    return 0;
}
