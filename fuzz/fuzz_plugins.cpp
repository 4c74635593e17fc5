// Drives the registered plug-in types with arbitrary input: the first byte
// picks a type, the rest is a program of options, init, metadata, data blocks
// and the plug-in's own one-argument slots (its controls). No input may crash,
// hang or touch memory outside what it owns. A type joins by registering.
//
// Range metadata is kept below 2^16 so that a type allocating one line or
// frame per announced range stays within the fuzzer's memory limit.
#include <QApplication>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/framework/gplugin.h"
#include "util/qthelpers.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : p(data), end(data + size) {}
    bool empty() const { return p >= end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
    int32_t word() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t(byte()) << (8 * k);
        return static_cast<int32_t>(v);
    }
    QString text() {
        const int n = byte() % 12;
        QString s;
        for (int k = 0; k < n; ++k) s += QChar(byte() % 96 + 32);
        return s;
    }

private:
    const uint8_t* p;
    const uint8_t* end;
};

// Downstream end of the chain: takes everything, checks the block is readable.
class Sink : public GPlugin {
public:
    Sink() : GPlugin(nullptr, QStringLiteral("sink"), nullptr) {}
    void setData(const int* data, int count, int) override {
        for (int k = 0; k < count; ++k) sum += static_cast<unsigned>(data[k]);
    }
    unsigned sum = 0;
};

const char* const OPTION_KEYS[] = {"depth", "Depth",   "style",     "digits", "fontincr",
                                   "mode",  "channel", "leftalign", "x"};

void setMeta(GPlugin* p, int which, int32_t v) {
    const int range = static_cast<int>(v % 65536);
    switch (which % 22) {
        case 0:
            p->setDataOrder(static_cast<GPlugin::DataOrder>(v % 9));
            break;
        case 1:
            p->setDataEncoding(static_cast<GPlugin::DataEncoding>(v));
            break;
        case 2:
            p->setDataBinning(v & 0x0F0F0F);
            break;
        case 3:
            p->setDataRangeX(range);
            break;
        case 4:
            p->setDataRangeY(range);
            break;
        case 5:
            p->setDataRangeZ(range);
            break;
        case 6:
            p->setDataOffsetX(v);
            break;
        case 7:
            p->setDataOffsetY(v);
            break;
        case 8:
            p->setDataOffsetZ(v);
            break;
        case 9:
            p->setDataOffsetVal(v);
            break;
        case 10:
            p->setDataPhysX(v);
            break;
        case 11:
            p->setDataPhysY(v);
            break;
        case 12:
            p->setDataPhysZ(v);
            break;
        case 13:
            p->setDataPhysVal(v);
            break;
        case 14:
            p->setDataPhysValNumerator(v);
            break;
        case 15:
            p->setDataTrigger(static_cast<GPlugin::DataTrigger>(v % 10));
            break;
        case 16:
            p->setDataRotation(v);
            break;
        case 17:
            p->setDataUnitX(v);
            break;
        case 18:
            p->setDataUnitZ(v);
            break;
        case 19:
            p->setDataUnitVal(v);
            break;
        case 20:
            p->setFixXY(v & 1);
            break;
        default:
            p->setDataScanSpeed(v);
            break;
    }
}

// The type's own slots that take one int or bool: its controls.
std::vector<QMetaMethod> controlSlots(const GPlugin* p) {
    std::vector<QMetaMethod> out;
    const QMetaObject* mo = p->metaObject();
    for (int i = GPlugin::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Slot || m.parameterCount() != 1) continue;
        const int t = m.parameterType(0);
        if (t == QMetaType::Int || t == QMetaType::Bool) out.push_back(m);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    // Writers make files under their instance names in the snapshot folder,
    // and a refusal opens a message box: both stay inside the run.
    static QTemporaryDir work;
    static const QString folder = work.path();
    static GPlugin::PrefData prefs = *GPlugin::_prefs;
    prefs.imagePath = &folder;
    GPlugin::setPrefs(&prefs);
    qth_setModalResponder([](QthModalRequest&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || !GPlugin::_typeList || GPlugin::_typeList->isEmpty()) return 0;
    Input in(data, size);
    const GPlugin::PluginDescriptor* type =
        GPlugin::_typeList->at(in.byte() % GPlugin::_typeList->size());
    QWidget page;
    std::unique_ptr<GPlugin> p(GPlugin::createPlugin(type->name, &page, in.text()));
    if (!p) return 0;
    p->setSuccessor(new Sink);
    const std::vector<QMetaMethod> controls = controlSlots(p.get());
    std::vector<int> block;
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        switch (in.byte() % 6) {
            case 0: {
                const QString key = QString::fromLatin1(OPTION_KEYS[in.byte() % 9]);
                p->setOption(key, in.byte() & 1 ? QString::number(in.word()) : in.text());
                break;
            }
            case 1:
                p->init();
                break;
            case 2: {
                const int which = in.byte();
                setMeta(p.get(), which, in.word());
                break;
            }
            case 3: {
                const int count = (in.byte() | in.byte() << 8) % 4096;
                const int32_t index = in.byte() & 1 ? in.word() : in.word() % 100000;
                // Multi-channel blocks count points of up to 8 words each
                // (twice that for 48-bit pairs): room for the largest reading.
                block.assign(static_cast<size_t>(count) * 16, 0);
                for (int k = 0; k < count; ++k)
                    block[static_cast<size_t>(k)] = in.byte() & 1 ? in.word() : in.byte();
                p->setData(block.data(), count, index);
                break;
            }
            case 4: {
                if (controls.empty()) break;
                const QMetaMethod& m = controls[in.byte() % controls.size()];
                const int v = in.byte() & 1 ? in.word() : in.byte() % 8;
                if (m.parameterType(0) == QMetaType::Bool)
                    m.invoke(p.get(), Qt::DirectConnection, Q_ARG(bool, v & 1));
                else
                    m.invoke(p.get(), Qt::DirectConnection, Q_ARG(int, v));
                break;
            }
            default: {
                const int bytes = in.byte() % 64;
                block.assign(static_cast<size_t>(bytes + 3) / 4, static_cast<int>(in.word()));
                p->setDataOdd(block.data(), bytes, in.word());
                break;
            }
        }
    }
    QCoreApplication::processEvents();
    return 0;
}
