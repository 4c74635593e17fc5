// Feeds arbitrary bytes as a coefficient file to the FIR/IIR filter: the first
// byte picks FIR or IIR, the rest is the file. Whatever the contents, the
// reader gives finite numbers only, the filter keeps an order within its
// arrays and its output stays within the int range; no crash, no hang.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"

namespace {

std::unique_ptr<QTemporaryDir> _dir;

class Sink : public GPlugin {
public:
    Sink() : GPlugin(nullptr, QStringLiteral("sink"), nullptr) {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    _dir = std::make_unique<QTemporaryDir>();
    // Every dialog is answered with the fuzzed file, every message box closed.
    qth_setModalResponder([](QthModalRequest& r) {
        if (r.kind == QthModalRequest::OpenFile) r.selectFiles({_dir->filePath("c.fir")});
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    for (double v : firfile::parse(text))
        if (!std::isfinite(v)) std::abort();
    {
        QFile f(_dir->filePath("c.fir"));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return 0;
    }
    QWidget page;
    FirFilter filter(&page, QStringLiteral("fir"));
    filter.setSuccessor(new Sink);
    const int type = data[0] & 1;
    filter.typeBox()->setCurrentIndex(type);
    filter.filterTypeChanged(type);
    filter.readCoeff();
    if (filter.getOrder() < 0 || filter.getOrder() >= FirFilter::MAX_TAPS) std::abort();
    filter.bypassBox()->setChecked(false);
    const int samples[6] = {0, 1, -1, INT32_MAX, INT32_MIN, 12345};
    for (int k = 0; k < 8; ++k) filter.setData(samples, 6, 6 * k);
    return 0;
}
