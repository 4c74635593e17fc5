#include "util/framebuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/algo.h"
#include "base/error.h"

namespace {

// The metadata a ZQX_Meta record stands for, in the order they are applied.
std::pair<int, int>* metaFromRecord(const ZQX_Meta& m, std::pair<int, int> (&out)[12]) {
    const long double px = static_cast<long double>(m.rangeX - 1) * m.pitchX;
    const long double py = static_cast<long double>(m.rangeY - 1) * m.pitchY;
    const double rotation = M_PI * m.rotation * (1.0 / 65536.0);
    const double valueOffset = static_cast<double>(m.valueOffset) /
                               (static_cast<double>(m.valueResolution) / m.valueDivisor);
    int i = 0;
    out[i++] = {FrameBuffer::DataOrder, m.order};
    out[i++] = {FrameBuffer::DataRangeX, m.rangeX};
    out[i++] = {FrameBuffer::DataRangeY, m.rangeY};
    out[i++] = {FrameBuffer::DataPhysX, algoNearest(static_cast<float>(px))};
    out[i++] = {FrameBuffer::DataPhysY, algoNearest(static_cast<float>(py))};
    out[i++] = {FrameBuffer::DataPhysVal,
                algoNearest(1.0 / static_cast<double>(m.valueResolution))};
    out[i++] = {FrameBuffer::DataUnitX, m.unitX};
    out[i++] = {FrameBuffer::DataUnitVal, m.unitVal};
    out[i++] = {FrameBuffer::DataRotation, algoNearest(rotation)};
    out[i++] = {FrameBuffer::DataOffsetX, algoNearest(0.5 * static_cast<double>(px) + m.offsetX)};
    out[i++] = {FrameBuffer::DataOffsetY, algoNearest(0.5 * static_cast<double>(py) + m.offsetY)};
    out[i++] = {FrameBuffer::DataOffsetVal, algoNearest(valueOffset)};
    return out + i;
}

}  // namespace

FrameBuffer::FrameBuffer() {
    initMetaData();
    geometryStep();
}

FrameBuffer::FrameBuffer(const int* samples, int count, int position, const ZQX_Meta* meta) {
    initMetaData();
    if (meta) setMetaData(meta);
    _dfltSize = count;
    _active = true;
    _frameStart = position;
    geometryStep();
    int n = std::max(0, std::min<int>(count, static_cast<int>(std::min(_capacity, kMaxElements))));
    if (n > 0 && samples) std::memcpy(_data.get(), samples, sizeof(int) * static_cast<size_t>(n));
    _fill = n;
}

FrameBuffer::FrameBuffer(const FrameBuffer& other, bool withSortBuffer) {
    copyScalars(other);
    copyMetaData(other);
    unsigned sortSize = 0;
    if (withSortBuffer) {
        long long xy = static_cast<long long>(_xPixels) * _yPixels;
        sortSize = xy < 0 || xy > kMaxElements ? kMaxElements + 1 : static_cast<unsigned>(xy);
    }
    if (other._capacity != 0 || sortSize != 0) reallocBuffer(other._capacity, sortSize);
    if (_capacity != 0 && other._data)
        std::memcpy(_data.get(), other._data.get(), sizeof(int) * _capacity);
}

FrameBuffer::~FrameBuffer() {
    closeLog();
}

FrameBuffer& FrameBuffer::operator=(const FrameBuffer& other) {
    if (this == &other) return *this;
    copyScalars(other);
    copyMetaData(other);
    _sortBuffer.reset();
    _sortSize = 0;
    if (_capacity != other._capacity) reallocBuffer(other._capacity, 0);
    _active = true;
    geometryStep();
    unsigned n = std::min(_capacity, other._capacity);
    if (n != 0 && other._data) std::memcpy(_data.get(), other._data.get(), sizeof(int) * n);
    _fill = std::min<long long>(other._fill, n);
    return *this;
}

void FrameBuffer::copyScalars(const FrameBuffer& o) {
    _active = o._active;
    _append = o._append;
    _dfltSize = o._dfltSize;
    _sampleWords = o._sampleWords;
    _order = o._order;
    _xPixels = o._xPixels;
    _yPixels = o._yPixels;
    _frameStart = o._frameStart;
    _size = o._size;
    _dimensions = o._dimensions;
    _fill = o._fill;
    _frameCount = o._frameCount;
    _logScale = o._logScale;
    _logOffset = o._logOffset;
    _createNew = o._createNew;
}

void FrameBuffer::copyMetaData(const FrameBuffer& o) {
    if (o._metaRecord) {
        _metaRecord = std::make_unique<ZQX_Meta>(*o._metaRecord);
        std::pair<int, int> pairs[12];
        std::pair<int, int>* end = metaFromRecord(*_metaRecord, pairs);
        _meta.clear();
        for (auto* p = pairs; p != end; ++p) _meta[p->first] = p->second;
    } else {
        _metaRecord.reset();
        _meta = o._meta;
    }
}

void FrameBuffer::init(const FrameBuffer* other) {
    _data.reset();
    _sortBuffer.reset();
    _sortSize = 0;
    _capacity = 0;
    if (other) {
        copyScalars(*other);
        copyMetaData(*other);
        return;
    }
    // The data log runs on independently of the buffer's contents.
    _active = false;
    _append = true;
    _dfltSize = 0;
    _sampleWords = 1;
    _order = 0;
    _xPixels = 1;
    _yPixels = 1;
    _frameStart = 0;
    _size = 0;
    _dimensions = 0;
    _fill = 0;
    _frameCount = 0;
    _metaRecord.reset();
    initMetaData();
}

void FrameBuffer::setDfltBufSize(int size, bool append) {
    _append = append;
    _dfltSize = size;
    geometryStep();
}

void FrameBuffer::clear() {
    _fill = 0;
    _frameStart = 0;
}

void FrameBuffer::setFrameSize() {
    geometryStep();
}

void FrameBuffer::geometryStep() {
    const unsigned oldSize = _size;
    const int oldDimensions = _dimensions;
    long long size = 0;
    int dimensions = 0;
    if (_active) {
        const long long x = _xPixels;
        const long long y = _yPixels;
        const int imageDims = y < 2 ? 1 : 2;
        switch (_order) {
            case cyclic:
                size = x;
                dimensions = 1;
                break;
            case forFor:
            case backBack:
                size = x * y;
                dimensions = imageDims;
                break;
            case forBack:
            case backFor:
                size = 2 * x * y;
                dimensions = imageDims;
                break;
            default:
                size = _dfltSize;
                break;
        }
    }
    size *= _sampleWords;
    // A negative or oversized frame can never be allocated; as an unsigned
    // size it is refused by reallocBuffer below.
    _size = size < 0 || size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<unsigned>(size);
    _dimensions = dimensions;
    if (_size != oldSize || _dimensions != oldDimensions) {
        _fill = 0;
        _frameStart = 0;
    }
    if (_active && _capacity < _size) reallocBuffer(_size, 0);
}

void FrameBuffer::reallocBuffer(unsigned capacity, unsigned sortSize) {
    _capacity = capacity;
    _data.reset();
    _sortBuffer.reset();
    _sortSize = 0;
    if (capacity > kMaxElements || sortSize > kMaxElements) {
        _capacity = 0;
        throw OomError();
    }
    if (capacity != 0) {
        _data.reset(new (std::nothrow) int[capacity]());
        if (!_data) {
            _capacity = 0;
            throw OomError();
        }
    }
    if (sortSize != 0) {
        _sortBuffer.reset(new (std::nothrow) int[sortSize]());
        if (!_sortBuffer) {
            _data.reset();
            _capacity = 0;
            throw OomError();
        }
        _sortSize = sortSize;
    }
}

void FrameBuffer::setSampleWords(int words) {
    words = std::max(1, words);
    if (words == _sampleWords) return;
    _sampleWords = words;
    geometryStep();
}

void FrameBuffer::setActive(bool on) {
    if (on == _active) return;
    if (on) {
        _active = true;
        geometryStep();
        return;
    }
    _fill = 0;
    _frameStart = 0;
    reallocBuffer(0, 0);
    _frameCount = 0;
    _active = false;
    _size = 0;
    _dimensions = 0;
}

int FrameBuffer::addData(const int* samples, int count, int position) {
    const long long size = _size;
    if (size == 0 || _size > _capacity || !_data || count <= 0 || !samples)
        return _fill == size ? -1 : 0;
    long long overflow = 0;
    // Copies count samples to data[e ..], clipped at the frame end.
    auto place = [&](long long e, long long n, const int* from) {
        n = std::min(n, size - e);
        if (e >= 0 && n > 0) std::memcpy(&_data[e], from, sizeof(int) * static_cast<size_t>(n));
    };
    auto continueFrame = [&](long long e) {
        long long end = e + count;
        if (end > size) overflow = end - size;
        place(e, count, samples);
        _fill = static_cast<int>(std::min(end, size));
    };

    if (_order != linear) {
        long long e = static_cast<long long>(position) - _frameStart;
        if (e >= _fill && e < size) {
            continueFrame(e);
        } else {
            // The new frame is the one that holds the run's last sample.
            _fill = 0;
            ++_frameCount;
            const uint32_t last =
                static_cast<uint32_t>(position) + static_cast<uint32_t>(count) - 1u;
            _frameStart = static_cast<int>(last - last % _size);
            e = static_cast<long long>(position) - _frameStart;
            if (e < 0) {
                long long keep = std::max(0LL, e + count);
                place(0, keep, samples + (count - keep));
                _fill = static_cast<int>(std::min(keep, size));
            } else {
                place(e, count, samples);
                _fill = static_cast<int>(std::min(e + count, size));
            }
        }
    } else {
        const long long effective = _append ? _fill : position;
        const long long e = effective - _frameStart;
        if (e >= _fill && e < size) {
            continueFrame(e);
        } else {
            // In append mode the buffer starts over at 0, so that the next runs
            // continue it; a run longer than the frame keeps its first samples
            // and hands back the rest.
            _fill = 0;
            ++_frameCount;
            _frameStart = _append ? 0 : static_cast<int>(effective);
            long long take = std::min<long long>(count, size);
            overflow = count - take;
            place(0, take, samples);
            _fill = static_cast<int>(take);
        }
    }
    if (overflow > 0) return static_cast<int>(overflow);
    return _fill == size ? -1 : 0;
}

bool FrameBuffer::getFilled() const {
    return _size != 0 && static_cast<unsigned>(_fill) == _size;
}

int* FrameBuffer::getData(unsigned* fill) {
    if (fill) *fill = static_cast<unsigned>(_fill);
    return _data.get();
}

int FrameBuffer::sortData(int* image, bool forward, int fillValue) {
    const long long x = _xPixels;
    const long long y = _yPixels;
    if (!image || x <= 0 || y <= 0) return 0;
    std::fill(image, image + x * y, fillValue);
    if (!_data || _capacity == 0) return 0;

    long long walk = _fill;
    if (_fill > 0 && static_cast<long long>(_fill) == static_cast<long long>(_size) - 1 &&
        static_cast<unsigned>(_fill) < _capacity) {
        // One sample short: repeat the last one rather than leave a hole.
        _data[_fill] = _data[_fill - 1];
        walk = _fill + 1;
    } else if (static_cast<unsigned>(_fill) < _capacity) {
        std::fill(&_data[_fill], _data.get() + _capacity, 0);
    }
    walk = std::min<long long>(walk, _capacity);
    if (_frameStart < 0) return 0;

    const bool twoPasses = _order == forBack || _order == backFor;
    long long p = _frameStart;
    long long i = 0;
    int placed = 0;
    while (i < walk) {
        const long long q = p / x;
        const long long c = p % x;
        const long long len = std::min(x - c, walk - i);
        const long long line = twoPasses ? q / 2 : q;
        long long row = line % y;
        // The first frame and every second one after it are stored bottom-up.
        if ((line / y) % 2 == 0) row = y - 1 - row;
        bool passForward;
        switch (_order) {
            case forFor:
                passForward = true;
                break;
            case forBack:
                passForward = q % 2 == 0;
                break;
            case backFor:
                passForward = q % 2 == 1;
                break;
            default:
                passForward = false;
                break;
        }
        int* rowStart = image + row * x;
        if (passForward && forward) {
            std::memcpy(rowStart + c, &_data[i], sizeof(int) * static_cast<size_t>(len));
            placed += static_cast<int>(len);
        } else if (!passForward && !forward) {
            for (long long k = 0; k < len; ++k) rowStart[x - 1 - (c + k)] = _data[i + k];
            placed += static_cast<int>(len);
        }
        p += len;
        i += len;
    }
    return placed;
}

int FrameBuffer::findMeta(int key, int dflt) const {
    auto it = _meta.find(key);
    return it == _meta.end() ? dflt : it->second;
}

void FrameBuffer::setMetaData(int key, int value) {
    _meta[key] = value;
    int* mirrored = key == DataOrder    ? &_order
                    : key == DataRangeX ? &_xPixels
                    : key == DataRangeY ? &_yPixels
                                        : nullptr;
    if (mirrored) {
        if (*mirrored != value) {
            *mirrored = value;
            geometryStep();
        }
    } else if (key == DataInit && value != 0) {
        _fill = 0;
        _frameStart = 0;
    }
}

void FrameBuffer::setMetaData(const ZQX_Meta* meta) {
    if (!meta) return;
    _metaRecord = std::make_unique<ZQX_Meta>(*meta);
    std::pair<int, int> pairs[12];
    std::pair<int, int>* end = metaFromRecord(*_metaRecord, pairs);
    for (auto* p = pairs; p != end; ++p) setMetaData(p->first, p->second);
}

void FrameBuffer::initMetaData() {
    _meta.clear();
    _meta[DataRangeX] = 1;
    _meta[DataRangeY] = 1;
    _meta[DataPhysX] = 1;
    _meta[DataPhysY] = 1;
    _meta[DataPhysVal] = 1;
    _meta[DataOrder] = 0;
    _meta[DataEncoding] = 255;
    _meta[DataUnitX] = 128;
    _meta[DataUnitVal] = 128;
}
