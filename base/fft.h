#pragma once
// The fast Fourier transform the spectra of the server and of the displays
// share: a self-sorting (Stockham) radix-2 transform whose passes run over
// neighbouring values, so each vectorises, plus the helpers that compute a
// real block's spectrum with one transform of half its length.
//
// Functions without state; a twiddle table is read-only once built, so any
// number of threads may transform with one table at the same time.

#include <cstddef>
#include <new>
#include <vector>

// Storage for the arrays a transform reads and writes: each starts on a cache
// line, so that no vector load or store of the passes spans two lines (with
// AVX-512 every one would, from where a plain allocation starts).
template <class T>
struct FftAllocator {
    typedef T value_type;
    static constexpr std::align_val_t LINE{64};
    FftAllocator() = default;
    template <class U>
    FftAllocator(const FftAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), LINE)); }
    void deallocate(T* p, size_t) { ::operator delete(p, LINE); }
    template <class U>
    bool operator==(const FftAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const FftAllocator<U>&) const {
        return false;
    }
};
typedef std::vector<double, FftAllocator<double>> FftArray;

// The twiddle factors e^(-i pi j / h) of every half length h below maxLength,
// at [h + j]. pi is the angle constant the spectra are computed with (a caller
// whose recorded spectra used a rounded constant keeps it).
class FftTwiddles {
public:
    // REQUIRES: maxLength a power of two, at least 2.
    FftTwiddles(int maxLength, double pi);

    int maxLength() const { return _maxLength; }
    const double* re() const { return _re.data(); }
    const double* im() const { return _im.data(); }

private:
    int _maxLength;
    std::vector<double> _re, _im;
};

// Where fftTransform left its result.
enum FftEnd : int { FftGaveUp = -1, FftInPlace = 0, FftInWork = 1 };

// Called before every pass with the pass number (0 first) and the context;
// false makes the transform give up before it touches the arrays again.
typedef bool (*FftPassHook)(int pass, void* context);

// Forward transform X(k) = sum x(j) e^(-2 pi i j k / n), no scaling, ping-ponging
// between (re, im) and (workRe, workIm); returns where the result ended.
// REQUIRES: n a power of two, 1 <= n <= tw.maxLength(); all four arrays hold n.
int fftTransform(double* re, double* im, double* workRe, double* workIm, int n,
                 const FftTwiddles& tw, FftPassHook hook = nullptr, void* context = nullptr);

// A real block x of 2m samples, weighted by w, as the
// complex input z of the half-length transform: its even samples in zr, its
// odd ones in zi. w is never null (a rectangular window is all ones).
void fftPackReal(const double* x, const double* w, int m, double* zr, double* zi);

// Integer samples of a real block as they come, count of them from position at
// of the block on: each less the offset, times its window value w[at + i], into
// the same places fftPackReal puts them (so a block can be packed piece by piece
// as its samples arrive, with the same products).
void fftPackSamples(const int* samples, int count, int at, double offset, const double* w,
                    double* zr, double* zi);

// fftPackSamples of a whole block of 2m samples and then fftTransform of the
// m values in zr, zi, with the same result to the last bit; a long block is
// read straight into the transform's first passes, so the packed block makes
// no trip through memory (zr, zi may be left as they were).
int fftTransformSamples(const int* samples, double offset, const double* w, double* zr, double* zi,
                        double* workRe, double* workIm, int m, const FftTwiddles& tw,
                        FftPassHook hook = nullptr, void* context = nullptr);

// Bins first..last (1 <= first, last < m) of the real block from the
// half-length transform z: sums[k] += |X(k)| * scale.
// REQUIRES: tw.maxLength() >= 2m.
void fftAddMagnitudes(const double* zr, const double* zi, const FftTwiddles& tw, int m, int first,
                      int last, double scale, double* sums);

// The same bins as complex values: sumRe[k] += Re X(k), sumIm[k] += Im X(k).
void fftAddBins(const double* zr, const double* zi, const FftTwiddles& tw, int m, int first,
                int last, double* sumRe, double* sumIm);

// Whether the processor runs AVX2; asked once, at first use.
bool fftHaveAvx2();

// The forms of the loops above, each with the same result to the bit. The
// block passes of a long transform take four lanes at a time (FftPlain, for
// any x86-64, and FftAvx2) or eight (FftAvx512, and FftWideAvx2: the same
// eight-lane loops built for AVX2, which runs their logic on processors
// without AVX-512).
enum FftPath : int { FftPlain = 0, FftAvx2 = 1, FftWideAvx2 = 2, FftAvx512 = 3 };

// The forms this processor runs, FftPlain first.
std::vector<FftPath> fftPathsHere();
// The form in use: the fastest this processor runs unless fftUsePath chose one.
FftPath fftPath();
// Makes every transform of the program take path (tests run each form with
// it); a form this processor does not run is ignored. Returns the one before.
FftPath fftUsePath(FftPath path);
