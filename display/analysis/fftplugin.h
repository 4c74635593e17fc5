#pragma once
// "FFT Data Filter" (FftFilter): collects the samples of one channel into
// blocks of N, windows and transforms each block, averages a number of
// transforms and hands every finished spectrum on as one Cyclic line of
// integers, with an X axis in hertz and a value scale that fits the chosen
// scaling. GUI thread only; a transform of more than 32768 points lets the GUI
// process its events between passes, and data that arrive meanwhile are dropped.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/fft.h"
#include "display/framework/gplugin.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class Savable;
class UnitEdit;

namespace fftplugin {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor fftFilterType;
}

class PLOTDECK_EXPORT FftFilter : public GPlugin {
    Q_OBJECT

public:
    enum Scaling { MagnitudeV = 0, MagnitudeDbV = 1, PowerDensity = 2, PowerSpectrum = 3 };
    static constexpr int32_t NO_BLOCK = 0xFFFFFFF;  // fill count while no block is open

    FftFilter(QWidget* parent, QString name);
    ~FftFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataTrigger(GPlugin::DataTrigger trigger) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    // Transforms n points in place (forward, no scaling); false when it gave
    // up because the block it belongs to was abandoned during event processing.
    // REQUIRES: n a power of two, n <= the FFT size.
    bool Fft(double* re, double* im, int n);

    // State for the owner and the tests.
    int fftSize() const { return fftN; }
    int firstBin() const { return binFirst; }
    int lastBin() const { return binLast; }
    int outputInterval() const { return outInterval; }
    int maxFftSize() const { return maxFft; }
    double sampleRate() const { return fs; }
    int pointsPerLine() const { return ppl; }
    int fillCount() const { return fill; }
    int blockCounter() const { return blocks; }
    bool isCyclic() const { return cyclic; }
    bool is48Bit() const { return decode48; }
    double valueScale() const { return scale; }
    QString infoText() const;
    UnitEdit* minEdit() const { return fminEdit; }
    UnitEdit* maxEdit() const { return fmaxEdit; }
    UnitEdit* pointsEdit() const { return pointEdit; }
    UnitEdit* averageEdit() const { return avgEdit; }
    QComboBox* windowBox() const { return windowCb; }
    QComboBox* scalingBox() const { return scalingCb; }
    QCheckBox* sqrtHzBox() const { return sqrtHzCb; }
    QCheckBox* syncBox() const { return syncCb; }
    QWidget* controlPanel() const { return panel; }
    QPushButton* toggleButton() const { return toggleBtn; }
    QProgressBar* progressBar() const { return progress; }
    Savable* savable(const QString& name) const;

public slots:
    void changeFftFmin();
    void changeFftFmax();
    void changePoints();
    void changeFftWindow(int window);
    void changeFftAvg();
    void changeFftYScaling(int scaling);
    void changeSqrtHz(int state);
    void changePckSync(int state);
    void changeEnable(int state);
    void savableChanged(QString name, QString value);
    void toggleCtrl(bool collapse);
    void toggleCtrl();

private:
    void updateSampleRate();
    void checkFreqTopRange(bool snap);
    void calculateFftSize();
    void setupBuffers();
    void buildWindow();
    void adaptResolution();
    void processBlock();
    void outputSpectrum();
    void setWindowInfo(int window);
    int averages() const;
    bool logMode() const;
    static bool passHook(int pass, void* self);

    // Buffers of N (the transform works on N/2 complex points of the real block).
    std::vector<double> realBuf, sums, imSums, windowTab;
    FftArray zr, zi, wr, wi;
    std::vector<int32_t> outWords;
    std::unique_ptr<FftTwiddles> twiddles;
    int32_t fill = NO_BLOCK;
    int32_t nextIndex = 0;
    int32_t fftN = 1024;
    int32_t blocks = 0;
    int32_t maxAverages = 16384;
    int32_t maxFft = 0x1000000;
    int32_t binFirst = 0, binLast = 0;
    int32_t outInterval = 0;
    double fs = 1.0;
    bool lowerLast = true;
    double noiseBw = 1.0;
    double gain = 1.0;
    int32_t inPhysX = 0;
    int32_t inPhysVal = 13107;
    int32_t ppl = 2;
    int32_t inUnitX = 0x80;
    int32_t outUnitX = 0x37F;
    bool cyclic = false;
    int32_t inUnitVal = 0x280;
    int32_t outUnitVal = 0x280;
    double scale = 100.0;
    bool enabled = true;
    bool showProgress = false;
    bool rms = true;
    bool decode48 = false;
    bool allow48 = true;
    int32_t exponent = 0;
    bool complexAvg = false;
    bool periodMode = false;
    bool transforming = false;  // events are being processed between passes
    QElapsedTimer progressTimer;
    QElapsedTimer passTimer;  // the last event processing between passes

    Savable* windowSav = nullptr;
    Savable* avgSav = nullptr;
    Savable* scalingSav = nullptr;
    Savable* minSav = nullptr;
    Savable* maxSav = nullptr;
    Savable* sqrtHzSav = nullptr;
    Savable* syncSav = nullptr;

    QPointer<QFrame> frame;
    QHBoxLayout* row = nullptr;
    QWidget* panel = nullptr;
    QLabel* collapsedLabel = nullptr;
    QPushButton* toggleBtn = nullptr;
    bool collapsed = false;
    UnitEdit* fminEdit = nullptr;
    UnitEdit* fmaxEdit = nullptr;
    UnitEdit* pointEdit = nullptr;
    QLabel* pointCaption = nullptr;
    UnitEdit* avgEdit = nullptr;
    QComboBox* windowCb = nullptr;
    QComboBox* scalingCb = nullptr;
    QCheckBox* sqrtHzCb = nullptr;
    QCheckBox* syncCb = nullptr;
    QLabel* syncCaption = nullptr;
    QCheckBox* enableCb = nullptr;
    QLabel* info = nullptr;
    QProgressBar* progress = nullptr;
};
