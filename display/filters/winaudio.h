#pragma once
// "Audio Output": plays the words of a stream as sound samples through the
// sound output of display/audioout.h, after an optional fixed high-pass and
// automatic gain; the data pass on unchanged. GUI thread only.

#include <QPointer>
#include <deque>
#include <memory>
#include <vector>

#include "display/filters/audioout.h"
#include "display/framework/gplugin.h"

class QCheckBox;
class QFrame;
class QSlider;

namespace winaudio {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor audioFilterType;
}

class PLOTDECK_EXPORT AudioFilter : public GPlugin {
    Q_OBJECT

public:
    static constexpr int CAPACITY = 10500;
    static constexpr int THRESHOLD = 10000;
    static constexpr int MAX_QUEUED = 8;

    AudioFilter(QWidget* parent, QString name);
    // Closes the device and releases every queued block.
    ~AudioFilter() override;

    QWidget* getWidget() override;
    void init() override;
    // Kept to the filter: the sound needs none of them.
    void setDataOrder(GPlugin::DataOrder) override {}
    void setDataEncoding(GPlugin::DataEncoding) override {}
    void setDataRangeX(int) override {}
    void setDataRangeY(int) override {}
    void setDataOffsetX(int) override {}
    void setDataOffsetY(int) override {}
    void setDataPhysY(int) override {}
    void setDataPhysVal(int) override {}
    void setDataUnitX(int) override {}
    void setDataUnitVal(int) override {}
    void setDataPhysX(int phys) override;
    void setData(const int* data, int count, int index) override;

    // One step of the high-pass.
    double iir(double x);
    void setCoeff();
    // Scales and plays count samples.
    void queueSound(const int* samples, int count);

    bool isOpen() const { return open; }
    int queued() const { return static_cast<int>(blocks.size()); }
    int getFill() const { return fill; }
    int getPeak() const { return peak; }
    QSlider* volumeSlider() const { return slider; }
    QCheckBox* muteBox() const { return mute; }
    QCheckBox* highPassBox() const { return highPass; }
    QCheckBox* agcBox() const { return agc; }

public slots:
    void volumeChanged(int volume);

private:
    void flush();
    void releaseDone();
    void closeDevice();

    QPointer<QFrame> frame;
    QSlider* slider = nullptr;
    QCheckBox* mute = nullptr;
    QCheckBox* highPass = nullptr;
    QCheckBox* agc = nullptr;
    std::unique_ptr<AudioOut> device;
    bool open = false;
    std::deque<std::unique_ptr<AudioBlock>> blocks;  // oldest first
    int order = 5;
    double b[6] = {};
    double a[6] = {};
    double x[6] = {};
    double y[6] = {};
    int peak = 0;
    std::vector<int> collected;
    std::vector<int> output;
    int fill = 0;
};
