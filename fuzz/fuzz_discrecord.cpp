// Plays arbitrary bytes as a disc-writer record file: the reader and the
// replay's dispatch into a chain. No input may crash, hang or read outside
// its buffers; every refusal ends the replay through a message the seam answers.
#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <cstdio>

#include "display/recording/discwriter.h"
#include "util/qthelpers.h"

namespace {

class Sink : public GPlugin {
public:
    Sink() : GPlugin(nullptr, QStringLiteral("sink"), nullptr) {}
    void setData(const int* data, int count, int) override {
        for (int k = 0; k < count; ++k) sum += static_cast<unsigned>(data[k]);
    }
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    qth_setModalResponder([](QthModalRequest&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/in.bin");
    FILE* f = std::fopen(name.toLocal8Bit().constData(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    QWidget parent;
    DiscWriterPlugin writer(&parent, QStringLiteral("fuzz"));
    writer.setSuccessor(new Sink);
    writer.openInFile(name);
    writer.startRead(true);
    // Every call reads at most 50 records; a record takes at least 4 bytes.
    for (size_t k = 0; k <= size / 200 + 1 && writer.isReading(); ++k) writer.doRead();
    writer.startRead(false);
    return 0;
}
