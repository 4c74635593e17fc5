#pragma once
// Fluorescence-lifetime imaging: every pixel of an X x Y image carries a
// histogram of photon counts over B time bins. "Flim 3D Filter" sends the
// intensity of each completed pixel and, on request, has its FitThread fit
// every pixel into one lifetime colour image; "Flim 2D Filter" fits the
// selected pixel and sends its histogram beside the fitted curve; "Flim
// Control Filter" is the operator's panel that drives both. The three find each
// other by the partner search. Everything runs on the GUI thread except
// FitThread::run.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector>
#include <atomic>
#include <vector>

#include "base/ithread.h"
#include "display/framework/gplugin.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace flim {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor flim3dFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor flim2dFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor flimControlFilterType;

typedef double (*Model)(double t, const double* p);
struct ModelInfo {
    Model function;
    int params;  // A1, tau1[, A2, tau2[, A3, tau3]]
};
// Indexed by the model index: single, double and triple exponential.
PLOTDECK_EXPORT extern const ModelInfo MODELS[3];
PLOTDECK_EXPORT double flimExpo(double t, const double* p);
PLOTDECK_EXPORT double flimDoubleExpo(double t, const double* p);
PLOTDECK_EXPORT double flimTripleExpo(double t, const double* p);

// Picoseconds of bin j of m bins over the Z range physZ in the unit unitZ.
PLOTDECK_EXPORT std::vector<double> timeAxis(int m, int physZ, int unitZ);
// Fits a histogram from the six start values; fitted receives all six (those
// beyond the model's count unchanged). Returns lmfit's outcome; 9 (invalid
// input) without calling it for an empty histogram, an unknown model or a
// lifetime start value of 0 or below.
PLOTDECK_EXPORT int fitHistogram(const int32_t* counts, int m, int model, const double start[6],
                                 int unitZ, int physZ, double fitted[6]);
inline bool converged(int outcome) {
    return outcome >= 0 && outcome <= 3;
}
// The lifetime and amplitude of the largest component; ties go to the later one.
PLOTDECK_EXPORT void dominant(int model, const double p[6], double* tau, double* amplitude);
}  // namespace flim

// Fits every pixel histogram of a frame on a thread of its own. The GUI side
// prepares a calculation (setData) and changes the limits only while no run is
// active, and reads the image only after progress has reached 100.
class PLOTDECK_EXPORT FitThread : public IThread {
public:
    static constexpr int COLORS = 1276;

    FitThread();
    ~FitThread() override;

    // REQUIRES: the thread is not running. Copies every histogram.
    void setData(const QVector<QVector<int32_t>>& histograms, int bins, const double* start,
                 int unitZ, int physZ, int model, QVector<int32_t>* image);
    void run() override;
    // The colour word and amplitude of one histogram; 0.
    int calcFit(const QVector<int32_t>* histogram, int* color, double* amplitude) const;
    void setTauLimits(double tauMin, double tauMax);
    void setColorCoding(int coding);
    // The colour table index of a lifetime.
    int colorIndex(double tau) const;
    QColor color(int index) const { return table[static_cast<size_t>(index)]; }

    int getProgress() const { return progress.load(std::memory_order_acquire); }
    int getHistCount() const { return fitted; }
    double colorScale() const { return scale; }

private:
    std::atomic<int> progress{0};
    int minBins = 0;
    double starts[6] = {};
    int unitZ = 0, physZ = 0, model = 0;
    std::vector<QVector<int32_t>> copies;
    QVector<int32_t>* image = nullptr;  // owned by the 3-D filter
    std::vector<double> amplitudes;
    std::vector<int> fittedPixels;  // the pixel of each amplitude
    std::vector<QColor> table;
    int tauMin = 0, tauMax = 100;
    double scale = 12.76;
    int fitted = 0;
};

class Flim2DFilter;
class FlimControlFilter;

class PLOTDECK_EXPORT Flim3DFilter : public GPlugin {
    Q_OBJECT

public:
    Flim3DFilter(QWidget* parent, QString name);
    // Waits for a running calculation: the thread writes into this filter's image.
    ~Flim3DFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int range) override;
    void setDataRangeY(int range) override;
    void setDataRangeZ(int range) override;
    void setDataOffsetZ(int offset) override;
    void setDataPhysZ(int phys) override;
    void setDataUnitZ(int unit) override;
    void setData(const int* data, int count, int index) override;

    QString statusText() const;
    int model() const { return modelIndex; }
    const double* startValues() const { return startVals; }
    FitThread& fitThread() { return thread; }
    QTimer* pollTimer() const { return poll; }
    int partnerCount() const;
    bool isCalculating() const { return calculating; }

public slots:
    void checkForPartner(QString name, GPlugin* partner) override;
    void changeAlgorithm(int model);
    void calculateFlimImage();
    void fitParams(double* params);
    void checkForProgress();
    void setTauLimits(double tauMin, double tauMax);

private:
    void rebuild();

    QPointer<QFrame> frame;
    QLabel* status = nullptr;
    int x = 0, y = 0, bins = 0;
    int physZ = 0, offZ = 0, unitZ = 0;
    int modelIndex = 0;
    double startVals[6] = {};
    QVector<QVector<int32_t>> histograms;
    QVector<int32_t> image;  // intensities while collecting, colours after a fit
    bool fitEnable = false;
    bool fixedColor = false;
    bool calculating = false;
    FitThread thread;
    QTimer* poll = nullptr;
    QList<QPointer<Flim2DFilter>> partners;
};

class PLOTDECK_EXPORT Flim2DFilter : public GPlugin {
    Q_OBJECT

public:
    Flim2DFilter(QWidget* parent, QString name);
    ~Flim2DFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int range) override;
    void setDataRangeY(int range) override;
    void setDataRangeZ(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetZ(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysZ(int phys) override;
    void setDataUnitX(int unit) override;
    void setDataUnitZ(int unit) override;
    void setData(const int* data, int count, int index) override;

    void setCoord(QPoint p);
    void processHistogram(QPoint p);
    QPoint selected() const { return QPoint(selX, selY); }
    int model() const { return modelIndex; }
    const QVector<int32_t>& output() const { return out; }
    int partnerCount() const;

public slots:
    void checkForPartner(QString name, GPlugin* partner) override;
    void changeAlgorithm(int model);
    void fitParams(double* params);
    void calcFit(QVector<int32_t>* histogram);

private:
    void rebuild();

    QPointer<QFrame> frame;
    int x = 0, y = 0, bins = 0;
    int physZ = 0, offZ = 0, unitZ = 0;
    int modelIndex = 0;
    double startVals[6] = {};
    QVector<QVector<int32_t>> histograms;
    QVector<int32_t> out;
    int inputWords = 1;           // words of an incoming point
    std::vector<int32_t> passed;  // a block passed on before there are bins
    int selX = -1, selY = -1;
    QList<QPointer<FlimControlFilter>> partners;
};

class PLOTDECK_EXPORT FlimControlFilter : public GPlugin {
    Q_OBJECT

public:
    FlimControlFilter(QWidget* parent, QString name);
    ~FlimControlFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;

    int model() const { return modelIndex; }
    const double* startValues() const { return startVals; }
    QComboBox* modelBox() const { return modelCb; }
    QLineEdit* startEdit(int k) const { return starts[k]; }
    QLineEdit* resultEdit(int k) const { return results[k]; }
    QLineEdit* successEdit() const { return success; }
    QLineEdit* limitEdit(int k) const { return limits[k]; }
    QLabel* limitLabel(int k) const { return limitLabels[k]; }
    QPushButton* calculateButton() const { return calcBtn; }
    // Whether the row of component k (0 A, 1 B, 2 C) is shown.
    bool rowShown(int k) const;

public slots:
    void checkForPartner(QString name, GPlugin* partner) override;
    void fitResult(int result);
    void fitParams(double* params);
    void changeAlgorithm(int model);
    void calculateFlimImage();
    void showFitStartParams();
    void updateFit();

private:
    QPointer<QFrame> frame;
    int modelIndex = 0;
    double startVals[6] = {};
    QComboBox* modelCb = nullptr;
    QLineEdit* starts[6] = {};
    QLineEdit* results[6] = {};
    QWidget* rowWidgets[3][2] = {};  // component rows: start row, result row
    QLineEdit* success = nullptr;
    QLineEdit* limits[2] = {};
    QLabel* limitLabels[2] = {};
    QPushButton* calcBtn = nullptr;
    QList<QPointer<Flim2DFilter>> partners2d;
    QList<QPointer<Flim3DFilter>> partners3d;
};
