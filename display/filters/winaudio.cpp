// "Audio Output": a stream made audible.
#include "display/filters/winaudio.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/qthelpers.h"

namespace {

GPlugin* audioFilterFactory(QWidget* parent, QString name) {
    return new AudioFilter(parent, std::move(name));
}

const double B0 = 0.9736340395806279;
const double COEFF_B[6] = {B0,
                           -4.868170197903139,
                           9.736340395806279,
                           -9.736340395806279,
                           4.868170197903139,
                           -0.9736340395806279};
const double COEFF_A[6] = {1.0,
                           -4.9462238256402395,
                           9.786242434707658,
                           -9.681365100840091,
                           4.7888983545640516,
                           -0.9475518622416068};

}  // namespace

namespace winaudio {
const GPlugin::PluginDescriptor audioFilterType(QStringLiteral("Audio Output"),
                                                QStringLiteral("Convert data stream into sound."),
                                                0x1101, audioFilterFactory);
}

AudioFilter::AudioFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &winaudio::audioFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* column = new QVBoxLayout(frame);
    qth_setLayoutParams(column, 0, -1);
    auto* top = new QHBoxLayout;
    qth_setLayoutParams(top, 0, 5);
    auto* bottom = new QHBoxLayout;
    qth_setLayoutParams(bottom, 0, 5);
    column->addLayout(top);
    column->addLayout(bottom);
    top->addWidget(new QLabel(tr("Volume"), frame));
    slider = new QSlider(Qt::Horizontal, frame);
    slider->setRange(0, 99);
    slider->setTracking(true);
    top->addWidget(slider);
    mute = new QCheckBox(tr("Mute"), frame);
    top->addWidget(mute);
    highPass = new QCheckBox(tr("HighPass"), frame);
    agc = new QCheckBox(tr("AGC"), frame);
    bottom->addWidget(highPass);
    bottom->addWidget(agc);
    for (QCheckBox* c : {mute, highPass, agc}) c->setChecked(true);
    connect(slider, &QSlider::valueChanged, this, &AudioFilter::volumeChanged);
    init();
}

AudioFilter::~AudioFilter() {
    closeDevice();
    delete frame;
}

QWidget* AudioFilter::getWidget() {
    return frame;
}

void AudioFilter::closeDevice() {
    if (device) {
        // Closing marks every written block done, so all of them can go.
        device->close();
        for (auto& blk : blocks)
            if (blk->prepared) device->unprepare(blk.get());
    }
    blocks.clear();
    device.reset();
    open = false;
}

void AudioFilter::init() {
    if (collected.empty()) {
        collected.assign(CAPACITY, 0);
        output.assign(CAPACITY, 0);
    }
    // A device opened by an earlier init is closed, its blocks released.
    closeDevice();
    device = audioCreate();
    open = device && device->open(0) == 0;
    if (open) {
        uint32_t volume = 0;
        if (device->getVolume(&volume) == 0)
            slider->setValue(static_cast<int>((volume & 0xFFFF) * 99 / 65535));
    }
    setCoeff();
    GPlugin::init();
}

void AudioFilter::setCoeff() {
    for (int i = 0; i <= order; ++i) {
        b[i] = COEFF_B[i];
        a[i] = COEFF_A[i];
        x[i] = 0;
        y[i] = 0;
    }
}

double AudioFilter::iir(double in) {
    for (int i = order; i >= 1; --i) {
        x[i] = x[i - 1];
        y[i] = y[i - 1];
    }
    x[0] = in;
    double out = b[0] * x[0];
    for (int i = 1; i <= order; ++i) out += b[i] * x[i] - a[i] * y[i];
    y[0] = out;
    return out;
}

void AudioFilter::setDataPhysX(int phys) {
    GPlugin::setDataPhysX(phys);
}

void AudioFilter::setData(const int* data, int count, int index) {
    const int* p = data;
    int left = count;
    while (left > 0) {
        // A packet that would overflow the buffer sends what is there first.
        if (fill > 0 && fill + left > CAPACITY) flush();
        const int n = std::min(left, CAPACITY - fill);
        std::copy(p, p + n, collected.begin() + fill);
        fill += n;
        p += n;
        left -= n;
        if (fill >= THRESHOLD) flush();
    }
    GPlugin::setData(data, count, index);
}

void AudioFilter::flush() {
    if (!mute->isChecked()) {
        if (highPass->isChecked())
            for (int k = 0; k < fill; ++k) {
                const double v = iir(collected[static_cast<size_t>(k)]);
                collected[static_cast<size_t>(k)] =
                    static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
            }
        // One sample in 129 goes: the sound keeps pace with the stream.
        int n = 0;
        for (int k = 0; static_cast<int64_t>(129) * k / 128 < fill; ++k)
            output[static_cast<size_t>(n++)] = collected[static_cast<size_t>(129 * k / 128)];
        queueSound(output.data(), n);
    }
    fill = 0;
}

void AudioFilter::releaseDone() {
    while (!blocks.empty() && (blocks.front()->flags.load() & AUDIO_DONE)) {
        device->unprepare(blocks.front().get());
        blocks.pop_front();
    }
}

void AudioFilter::queueSound(const int* samples, int count) {
    if (count <= 0) return;
    if (agc->isChecked()) {
        int64_t m = 0;
        for (int k = 0; k < count; ++k) m = std::max<int64_t>(m, std::llabs(samples[k]));
        peak = m == 0 ? 1 : static_cast<int>(std::min<int64_t>(m, INT32_MAX));
    } else if (peak == 0) {
        peak = 1;
    }
    if (!open) return;
    releaseDone();
    // A device that falls behind gets no more than a few blocks to catch up on.
    if (static_cast<int>(blocks.size()) >= MAX_QUEUED) return;
    auto block = std::make_unique<AudioBlock>();
    block->samples.resize(static_cast<size_t>(count));
    const double p = peak;
    for (int k = 0; k < count; ++k) {
        const double v = std::trunc(samples[k] / p * 16768);
        block->samples[static_cast<size_t>(k)] =
            static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    if (device->prepare(block.get()) != 0) return;
    if (device->write(block.get()) != 0) {
        // A block the device never took is released at once.
        block->flags.fetch_or(AUDIO_DONE);
        device->unprepare(block.get());
        return;
    }
    blocks.push_back(std::move(block));
    releaseDone();
}

void AudioFilter::volumeChanged(int volume) {
    if (!open) return;
    const uint32_t level = std::min<uint32_t>(static_cast<uint32_t>(volume) * 65535u / 99u, 65535u);
    device->setVolume(level + level * 65536u);
}
