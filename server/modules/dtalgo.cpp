/*
 * Turns the samples of the data channels into averaged magnitude spectra and cuts these into
 * telegrams. DtAlgoMgr keeps a DtAlgorithm for each channel whose data group asks for the FFT and
 * finds it for an incoming telegram. processDtTelegram gathers samples into a block, transforms it
 * and adds the magnitudes to running sums; once enough blocks are in, the sums are scaled to
 * integers and queued. The caller then fetches the telegrams with getResult. Parameters are read
 * from the client image only while its reload element is nonzero.
 */
#include "server/modules/dtalgo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/detail/simd4.h"
#include "base/fft.h"
#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procedure.h"

namespace {

// The angle constant the instrument's transform has always used; the tables
// keep it so spectra do not move against those recorded before.
constexpr double PI_A = 3.141592654;
constexpr double RMS = 0.7071067811865475;
constexpr int FFT_ALGORITHM = 1;

// Parameters (client image); [k] marks one value per channel.
constexpr int MAX_DGROUP_VALUES = 3939;

// coherentGain is the mean of the window; dividing a bin by it restores the amplitude the window
// took away. noiseBandwidth is used in the DbDensity mode only.
struct WindowInfo {
    double coherentGain;
    double noiseBandwidth;
};
// Indexed by the window number, so the order must stay None, Hamming, Blackman, FlatTop. Each gain
// equals the constant term of the formula in buildWindowTable, 0.54 for Hamming, and has to change
// with it.
constexpr WindowInfo WINDOWS[] = {
    {1.0, 1.0},
    {0.54, 1.362826},
    {0.42, 1.726757},
    {0.215578948, 3.770246506303},
};

// Shared by every transform size.
const FftTwiddles& tables() {
    // Built on the first call, and once only even if several threads arrive together.
    static const FftTwiddles t(DtAlgorithm::MAX_LENGTH, PI_A);
    return t;
}

int log2Of(int n) {
    // Rounds up: 1024 gives 10 and so does 1000.
    int s = 0;
    while ((1 << s) < n) ++s;
    return s;
}

bool validLength(int n) {
    // A power of two has a single bit set: 1024 & 1023 is 0, while 1000 & 999 is 992.
    return n >= DtAlgorithm::MIN_LENGTH && n <= DtAlgorithm::MAX_LENGTH && (n & (n - 1)) == 0;
}

// Truncates toward zero; saturates instead of the undefined conversion of an
// infinite or overlarge value, and gives 0 for an undefined one.
int32_t toInt(double v) {
    // NaN fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int32_t>(v);
}

// Linear output: the averaged, gain-corrected sums scaled into integers, the
// sums cleared. Same steps and rounding as the other modes.
CPU_BODY void scaleLinearBody(double* __restrict sums, int32_t* __restrict result, int first,
                              int last, int averages, double gain, bool density, double sqrtWidth,
                              double outputScale) {
    typedef int32_t v4si __attribute__((vector_size(16)));
    // A range may start at any bin, so result + i need not lie on a 16-byte boundary; this type
    // asks for int alignment only.
    typedef int32_t v4siu __attribute__((vector_size(16), aligned(4), may_alias));
    const double a = averages;
    const v4 va = {a, a, a, a}, vg = {gain, gain, gain, gain};
    const v4 vb = {sqrtWidth, sqrtWidth, sqrtWidth, sqrtWidth};
    const v4 vo = {outputScale, outputScale, outputScale, outputScale};
    const v4 hi = {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
    const v4 lo = {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0};
    const v4 zero = {0, 0, 0, 0};
    int i = first;
    // last is inclusive: for bins 0 to 9 this loop does 0 to 7 and the next one 8 and 9. Both must
    // calculate alike, or a value would depend on its place in the range.
    for (; i + 3 <= last; i += 4) {
        v4 e = LOAD4(sums + i);
        if (averages > 1) e = e / va;
        e = e / vg;
        if (density) e = e / vb;
        v4 v = e * vo;
        // Only NaN differs from itself. This must precede the limits, since v < hi is false for
        // NaN and would make it 2147483647 instead of the 0 that toInt gives.
        v = v == v ? v : zero;
        v = v < hi ? v : hi;
        v = v > lo ? v : lo;
        *reinterpret_cast<v4siu*>(result + i) = __builtin_convertvector(v, v4si);
        STORE4(sums + i, zero);
    }
    for (; i <= last; ++i) {
        double e = sums[i];
        if (averages > 1) e /= averages;
        e /= gain;
        if (density) e /= sqrtWidth;
        result[i] = toInt(e * outputScale);
        sums[i] = 0.0;
    }
}

// The common body built with AVX2 instructions, so it may run only on a processor that has them;
// scaleLinear makes that choice.
__attribute__((target("avx2"))) void scaleLinearAvx2(double* __restrict sums,
                                                     int32_t* __restrict result, int first,
                                                     int last, int averages, double gain,
                                                     bool density, double sqrtWidth,
                                                     double outputScale) {
    scaleLinearBody(sums, result, first, last, averages, gain, density, sqrtWidth, outputScale);
}

void scaleLinearPlain(double* __restrict sums, int32_t* __restrict result, int first, int last,
                      int averages, double gain, bool density, double sqrtWidth,
                      double outputScale) {
    scaleLinearBody(sums, result, first, last, averages, gain, density, sqrtWidth, outputScale);
}

void scaleLinear(double* sums, int32_t* result, int first, int last, int averages, double gain,
                 bool density, double sqrtWidth, double outputScale) {
    if (fftPath() != FftPlain)
        scaleLinearAvx2(sums, result, first, last, averages, gain, density, sqrtWidth, outputScale);
    else
        scaleLinearPlain(sums, result, first, last, averages, gain, density, sqrtWidth,
                         outputScale);
}

#undef CPU_BODY

}  // namespace

// ---------------------------------------------------------------------------
// DtAlgorithm

DtAlgorithm::DtAlgorithm(int channel, DataModel* csImage)
    : _csImage(csImage),
      _channel(channel),
      _sums(MAX_LENGTH),
      _stored(MAX_LENGTH),
      _scratchRe(MAX_LENGTH / 2),
      _scratchIm(MAX_LENGTH / 2),
      _workRe(MAX_LENGTH / 2),
      _workIm(MAX_LENGTH / 2),
      _windowTable(MAX_LENGTH),
      _result(MAX_LENGTH) {
    // The buffers already have their largest size, so a new block length never reallocates them.
    // The table is needed at once because samples may arrive before a reload is requested.
    buildWindowTable();
}

DtAlgorithm::~DtAlgorithm() = default;

// A missing image, element or index reads as 0. As an average count that yields no spectra; as a
// window it selects None.
int DtAlgorithm::param(int address, int index) const {
    GenericDate* el = _csImage ? _csImage->getElement(address) : nullptr;
    if (!el || index < 0 || index >= el->getArraySize()) return 0;
    return el->getInt32(index);
}

// True means a spectrum was completed. With an empty bin range nothing is queued, so getResult may
// still give null. The output carries the tag of the telegram that completed the block.
bool DtAlgorithm::processDtTelegram(const UcTelegram* telegram) {
    const int words = std::min(ucDataWords(telegram), UC_MAX_DATA_WORDS);
    if (!fftDataIn(telegram->Data, words)) return false;
    fftQueData(static_cast<unsigned short>(ucTag(telegram->CNo) & 0xFFFF));
    return true;
}

// Oldest telegram first, null when none is left. The pointer refers to _output, which the next
// fetched telegram overwrites.
const UcTelegram* DtAlgorithm::getResult() {
    if (_queue.empty()) return nullptr;
    const std::vector<int32_t>& words = _queue.front();
    std::memcpy(&_output, words.data(), words.size() * sizeof(int32_t));
    _queue.pop_front();
    return &_output;
}

void DtAlgorithm::reloadParameters() {
    const int k = _channel;
    _restartCount = param(Param::FftRestart, k);
    _rms = param(Param::FftRms, 0) != 0;
    _firstBin = param(Param::FftFirstBin, k);
    _lastBin = param(Param::FftLastBin, k);
    _sampleRate = param(Param::FftSampleRate, k);
    _outputScale = param(Param::FftScale, k);
    _offset = param(Param::FftOffset, k);
    _reference = param(Param::FftReference, k);
    // The decibel modes multiply by the reference again, which cancels this division; in Linear it
    // remains. A reference of 0 skips it.
    if (_reference != 0) _outputScale /= _reference;
    const int length = param(Param::FftSize, k);
    // Buffers are reset only on a real change, because a reload can run for many telegrams in a
    // row and would otherwise keep discarding the average.
    if (length != _length) {
        if (validLength(length)) {
            _length = length;
            fftSetupBuffers();
            buildWindowTable();
        } else if (length != _refusedLength) {
            traceError(false,
                       "FFT channel %d: size %d refused, it must be a power of two "
                       "from %d to %d",
                       k, length, MIN_LENGTH, MAX_LENGTH);
            // Remembered so that a size that stays wrong is traced once, not at each reload.
            _refusedLength = length;
        }
    }
    const int window = param(Param::FftWindow, 0);
    if (window != _window) fftChangeWindow(window);
    _averages = param(Param::FftAverages, 0);
    _mode = param(Param::FftYMode, k);
    _density = param(Param::FftDensity, 0) != 0;
}

bool DtAlgorithm::fftDataIn(const int* samples, int count) {
    if (param(Param::FftReload, 0) != 0) {
        // Saved first, because the reload overwrites _offset and the stored samples still need the
        // old one.
        const int offset = _offset;
        reloadParameters();
        // The samples so far keep the offset they came with.
        if (_fill > 0 && !_packed && _offset != offset) {
            fftPackSamples(_stored.data(), _fill, 0, offset, _windowTable.data(), _scratchRe.data(),
                           _scratchIm.data());
            _packed = true;
        }
    }
    // A telegram holding a whole block is transformed straight from its own memory, without the
    // copy into _stored.
    if (_fill == 0 && count >= _length) return fftProcessData(samples);
    const int take = std::min(count, _length - _fill);
    if (_packed) {
        fftPackSamples(samples, take, _fill, _offset, _windowTable.data(), _scratchRe.data(),
                       _scratchIm.data());
    } else if (take > 0) {
        std::memcpy(&_stored[static_cast<size_t>(_fill)], samples,
                    static_cast<size_t>(take) * sizeof(int));
    }
    _fill += take;
    if (_fill < _length) return false;
    _fill = 0;
    // Null says that the block already lies in the scratch arrays with offset and window applied.
    return fftProcessData(_packed ? nullptr : _stored.data());
}

// Limits the wanted bins to the lower half of the spectrum: at size 1024, -5 to 9999 becomes 0 to
// 511. False means that no bin is left.
bool DtAlgorithm::outputRange(int* first, int* last) const {
    *first = std::max(_firstBin, 0);
    *last = std::min(_lastBin, _length / 2 - 1);
    return *first <= *last;
}

// With 4 averages and a restart count of 10, blocks 1 to 4 are summed, block 4 returns true, 5 to
// 10 are skipped and block 11 starts the next average.
bool DtAlgorithm::fftProcessData(const int* samples) {
    const int n = _length;
    const int m = n / 2;
    int first = 0, last = 0;
    const bool haveRange = outputRange(&first, &last);
    if (_spectra < _averages) {
        // The block is real: one transform of half the length over the even and
        // odd samples (stored so as they came) gives the same bins as the full
        // complex transform.
        double* zr = _scratchRe.data();
        double* zi = _scratchIm.data();
        const int end = samples ? fftTransformSamples(samples, _offset, _windowTable.data(), zr, zi,
                                                      _workRe.data(), _workIm.data(), m, tables())
                                : fftTransform(zr, zi, _workRe.data(), _workIm.data(), m, tables());
        // The transform may end in either pair of buffers, so the pointers are switched instead of
        // copying.
        if (end == FftInWork) {
            zr = _workRe.data();
            zi = _workIm.data();
        }
        // A sine of amplitude 1000 that falls on a bin, with no window, has magnitude 500 * n;
        // times 2 / n this gives 1000, or 707 with _rms.
        const double scale = (_rms ? RMS : 1.0) / n;
        if (haveRange) {
            double* sums = _sums.data();
            int k = first;
            // Bin 0 has no mirrored partner, so it takes the single scale where the others take
            // twice that.
            if (k == 0) sums[k++] += std::fabs(zr[0] + zi[0]) * scale;
            fftAddMagnitudes(zr, zi, tables(), m, k, last, 2.0 * scale, sums);
        }
    }
    ++_spectra;
    bool ready = false;
    if (_spectra == _averages) {
        const double binWidth = static_cast<double>(_sampleRate) / n;
        const double r = _reference;
        double level = 1.0;
        if (_mode == DbReference) level = r * RMS;
        if (_mode == DbDensity || _mode == DbInverse) level = 1.0 / (r * 0.316);
        const double sqrtWidth = std::sqrt(binWidth);
        if (_mode == Linear && haveRange) {
            scaleLinear(_sums.data(), _result.data(), first, last, _averages, _coherentGain,
                        _density, sqrtWidth, _outputScale);
        }
        for (int i = first; haveRange && _mode != Linear && i <= last; ++i) {
            double e = _sums[static_cast<size_t>(i)];
            if (_averages > 1) e /= _averages;
            e /= _coherentGain;
            if (_density) e /= sqrtWidth;
            // The floor keeps log10 away from zero; an empty bin counts as 0.001, which is -60 dB
            // before the level is applied.
            const double lim = std::max(e, 0.001);
            int32_t v = 0;
            switch (_mode) {
                case Linear:
                    v = toInt(e * _outputScale);
                    break;
                case DbReference:
                    // A bin equal to level gives 0, and one ten times as large gives 20 times the
                    // scale set in the image.
                    v = toInt(20.0 * r * std::log10(lim / level) * _outputScale);
                    break;
                case DbInverse:
                    v = toInt(20.0 * r * std::log10(lim * level) * _outputScale);
                    break;
                case DbDensity: {
                    const double d = 20.0 * r * std::log10(lim * level);
                    // Takes off the noise bandwidth of a bin in decibels: a product of 100 lowers
                    // the value by 20.
                    v = toInt((d - 10.0 * r * std::log10(binWidth * _noiseBandwidth)) *
                              _outputScale);
                    break;
                }
                default:
                    break;
            }
            _result[static_cast<size_t>(i)] = v;
            _sums[static_cast<size_t>(i)] = 0.0;
        }
        ready = true;
    }
    _packed = false;
    // A restart count above the averages only thins out the output.
    if (_spectra >= _restartCount && _spectra >= _averages) _spectra = 0;
    return ready;
}

// Complex transform in place, returning the base-2 logarithm of n. n must not exceed MAX_LENGTH,
// the size of each work half; the work space is per thread, so parallel calls do not disturb each
// other.
int DtAlgorithm::fftCalc(double* re, double* im, int n) {
    thread_local std::vector<double> work(static_cast<size_t>(MAX_LENGTH) * 2);
    double* workRe = work.data();
    double* workIm = workRe + MAX_LENGTH;
    if (fftTransform(re, im, workRe, workIm, n, tables()) == FftInWork) {
        std::memcpy(re, workRe, static_cast<size_t>(n) * sizeof(double));
        std::memcpy(im, workIm, static_cast<size_t>(n) * sizeof(double));
    }
    return log2Of(n);
}

// Splits the range into pieces of at most MAX_VALUES. Each piece states its start relative to the
// first bin, and only the first carries the tag; the others have 0 there.
void DtAlgorithm::fftQueData(unsigned short tag) {
    int first = 0, last = 0;
    if (!outputRange(&first, &last)) return;
    for (int start = first; start <= last; start += MAX_VALUES) {
        const int count = std::min(MAX_VALUES, last - start + 1);
        std::vector<int32_t> words(static_cast<size_t>(5 + count));
        // The byte count leaves out one word of the five-word head: 10 values take 60 bytes and
        // are entered as 56.
        words[0] = 16 + 4 * count;
        words[1] = UC_TELL;
        words[2] = UcAddr::DATA_FIRST + _channel;
        words[3] = start - first;
        words[4] = start == first ? ucMakeCNo(tag, 0) : 0;
        std::memcpy(&words[5], &_result[static_cast<size_t>(start)],
                    static_cast<size_t>(count) * sizeof(int32_t));
        _queue.push_back(std::move(words));
    }
}

// _stored needs no clearing, as _fill = 0 makes its contents unused. Spectra already queued stay
// queued.
void DtAlgorithm::fftSetupBuffers() {
    std::fill(_sums.begin(), _sums.end(), 0.0);
    std::fill(_scratchRe.begin(), _scratchRe.end(), 0.0);
    std::fill(_scratchIm.begin(), _scratchIm.end(), 0.0);
    std::fill(_result.begin(), _result.end(), 0);
    _fill = 0;
    _packed = false;
    _spectra = 0;
}

// An unknown number leaves the current window and its sums in force and returns false.
bool DtAlgorithm::fftChangeWindow(int window) {
    if (window < None || window > FlatTop) {
        if (window != _refusedWindow) {
            traceError(false, "FFT channel %d: unknown window %d refused", _channel, window);
            _refusedWindow = window;
        }
        return false;
    }
    _window = window;
    _coherentGain = WINDOWS[window].coherentGain;
    _noiseBandwidth = WINDOWS[window].noiseBandwidth;
    // Blocks of two windows must not be averaged together.
    fftSetupBuffers();
    buildWindowTable();
    return true;
}

// Depends on both _length and _window, so it must run again after either changes.
void DtAlgorithm::buildWindowTable() {
    const int n = _length;
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the last sample at exactly 1, which makes the window symmetric:
        // Hamming starts and ends at 0.08 and peaks near 1.
        const double x = static_cast<double>(i) / (n - 1);
        double w = 1.0;
        switch (_window) {
            case Hamming:
                w = 0.54 - 0.46 * std::cos(6.283185308 * x);
                break;
            case Blackman:
                w = 0.42 - 0.5 * std::cos(6.283185308 * x) + 0.08 * std::cos(12.566370616 * x);
                break;
            case FlatTop:
                w = 0.215578948 - 0.41663158 * std::cos(6.283185308 * x) +
                    0.277263158 * std::cos(12.566370616 * x) -
                    0.083578947 * std::cos(18.849555924 * x) +
                    0.006947368 * std::cos(25.132741232 * x);
                break;
            default:
                break;
        }
        _windowTable[static_cast<size_t>(i)] = w;
    }
}

// ---------------------------------------------------------------------------
// DtAlgoMgr

DtAlgoMgr::DtAlgoMgr(const ProductSpec* spec, DataModel* csImage)
    : _spec(spec), _csImage(csImage) {}

DtAlgoMgr::~DtAlgoMgr() = default;

// Runs for each telegram looked up, so a changed data group takes effect with the next one. An
// existing object is kept, with its partial average, while its group still asks for the FFT.
void DtAlgoMgr::update() {
    GenericDate* groups = _csImage ? _csImage->getElement(Param::ChanDGroup) : nullptr;
    // traceError returns true when the condition does not hold, a null element included; the slots
    // then stay as they were.
    if (traceError(groups && groups->getArraySize() < MAX_DGROUP_VALUES,
                   "FFT module: no usable channel data groups (id:%d)", Param::ChanDGroup)) {
        Procedure::postMessage(_csImage, MSG_ASSERTION, -1);
        return;
    }
    // Only the data channels have slots; the soft channels behind them are never fed.
    const int count = std::min(groups->getArraySize(), DtAlgorithm::CHANNELS);
    for (int k = 0; k < count; ++k) {
        const DataGroup* group = productSpecFindDGroup(_spec, groups->getInt32(k));
        if (!group || group->algorithm != FFT_ALGORITHM) {
            // Discards the channel's partial sums and unfetched telegrams, so pointers handed out
            // earlier for this channel end here.
            _algorithms[k].reset();
        } else if (!_algorithms[k]) {
            _algorithms[k] = std::make_unique<DtAlgorithm>(k, _csImage);
        }
    }
}

// Null for a telegram outside the data channels or a channel without the FFT. Use the pointer
// before the next lookup, which may delete the object.
DtAlgorithm* DtAlgoMgr::findAlgorithmForTel(const UcTelegram* telegram) {
    update();
    if (!ucIsDataChannel(telegram->Addr)) return nullptr;
    return algorithm(telegram->Addr - UcAddr::DATA_FIRST);
}

DtAlgorithm* DtAlgoMgr::algorithm(int channel) const {
    if (channel < 0 || channel >= DtAlgorithm::CHANNELS) return nullptr;
    return _algorithms[channel].get();
}
