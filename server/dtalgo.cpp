/*
 * Turns the sample stream of each FFT channel into averaged spectra and hands them out as
 * telegrams. DtAlgoMgr keeps a DtAlgorithm for each channel whose data group asks for the FFT and
 * finds the one an incoming telegram belongs to. processDtTelegram collects samples until a block
 * is full, windows and transforms it, and adds the bin magnitudes to running sums; once enough
 * spectra are summed, it scales the average and queues it. The caller then fetches telegrams with
 * getResult until that returns null. All channels share one set of lookup tables, constant once
 * built.
 */
#include "dtalgo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "datamodel.h"
#include "procedure.h"
#include "productspec.h"
#include "trace.h"

namespace {

// The angle constant the instrument's transform has always used; the tables
// keep it so spectra do not move against those recorded before.
constexpr double PI_A = 3.141592654;
constexpr double RMS = 0.7071067811865475;
constexpr int FFT_ALGORITHM = 1;

// Parameters (client image); [k] marks one value per channel.
constexpr int P_WINDOW = 898;
constexpr int P_AVERAGES = 899;
constexpr int P_MODE = 900;         // [k]
constexpr int P_DENSITY = 901;
constexpr int P_LENGTH = 902;       // [k]
constexpr int P_RMS = 903;
constexpr int P_FIRST_BIN = 904;    // [k]
constexpr int P_LAST_BIN = 905;     // [k]
constexpr int P_SAMPLE_RATE = 906;  // [k]
constexpr int P_RELOAD = 907;
constexpr int P_REFERENCE = 908;    // [k]
constexpr int P_SCALE = 909;        // [k]
constexpr int P_RESTART = 911;      // [k]
constexpr int P_OFFSET = 916;       // [k]
constexpr int ADDR_CHAN_DGROUP = 59;
constexpr int MAX_DGROUP_VALUES = 3939;

// Both values follow from the window's cosine terms: the gain is its mean, the noise bandwidth its
// mean square over the squared mean. For 0.54 - 0.46 cos that is (0.54² + 0.46²/2) / 0.54² =
// 1.3628.
struct WindowInfo {
    double coherentGain;
    double noiseBandwidth;
};
// Indexed by window number, so the row order must match the window enum. The gains repeat the
// constant terms in buildWindowTable, and both places must change together.
constexpr WindowInfo WINDOWS[] = {
    {1.0, 1.0},
    {0.54, 1.362826},
    {0.42, 1.726757},
    {0.215578948, 3.770246506303},
};

// Twiddle factors e^(-i pi j / h) of every stage with half length h, at [h + j],
// and the 16-bit reversal of every index. Shared by every transform size.
struct Tables {
    std::vector<double> wr, wi;
    std::vector<uint16_t> rev16;
    Tables() : wr(DtAlgorithm::MAX_LENGTH), wi(DtAlgorithm::MAX_LENGTH), rev16(65536) {
        // The stage of half length h fills entries h to 2h - 1, so the stages lie one behind the
        // other without overlap: h = 4 uses 4 to 7, h = 8 uses 8 to 15.
        for (int h = 1; h < DtAlgorithm::MAX_LENGTH; h *= 2) {
            for (int j = 0; j < h; ++j) {
                const double t = PI_A * j / h;
                wr[static_cast<size_t>(h + j)] = std::cos(t);
                wi[static_cast<size_t>(h + j)] = -std::sin(t);
            }
        }
        for (uint32_t i = 0; i < 65536; ++i) {
            uint32_t r = 0;
            for (int b = 0; b < 16; ++b) r |= ((i >> b) & 1u) << (15 - b);
            rev16[i] = static_cast<uint16_t>(r);
        }
    }
};

// Built on the first call, which C++ makes thread-safe for a local static, and only read
// afterwards.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Rounds up when n is no power of two; the callers here rely on powers of two, where the result is
// exact (1024 gives 10).
int log2Of(int n) {
    int s = 0;
    while ((1 << s) < n) ++s;
    return s;
}

bool validLength(int n) {
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 1024 & 1023 is 0,
    // 1000 & 999 is not.
    return n >= DtAlgorithm::MIN_LENGTH && n <= DtAlgorithm::MAX_LENGTH && (n & (n - 1)) == 0;
}

// Truncates toward zero; saturates instead of the undefined conversion of an
// infinite or overlarge value, and gives 0 for an undefined one.
int32_t toInt(double v) {
    // Must come first: comparisons with NaN are false, so it would fall through both limits to the
    // cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int32_t>(v);
}

// One butterfly stage pass over the whole array. Kept apart so the compiler may
// vectorise the inner loop; the AVX2 clone is picked at load time where the CPU has it.
__attribute__((target_clones("avx2", "default"))) void stages(double* __restrict re,
                                                                double* __restrict im, int n,
                                                                const double* __restrict wr,
                                                                const double* __restrict wi) {
    // Half lengths 1 and 2 have the twiddles 1 and -i: no multiplications.
    for (int i = 0; i < n; i += 2) {
        const double ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 1] = ar - br;
        im[i + 1] = ai - bi;
    }
    if (n >= 4) {
        for (int i = 0; i < n; i += 4) {
            double ar = re[i], ai = im[i], br = re[i + 2], bi = im[i + 2];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 2] = ar - br;
            im[i + 2] = ai - bi;
            ar = re[i + 1];
            ai = im[i + 1];
            br = im[i + 3];   // times -i
            bi = -re[i + 3];
            re[i + 1] = ar + br;
            im[i + 1] = ai + bi;
            re[i + 3] = ar - br;
            im[i + 3] = ai - bi;
        }
    }
    // Input must already be in bit-reversed order. Each pass merges neighbouring transforms of
    // length h into one of length 2h, with its twiddles at offset h of the shared tables.
    for (int h = 4; h < n; h *= 2) {
        const double* tr = wr + h;
        const double* ti = wi + h;
        for (int base = 0; base < n; base += 2 * h) {
            double* __restrict ar = re + base;
            double* __restrict ai = im + base;
            double* __restrict br = re + base + h;
            double* __restrict bi = im + base + h;
            for (int j = 0; j < h; ++j) {
                const double xr = tr[j] * br[j] - ti[j] * bi[j];
                const double xi = tr[j] * bi[j] + ti[j] * br[j];
                // The differences are stored first because they need the old ar and ai, which the
                // next two lines overwrite.
                br[j] = ar[j] - xr;
                bi[j] = ai[j] - xi;
                ar[j] += xr;
                ai[j] += xi;
            }
        }
    }
}

void bitReverse(double* re, double* im, int n) {
    const Tables& t = tables();
    // Keeps the top bits of the 16-bit reversal, which are the reversal for n. For n = 8 the shift
    // is 13, and index 1 reverses to 32768, giving 4. n may be at most 65536.
    const int shift = 16 - log2Of(n);
    for (int i = 0; i < n; ++i) {
        const int j = t.rev16[static_cast<size_t>(i)] >> shift;
        // Swaps each pair once; without the test the second visit would undo the first.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// DtAlgorithm

DtAlgorithm::DtAlgorithm(int channel, DataModel* csImage)
    : _csImage(csImage),
      _channel(channel),
      _real(MAX_LENGTH),
      _sums(MAX_LENGTH),
      _scratchRe(MAX_LENGTH / 2),
      _scratchIm(MAX_LENGTH / 2),
      _windowTable(MAX_LENGTH),
      _result(MAX_LENGTH) {
    // The buffers are allocated for the largest length, so later changes need no reallocation. The
    // table is needed from the start because reloadParameters rebuilds it only when length or
    // window changes.
    buildWindowTable();
}

DtAlgorithm::~DtAlgorithm() = default;

// Gives 0 for a missing image, element or index. The range is tested here because getInt32 would
// read a negative index as 0 and treat one past the end as a fatal error.
int DtAlgorithm::param(int address, int index) const {
    GenericDate* el = _csImage ? _csImage->getElement(address) : nullptr;
    if (!el || index < 0 || index >= el->getArraySize()) return 0;
    return el->getInt32(index);
}

// True means that an average was completed by this telegram, not that output is waiting: with an
// empty bin range nothing is queued, and getResult returns null.
bool DtAlgorithm::processDtTelegram(const UcTelegram* telegram) {
    const int words = std::min(ucDataWords(telegram), UC_MAX_DATA_WORDS);
    if (!fftDataIn(telegram->Data, words)) return false;
    fftQueData(static_cast<unsigned short>(ucTag(telegram->CNo) & 0xFFFF));
    return true;
}

// The returned telegram lives in _output and is overwritten by the next successful call, so use or
// copy it before asking again.
const UcTelegram* DtAlgorithm::getResult() {
    if (_queue.empty()) return nullptr;
    const std::vector<int32_t>& words = _queue.front();
    std::memcpy(&_output, words.data(), words.size() * sizeof(int32_t));
    _queue.pop_front();
    return &_output;
}

// Runs for every data telegram while the reload parameter is nonzero. It therefore resets the
// buffers only on a real change of length or window; otherwise the running block and average would
// be lost each time.
void DtAlgorithm::reloadParameters() {
    const int k = _channel;
    _restartCount = param(P_RESTART, k);
    _rms = param(P_RMS, 0) != 0;
    _firstBin = param(P_FIRST_BIN, k);
    _lastBin = param(P_LAST_BIN, k);
    _sampleRate = param(P_SAMPLE_RATE, k);
    _outputScale = param(P_SCALE, k);
    _offset = param(P_OFFSET, k);
    _reference = param(P_REFERENCE, k);
    // A reference of 0 leaves the scale undivided. In the decibel modes, fftProcessData multiplies
    // by the reference again.
    if (_reference != 0) _outputScale /= _reference;
    const int length = param(P_LENGTH, k);
    if (length != _length) {
        if (validLength(length)) {
            _length = length;
            fftSetupBuffers();
            buildWindowTable();
        } else if (length != _refusedLength) {
            traceError(false, "FFT channel %d: size %d refused, it must be a power of two "
                       "from %d to %d", k, length, MIN_LENGTH, MAX_LENGTH);
            // Remembered so that the same bad size is logged once and not with every reload. The
            // length in use stays in force.
            _refusedLength = length;
        }
    }
    const int window = param(P_WINDOW, 0);
    if (window != _window) fftChangeWindow(window);
    _averages = param(P_AVERAGES, 0);
    _mode = param(P_MODE, k);
    _density = param(P_DENSITY, 0) != 0;
}

bool DtAlgorithm::fftDataIn(const int* samples, int count) {
    if (param(P_RELOAD, 0) != 0) reloadParameters();
    for (int i = 0; i < count; ++i) {
        // _fill outlives the call, so a block may be gathered from several telegrams.
        _real[static_cast<size_t>(_fill)] = static_cast<double>(samples[i]) - _offset;
        if (++_fill >= _length) {
            _fill = 0;
            return fftProcessData();
        }
    }
    return false;
}

bool DtAlgorithm::outputRange(int* first, int* last) const {
    *first = std::max(_firstBin, 0);
    *last = std::min(_lastBin, _length / 2 - 1);
    // Both ends are inclusive. The last bin is limited to half the length minus one, the highest
    // one computed: at length 1024 a request for 600 becomes 511. False means that no bin is left.
    return *first <= *last;
}

// Works through a cycle counted by _spectra. With 4 averages and a restart count of 10, blocks 1
// to 4 are summed, block 4 delivers the result, blocks 5 to 10 are only counted, and then the
// count returns to 0. With 0 averages nothing is summed and no result becomes ready.
bool DtAlgorithm::fftProcessData() {
    const int n = _length;
    const int m = n / 2;
    int first = 0, last = 0;
    const bool haveRange = outputRange(&first, &last);
    if (_spectra < _averages) {
        // The block is real: one transform of half the length over the even and
        // odd samples gives the same bins as the full complex transform.
        double* zr = _scratchRe.data();
        double* zi = _scratchIm.data();
        const double* x = _real.data();
        const double* w = _windowTable.data();
        for (int i = 0; i < m; ++i) {
            // Even samples become the real part and odd samples the imaginary part, each with the
            // window weight of its original position.
            zr[i] = x[2 * i] * w[2 * i];
            zi[i] = x[2 * i + 1] * w[2 * i + 1];
        }
        fftCalc(zr, zi, m);
        const Tables& t = tables();
        const double* tr = t.wr.data() + m;  // e^(-i pi k / m) = e^(-2 pi i k / n)
        const double* ti = t.wi.data() + m;
        // Dividing by n makes the result independent of the block length: a sine of amplitude A
        // centred on a bin gives A·n/2, hence A/2 here, and the doubling below restores A.
        const double scale = (_rms ? RMS : 1.0) / n;
        for (int k = first; haveRange && k <= last; ++k) {
            // The packed spectrum repeats after m bins, so bin 0 is its own mirror; m - 0 would
            // lie one past the transformed data.
            const int mk = k == 0 ? 0 : m - k;
            // Separates the spectra of the even samples (er, ei) and the odd samples (orr, oi)
            // using the symmetry of real input. Turning the odd part by the twiddle and adding it
            // gives bin k of the full transform.
            const double er = 0.5 * (zr[k] + zr[mk]);
            const double ei = 0.5 * (zi[k] - zi[mk]);
            const double orr = 0.5 * (zi[k] + zi[mk]);
            const double oi = -0.5 * (zr[k] - zr[mk]);
            const double xr = er + tr[k] * orr - ti[k] * oi;
            const double xi = ei + tr[k] * oi + ti[k] * orr;
            const double magnitude = std::sqrt(xr * xr + xi * xi) * scale;
            // Bins above 0 are doubled for the energy in their mirrored negative frequencies; bin
            // 0 has no such partner.
            _sums[static_cast<size_t>(k)] += k == 0 ? magnitude : 2.0 * magnitude;
        }
    }
    ++_spectra;
    bool ready = false;
    // Equality, not "at least", makes the result appear once per cycle even if counting goes on to
    // a larger restart count.
    if (_spectra == _averages) {
        const double binWidth = static_cast<double>(_sampleRate) / n;
        const double r = _reference;
        double level = 1.0;
        if (_mode == DbReference) level = r * RMS;
        if (_mode == DbDensity || _mode == DbInverse) level = 1.0 / (r * 0.316);
        const double densityScale = _density ? 1.0 / std::sqrt(binWidth) : 1.0;
        for (int i = first; haveRange && i <= last; ++i) {
            double e = _sums[static_cast<size_t>(i)];
            if (_averages > 1) e /= _averages;
            // Makes up for the window's attenuation, so a steady tone reads the same with any
            // window.
            e /= _coherentGain;
            if (_density) e *= densityScale;
            // Keeps the logarithm finite for a silent bin. In DbReference mode with r = 1 and
            // scale 10, the floor gives 20·log10(0.001 / 0.7071) = -56.99, stored as -569.
            const double lim = std::max(e, 0.001);
            int32_t v = 0;
            switch (_mode) {
            case Linear:
                v = toInt(e * _outputScale);
                break;
            case DbReference:
                v = toInt(20.0 * r * std::log10(lim / level) * _outputScale);
                break;
            case DbInverse:
                v = toInt(20.0 * r * std::log10(lim * level) * _outputScale);
                break;
            case DbDensity: {
                const double d = 20.0 * r * std::log10(lim * level);
                // Subtracts the width of noise that one bin collects. At a rate of 48000 and
                // length 1024 a bin is 46.875 wide; times 1.362826 for Hamming this is 63.88, so
                // 18.05 dB come off before scaling.
                v = toInt((d - 10.0 * r * std::log10(binWidth * _noiseBandwidth)) * _outputScale);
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
    // A restart count above the averages only thins out the output.
    if (_spectra >= _restartCount && _spectra >= _averages) _spectra = 0;
    return ready;
}

// Transforms in place without scaling and returns the number of stages. n must be a power of two
// of at least 2, and the reordering has to precede the butterflies.
int DtAlgorithm::fftCalc(double* re, double* im, int n) {
    const int stageCount = log2Of(n);
    bitReverse(re, im, n);
    const Tables& t = tables();
    stages(re, im, n, t.wr.data(), t.wi.data());
    return stageCount;
}

// Splits the bin range into telegrams of at most MAX_VALUES values, which getResult hands out in
// the same order.
void DtAlgorithm::fftQueData(unsigned short tag) {
    int first = 0, last = 0;
    if (!outputRange(&first, &last)) return;
    for (int start = first; start <= last; start += MAX_VALUES) {
        const int count = std::min(MAX_VALUES, last - start + 1);
        std::vector<int32_t> words(static_cast<size_t>(5 + count));
        // Counts bytes after this word: four header words and the values. 100 values give 416 in a
        // telegram of 105 words.
        words[0] = 16 + 4 * count;
        words[1] = UC_TELL;
        words[2] = UcAddr::DATA_FIRST + _channel;
        // The offset is relative to the first bin sent, not to bin 0, so the receiver can join the
        // pieces. Only the first piece carries the tag; the others have 0.
        words[3] = start - first;
        words[4] = start == first ? ucMakeCNo(tag, 0) : 0;
        std::memcpy(&words[5], &_result[static_cast<size_t>(start)],
                    static_cast<size_t>(count) * sizeof(int32_t));
        _queue.push_back(std::move(words));
    }
}

// Drops the partial block and the unfinished average together. Whole buffers are cleared, not just
// the current length, while results already queued stay.
void DtAlgorithm::fftSetupBuffers() {
    std::fill(_real.begin(), _real.end(), 0.0);
    std::fill(_sums.begin(), _sums.end(), 0.0);
    std::fill(_scratchRe.begin(), _scratchRe.end(), 0.0);
    std::fill(_scratchIm.begin(), _scratchIm.end(), 0.0);
    std::fill(_result.begin(), _result.end(), 0);
    _fill = 0;
    _spectra = 0;
}

// A refused number leaves the current window in use. The range check must precede the lookup in
// WINDOWS.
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

// Needs _length and _window to be set beforehand. Dividing by n - 1 makes the window symmetric
// with both ends included: Hamming starts and ends at 0.54 - 0.46 = 0.08. An unlisted window
// leaves the weight at 1.
void DtAlgorithm::buildWindowTable() {
    const int n = _length;
    for (int i = 0; i < n; ++i) {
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

// Brings the slots in line with the current data groups. An existing algorithm is kept, so its
// collected samples and sums survive the call.
void DtAlgoMgr::update() {
    GenericDate* groups = _csImage ? _csImage->getElement(ADDR_CHAN_DGROUP) : nullptr;
    if (traceError(groups && groups->getArraySize() < MAX_DGROUP_VALUES,
                   "FFT module: no usable channel data groups (id:%d)", ADDR_CHAN_DGROUP)) {
        // Leaves the slots as they were when the group list is missing or too large.
        Procedure::postMessage(_csImage, MSG_ASSERTION, -1);
        return;
    }
    // Only the data channels have slots; the soft channels behind them are never fed.
    const int count = std::min(groups->getArraySize(), DtAlgorithm::CHANNELS);
    for (int k = 0; k < count; ++k) {
        const DataGroup* group = productSpecFindDGroup(_spec, groups->getInt32(k));
        if (!group || group->algorithm != FFT_ALGORITHM) {
            // Destroys the algorithm with its queued results, so pointers handed out earlier for
            // this channel become invalid.
            _algorithms[k].reset();
        } else if (!_algorithms[k]) {
            _algorithms[k] = std::make_unique<DtAlgorithm>(k, _csImage);
        }
    }
}

// Updates before the lookup, so a changed channel assignment already applies to this telegram.
DtAlgorithm* DtAlgoMgr::findAlgorithmForTel(const UcTelegram* telegram) {
    update();
    if (!ucIsDataChannel(telegram->Addr)) return nullptr;
    return algorithm(telegram->Addr - UcAddr::DATA_FIRST);
}

// Null for a channel out of range as well as for one without the FFT.
DtAlgorithm* DtAlgoMgr::algorithm(int channel) const {
    if (channel < 0 || channel >= DtAlgorithm::CHANNELS) return nullptr;
    return _algorithms[channel].get();
}
