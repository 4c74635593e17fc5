#pragma once
// A FrameBuffer collects the samples of one data channel into frames as the
// channel's metadata describe them (a line, an image, or an image scanned
// forward and backward), keeps those metadata, sorts a frame into an image for
// snapshots and writes the frame files and the data log. One thread at a time
// (the display library's GUI thread) uses a buffer; snapshots work on a copy.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "util/marloutil_export.h"

// The compact metadata record of a data channel: 13 four-byte words.
struct ZQX_Meta {
    int32_t order;
    int32_t rangeX;
    int32_t rangeY;
    float pitchX;
    float pitchY;
    float offsetX;
    float offsetY;
    float rotation;  // in units of pi / 65536
    int32_t unitX;
    float valueResolution;
    float valueDivisor;
    float valueOffset;
    int32_t unitVal;
};
static_assert(sizeof(ZQX_Meta) == 52, "ZQX_Meta is a record of 13 words");

class MARLOUTIL_EXPORT FrameBuffer {
public:
    // Metadata keys.
    enum MetaKey {
        DataOrder = 0x2001,
        DataRangeX = 0x2002,
        DataRangeY = 0x2003,
        DataPhysX = 0x2004,
        DataPhysY = 0x2005,
        DataOffsetX = 0x2006,
        DataOffsetY = 0x2007,
        DataRotation = 0x2008,
        DataTrigger = 0x2009,
        DataPhysVal = 0x200A,
        DataEncoding = 0x2010,
        DataUnitX = 0x2012,
        DataUnitVal = 0x2013,
        DataOffsetVal = 0x2014,
        DataScanSpeed = 0x2016,
        DataInit = 0x2100,
    };
    // Data orders (values of DataOrder).
    enum DataOrderValue {
        linear = 0,
        triggered = 1,
        cyclic = 2,
        forFor = 3,
        forBack = 4,
        backBack = 5,
        backFor = 6,
    };
    // More elements than this are never allocated.
    static constexpr unsigned kMaxElements = 536870911;

    FrameBuffer();
    FrameBuffer(const int* samples, int count, int position, const ZQX_Meta* meta);
    FrameBuffer(const FrameBuffer& other, bool withSortBuffer);
    ~FrameBuffer();
    FrameBuffer& operator=(const FrameBuffer& other);

    // Copies the scalars and the metadata of other, no samples; null resets.
    void init(const FrameBuffer* other);
    void setDfltBufSize(int size, bool append);
    void clear();
    void setFrameSize();
    // Drops the samples. Throws OomError beyond kMaxElements or when the
    // allocation fails, leaving both arrays empty.
    void reallocBuffer(unsigned capacity, unsigned sortSize);
    void setActive(bool on);
    // Words per sample: a frame of x * y samples takes x * y * words elements,
    // so a frame of multi-word points ends on a whole point. Positions and
    // counts of addData stay in elements.
    void setSampleWords(int words);
    int sampleWords() const { return _sampleWords; }
    bool isActive() const { return _active; }

    // Returns the number of samples that did not fit (to be offered again at
    // position + taken), -1 when the frame is complete, else 0.
    int addData(const int* samples, int count, int position);
    bool getFilled() const;
    int* getData(unsigned* fill);
    // Builds the image (x * y elements) of one scan direction; returns the
    // number of samples placed. Places no sample reached keep fillValue.
    int sortData(int* image, bool forward, int fillValue);

    int findMeta(int key, int dflt) const;
    // Every stored item, in ascending key order.
    const std::map<int, int>& metaData() const { return _meta; }
    void setMetaData(int key, int value);
    void setMetaData(const ZQX_Meta* meta);
    void initMetaData();

    // Frame files. Results: 0 written, 1 nothing to write, 2 the file cannot
    // be opened, 3 no memory for the scratch image.
    // In create-new mode the frame files and the data log are only ever
    // created: a file of that name that exists already is left alone and the
    // writer returns 2. Copies of the buffer keep the mode.
    void setCreateNew(bool on) { _createNew = on; }
    bool createNew() const { return _createNew; }
    int saveFrameAsc(const char* fileName, const char* channel, bool forward, bool lineOriented);
    int saveFrameBcr(const char* fileName, const char* channel, bool forward);
    int saveLineCsv(const char* fileName, const char* channel);
    // Data log: a null or empty file name stops logging.
    int startPermCsv(const char* fileName, const char* channel);
    int savePermCsv(const int* samples, int count);
    int saveSimpleCsv(const char* fileName, const char* channel);

    int order() const { return _order; }
    int xPixels() const { return _xPixels; }
    int yPixels() const { return _yPixels; }
    int frameStart() const { return _frameStart; }
    unsigned size() const { return _size; }
    int dimensions() const { return _dimensions; }
    unsigned capacity() const { return _capacity; }
    int fill() const { return _fill; }
    int frameCount() const { return _frameCount; }
    bool hasSortBuffer() const { return _sortBuffer != nullptr; }
    bool isLogging() const { return _logFile != nullptr; }

private:
    struct Scaling;
    void copyScalars(const FrameBuffer& other);
    void copyMetaData(const FrameBuffer& other);
    void geometryStep();
    int saveFrame(const char* fileName, const char* channel, bool forward, int format,
                  bool lineOriented);
    void closeLog();
    FILE* openFile(const char* fileName, bool binary) const;

    std::unique_ptr<int[]> _data;
    std::unique_ptr<int[]> _sortBuffer;
    bool _active = false;
    bool _append = true;
    int _dfltSize = 0;
    int _sampleWords = 1;
    int _order = 0;
    int _xPixels = 1;
    int _yPixels = 1;
    int _frameStart = 0;
    unsigned _size = 0;
    int _dimensions = 0;
    unsigned _capacity = 0;
    int _fill = 0;
    int _frameCount = 0;
    std::map<int, int> _meta;
    std::unique_ptr<ZQX_Meta> _metaRecord;
    FILE* _logFile = nullptr;
    double _logScale = 0;
    int _logOffset = 0;
    unsigned _sortSize = 0;
    bool _createNew = false;
};
