#pragma once
// "Zeph Filter" (ZephFilter): evaluates wavelength sweeps of a two-channel
// interferometer signal. Channel A carries a reference spectrum with a dip,
// channel B the fringes of the measured cavity. Each sweep is evaluated when
// the next one begins: four blocks, two per sweep direction, each fit a
// Gaussian dip to A and an Airy comb to B; the fringes of B between the dips of
// a pair give that direction's distance, and one record with both distances and
// their mean goes downstream. GUI thread only.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "display/framework/gplugin.h"

class QFrame;
class QLineEdit;
class QPushButton;
class RecordOut;
class QWidget;

namespace zephfilter {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor zephFilterType;
}

class PLOTDECK_EXPORT ZephFilter : public GPlugin {
    Q_OBJECT

public:
    static constexpr double WAVELENGTH = 1535.3928;  // nm
    static constexpr double DELTA = 0.52;            // nm between the two wavelengths

    struct FitResult {
        double centre = 0.0;     // dip centre: in the block while fitting, then in the sweep
        double phase = 0.0;      // comb phase at the dip, 0 <= phase < 1
        double frequency = 0.0;  // fringes per sample
        int32_t count = 0;
        int32_t dipResult = 0;  // evaluations when converged, else minus the outcome
        int32_t combResult = 0;
        double total = 0.0;
        double distance = 0.0;  // nm
        bool valid = false;     // the block lay inside the collected sweep
    };

    // Model functions of the fits.
    static double gauss(double x, const double* p);
    static double comb(double x, const double* p);
    // Means of 16 samples from sample 1 on: (maximum, minimum, range), both
    // starting from sample 0.
    static void calcYRange(const double* v, int n, double* max, double* min, double* range);

    ZephFilter(QWidget* parent, QString name);
    ~ZephFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    // Notes the words of a point; the encoding passes on unchanged.
    void setDataEncoding(GPlugin::DataEncoding e) override;
    void setData(const int* data, int count, int index) override;

    // Evaluates the collected sweep; true when every block gave a dip and a
    // count, so a record can go out.
    bool processData(bool save);
    void calcFits(const double* a, const double* b, int samples, int dumpIndex, FitResult* result);
    // Fringes of B between the dips of p and q; -1 when a fringe frequency
    // gives no period.
    int countMaxima(const FitResult& p, const FitResult& q, int dumpIndex);
    // The record of two distances in nm, with its metadata.
    void sendRecord(double forward, double backward);

    int collected() const { return count; }
    bool isBroken() const { return broken; }
    int outputCounter() const { return outCounter; }
    const FitResult& result(int block) const { return results[block]; }
    QLineEdit* sampleCountEdit() const { return sampleEdit; }
    QLineEdit* blockStartEdit(int k) const { return startEdits[k]; }
    // Rows 3 to 6 of the panel: "Fringe WL", "Phase Values", "Iters/Error", "Distance".
    QLineEdit* field(int row, int block) const { return fields[row][block]; }
    QPushButton* saveButton() const { return save; }
    // Where the dump files went last (empty when none).
    const QStringList& dumpFiles() const { return dumps; }

private:
    void store(const int* data, int records, int index);
    // A new file in the snapshot folder (or the current one): never through a
    // link, never over an existing file.
    bool openDump(const QString& base, RecordOut* out);

    std::vector<double> chA, chB, smooth, deriv;
    int pointWords = 2;  // words of an incoming point; a record takes two
    int count = 0;
    bool broken = false;
    int outCounter = 0;
    FitResult results[4];
    QStringList dumps;

    QPointer<QFrame> frame;
    QLineEdit* sampleEdit = nullptr;
    QLineEdit* startEdits[4] = {};
    QLineEdit* fields[4][4] = {};
    QPushButton* save = nullptr;
};
