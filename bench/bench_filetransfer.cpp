// A 4 MiB file through the file transfer control into the application server on its
// device simulator, beside a bare telegram client sending the same telegrams ("Start",
// 1029 chunks of "Transfer", "Finish"), each after the acknowledgement of the one
// before; the goal is at least 70 % of the bare client's rate. The control goes over
// a direct link (its telegrams written by the same bare client, each acknowledgement
// handed back through the event loop), so the two differ by the control and the event
// loop only; and once more over the client's own connection, which delivers what it
// receives in batches 30 ms apart and so bounds any one-in-flight protocol.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "bench/benchapp.h"
#include "client/controls/tests/clientharness.h"
#include "client/maintenance/filetransfer.h"
#include "util/qthelpers.h"

namespace {

constexpr int FILE_BYTES = 4 << 20;
constexpr int START = 4320, TRANSFER = 4321, FINISH = 4322;

// The server and the file, once for the whole program; the file lies in the
// client's current folder, the server writes into its own.
struct Rig {
    Rig() {
        offscreenApp();
        port = testkit::freePort();
        std::ifstream in(std::string(PRODUCTS_DIR) + "/pivra.qdx");
        std::stringstream s;
        s << in.rdbuf();
        server.writeFile("pivra.qdx", std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                                                         "Port=\"" + std::to_string(port) + "\""));
        up = server.start({"--findsim", "--nonet", "--pspec=pivra.qdx"}) &&
             server.port(0, 60000) == port;
        contents.resize(FILE_BYTES);
        for (int k = 0; k < FILE_BYTES; ++k) contents[k] = static_cast<char>(k * 31 + 7);
        QFile f(QString::fromStdString(scratch.path()) + "/up.bin");
        up = up && f.open(QIODevice::WriteOnly) && f.write(contents) == FILE_BYTES;
    }
    testkit::ScratchDir scratch;
    testkit::ChildServer server{APPSERVER_PATH};
    QByteArray contents;
    int port = 0;
    bool up = false;
};

Rig& rig() {
    static Rig r;
    return r;
}

// One transfer of "up.bin" a round, its end told by the control's closing box.
struct Rounds {
    Rounds() {
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    // True when the control said "Transfer successful.".
    bool transfer(FileTransfer& control) {
        ended = succeeded = false;
        control.fileField()->setText(QStringLiteral("up.bin"));
        control.goButton()->click();
        guard.start(60000);
        if (!ended) loop.exec();
        return succeeded;
    }

    bool ended = false, succeeded = false;
    QEventLoop loop;
    QTimer guard;  // a transfer that hangs ends the round
    QthResponderScope boxes{[this](QthModalRequest& q) {
        if (q.title == "Info" && q.text == "Transfer successful.") succeeded = ended = true;
        if (q.title == "Error") ended = true;
        q.clickButton(QMessageBox::Ok);
        if (ended) loop.quit();
    }};
};

void BM_FileTransferControlClientLink(benchmark::State& state) {
    Rig& r = rig();
    ClientHarness client;
    if (!r.up || !client.connectTo(static_cast<unsigned short>(r.port), 60000)) {
        state.SkipWithError("no server");
        return;
    }
    QWidget panel;
    FileTransfer transfer(QString(), &panel);
    transfer.addAddress("Start", START, 0);
    transfer.addAddress("Transfer", TRANSFER, 0);
    transfer.addAddress("Finish", FINISH, 0);
    transfer.makeConnections(&client, true, ClientHarness::sendTelegramSlot,
                             ClientHarness::sendSlot, ClientHarness::ackSignal,
                             ClientHarness::connectedSignal, QString());
    Rounds rounds;
    for (auto _ : state) {
        const bool succeeded = rounds.transfer(transfer);
        if (!succeeded) {
            state.SkipWithError("the transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FILE_BYTES));
}

// The control's two send signals written by a bare client, each acknowledgement read
// back on the next turn of the event loop and handed to the control.
void linkDirectly(FileTransfer& transfer, testkit::TelClient& link) {
    QObject::connect(&transfer, QOverload<const UcTelegram*>::of(&Control::send),
                     [&](const UcTelegram* t) {
                         if (!link.send(*t)) return;
                         const int address = t->Addr;
                         QTimer::singleShot(0, &transfer, [&transfer, &link, address] {
                             UcTelegram ack{};
                             if (link.waitFor(
                                     [&](const UcTelegram& a) {
                                         return a.OpCode == UC_ACK && a.Addr == address;
                                     },
                                     &ack, 60000))
                                 transfer.ackTel(reinterpret_cast<UcAckTelegram*>(&ack));
                         });
                     });
}

void BM_FileTransferControlDirectLink(benchmark::State& state) {
    Rig& r = rig();
    QWidget panel;
    FileTransfer transfer(QString(), &panel);
    transfer.addAddress("Start", START, 0);
    transfer.addAddress("Transfer", TRANSFER, 0);
    transfer.addAddress("Finish", FINISH, 0);
    Rounds rounds;
    for (auto _ : state) {
        // A fresh connection each round keeps the client's record of telegrams short.
        testkit::TelClient link;
        if (!r.up || !link.connect(r.port)) {
            state.SkipWithError("no server");
            return;
        }
        linkDirectly(transfer, link);
        const bool succeeded = rounds.transfer(transfer);
        QObject::disconnect(&transfer, QOverload<const UcTelegram*>::of(&Control::send), nullptr,
                            nullptr);
        if (!succeeded) {
            state.SkipWithError("the transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FILE_BYTES));
}

UcTelegram setOf(int address, const char* bytes, int n) {
    UcTelegram t{};
    t.Len = 16 + 4 * ((n + 3) / 4);
    t.OpCode = UC_SET;
    t.Addr = address;
    t.CNo = 0;
    std::memcpy(t.Data, bytes, size_t(n));
    return t;
}

// Sends t and reads until its acknowledgement; its first value word, or -1000.
int exchange(testkit::TelClient& c, const UcTelegram& t) {
    UcTelegram ack{};
    if (!c.send(t) ||
        !c.waitFor([&](const UcTelegram& a) { return a.OpCode == UC_ACK && a.Addr == t.Addr; },
                   &ack, 60000))
        return -1000;
    return ack.Len >= UC_ACK_VALUE_LEN ? ack.Data[1] : -1000;
}

void BM_TelClientOneTelegramPerAck(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        // A fresh connection each round keeps the client's record of telegrams short.
        testkit::TelClient c;
        if (!r.up || !c.connect(r.port)) {
            state.SkipWithError("no server");
            return;
        }
        std::string start(4, '\0');
        const int32_t size = FILE_BYTES;
        std::memcpy(&start[0], &size, 4);
        start += std::string("up.bin") + '\0';
        int reply = exchange(c, setOf(START, start.data(), int(start.size())));
        for (int at = 0; reply >= 0 && at < FILE_BYTES; at += FileTransfer::kChunkBytes) {
            const int n = std::min(FileTransfer::kChunkBytes, FILE_BYTES - at);
            reply = exchange(c, setOf(TRANSFER, r.contents.constData() + at, n));
        }
        if (reply >= 0) {
            const int32_t last = reply;
            reply = exchange(c, setOf(FINISH, reinterpret_cast<const char*>(&last), 4));
        }
        if (reply != FILE_BYTES) {
            state.SkipWithError("the transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FILE_BYTES));
}

}  // namespace

BENCHMARK(BM_FileTransferControlDirectLink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileTransferControlClientLink)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_TelClientOneTelegramPerAck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
