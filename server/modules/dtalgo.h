#pragma once
// The FFT module: averaged amplitude spectra of data channels, computed on the
// server. DtAlgoMgr keeps one DtAlgorithm per data channel whose data group uses
// algorithm 1; a DtAlgorithm collects the channel's samples from data telegrams,
// windows and transforms each full block, averages the bin magnitudes, scales
// them (linear, decibel or decibel per bandwidth) and cuts the result into TELLs
// of the same channel number, at most 123 values each.
//
// Neither class takes a lock: the caller serialises every call. The parameters
// are read from the client image, so the caller holds the processing mutex
// around each telegram it feeds.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/fft.h"
#include "base/telegram.h"

class DataModel;
struct ProductSpec;

class DtAlgorithm {
public:
    static constexpr int MAX_LENGTH = 65536;  // samples per transform, a power of two
    static constexpr int MIN_LENGTH = 128;
    static constexpr int MAX_VALUES = 123;  // values per result telegram
    static constexpr int CHANNELS = UcAddr::DATA_CHANNELS;

    enum Window : int { None = 0, Hamming = 1, Blackman = 2, FlatTop = 3 };
    enum Mode : int { Linear = 0, DbReference = 1, DbDensity = 2, DbInverse = 3 };

    // REQUIRES: 0 <= channel < CHANNELS.
    DtAlgorithm(int channel, DataModel* csImage);
    ~DtAlgorithm();
    DtAlgorithm(const DtAlgorithm&) = delete;
    DtAlgorithm& operator=(const DtAlgorithm&) = delete;

    // Feeds one data telegram; true when a new spectrum was queued.
    bool processDtTelegram(const UcTelegram* telegram);
    // The oldest queued result telegram, valid until the next call; null when none.
    const UcTelegram* getResult();

    // The steps, in the order a data telegram runs them.
    // Reloads the parameters when 907 asks for it, stores the samples and runs
    // the spectrum once a block is full; the rest of the samples is dropped.
    bool fftDataIn(const int* samples, int count);
    // Windows and transforms one block, sums its magnitudes and, every
    // `averages` blocks, scales the sums into the result; true then. The block
    // is `samples` (a whole one, as they came) or, when null, the one packed.
    bool fftProcessData(const int* samples = nullptr);
    // Forward transform in place, X(k) = sum x(j) e^(-2 pi i j k / n).
    // Returns the number of stages. REQUIRES: n a power of two, 2 <= n <= MAX_LENGTH.
    static int fftCalc(double* re, double* im, int n);
    // Queues the result bins of the output range as telegrams; the first carries tag.
    void fftQueData(unsigned short tag);
    // Clears every array and restarts the collection.
    void fftSetupBuffers();
    // False (nothing changed) for a code outside Window.
    bool fftChangeWindow(int window);

    int channel() const { return _channel; }
    int length() const { return _length; }
    int window() const { return _window; }
    int spectra() const { return _spectra; }
    int fill() const { return _fill; }
    // The window's value at sample i of the current block length.
    double windowValue(int i) const { return _windowTable[static_cast<size_t>(i)]; }
    int32_t result(int bin) const { return _result[static_cast<size_t>(bin)]; }
    size_t queued() const { return _queue.size(); }

private:
    void reloadParameters();
    void buildWindowTable();
    // The output range clamped to the spectrum; false when it is empty.
    bool outputRange(int* first, int* last) const;
    int param(int address, int index) const;

    DataModel* _csImage;  // not owned
    int32_t _channel;
    int32_t _fill = 0;
    int32_t _length = 1024;
    FftArray _sums;  // MAX_LENGTH
    // The block's samples as they came, so that the transform reads them
    // straight; once the offset changes within a block, its even and odd
    // samples windowed with the offset each came with (_packed).
    std::vector<int32_t, FftAllocator<int32_t>> _stored;  // MAX_LENGTH
    bool _packed = false;
    FftArray _scratchRe, _scratchIm;
    FftArray _workRe, _workIm;  // its second buffer
    FftArray _windowTable;      // MAX_LENGTH, for _length and _window
    int32_t _spectra = 0;
    int32_t _averages = 1;
    int32_t _window = None;
    bool _rms = true;
    int32_t _firstBin = 0, _lastBin = 0;
    int32_t _sampleRate = 0;
    int32_t _mode = Linear;
    int32_t _reference = 0;
    double _coherentGain = 1.0;
    bool _density = false;
    double _outputScale = 0.0;
    std::vector<int32_t> _result;  // MAX_LENGTH
    double _noiseBandwidth = 1.0;
    int32_t _restartCount = 0;
    int32_t _offset = 0;
    int32_t _refusedLength = 0;  // the last refused size, so it is traced once
    int32_t _refusedWindow = 0;
    std::deque<std::vector<int32_t>> _queue;  // whole telegrams as words
    UcTelegram _output{};
};

class DtAlgoMgr {
public:
    DtAlgoMgr(const ProductSpec* spec, DataModel* csImage);
    ~DtAlgoMgr();
    DtAlgoMgr(const DtAlgoMgr&) = delete;
    DtAlgoMgr& operator=(const DtAlgoMgr&) = delete;

    // Makes an algorithm for every data channel whose group uses algorithm 1 and
    // drops the others.
    void update();
    // update(), then the algorithm of the telegram's data channel, or null.
    DtAlgorithm* findAlgorithmForTel(const UcTelegram* telegram);
    DtAlgorithm* algorithm(int channel) const;

private:
    const ProductSpec* _spec;  // not owned
    DataModel* _csImage;       // not owned
    std::unique_ptr<DtAlgorithm> _algorithms[DtAlgorithm::CHANNELS];
};
