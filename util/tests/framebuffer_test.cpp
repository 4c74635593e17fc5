/*
 * Tests FrameBuffer, which collects a running stream of samples into frames and sorts a frame into
 * an image. Order and ranges, set as metadata, decide the frame size, and addData uses the
 * position of a run to find the frame it belongs to. The tests feed counting values, so each
 * sample shows where it ended up. They also cover restarting, failed allocation, copying and the
 * append mode, which ignores positions.
 */
#include "util/framebuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "base/error.h"

namespace {

std::vector<int> ramp(int n, int first = 0) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// An active buffer of the given order and geometry.
struct Frame {
    // The buffer is activated last because its size is 0 until then; the geometry is complete when
    // the memory is requested.
    Frame(int order, int x, int y) {
        fb.setMetaData(FrameBuffer::DataOrder, order);
        fb.setMetaData(FrameBuffer::DataRangeX, x);
        fb.setMetaData(FrameBuffer::DataRangeY, y);
        fb.setActive(true);
    }
    // Copies the filled part of the buffer, not its whole size.
    std::vector<int> data() {
        unsigned fill = 0;
        int* d = fb.getData(&fill);
        return std::vector<int>(d, d + fill);
    }
    // Pixels that receive no sample are set to the filler -1. The optional placed returns how many
    // pixels were written.
    std::vector<int> sorted(bool forward, int* placed = nullptr) {
        std::vector<int> image(static_cast<size_t>(fb.xPixels() * fb.yPixels()));
        int n = fb.sortData(image.data(), forward, -1);
        if (placed) *placed = n;
        return image;
    }
    FrameBuffer fb;
};

}  // namespace

TEST(FrameBuffer, SixSamplesFillAThreeByTwoFrame) {
    Frame f(FrameBuffer::forFor, 3, 2);
    EXPECT_EQ(6u, f.fb.size());
    EXPECT_EQ(2, f.fb.dimensions());
    std::vector<int> s = ramp(6);
    // addData returns -1 when the run fills the frame exactly, 0 when there is still room, and
    // otherwise the number of samples it did not take.
    EXPECT_EQ(-1, f.fb.addData(s.data(), 6, 0));
    EXPECT_TRUE(f.fb.getFilled());
    EXPECT_EQ(s, f.data());
}

TEST(FrameBuffer, SamplesBeyondTheFrameStartTheNextOne) {
    Frame f(FrameBuffer::forFor, 3, 2);
    std::vector<int> s = ramp(8, 100);
    ASSERT_EQ(2, f.fb.addData(s.data(), 8, 0));
    EXPECT_TRUE(f.fb.getFilled());

    // The caller has to pass the two samples left over again, with their own position 6, which
    // begins the next frame.
    EXPECT_EQ(0, f.fb.addData(s.data() + 6, 2, 6));
    EXPECT_EQ(6, f.fb.frameStart());
    EXPECT_EQ(1, f.fb.frameCount());  // the first frame was continued from 0, not begun
    EXPECT_EQ((std::vector<int>{106, 107}), f.data());
}

TEST(FrameBuffer, RunReachingBackIntoAnEarlierFrameKeepsOnlyItsLastFrame) {
    Frame f(FrameBuffer::forFor, 3, 2);
    std::vector<int> s = ramp(5);
    ASSERT_EQ(0, f.fb.addData(s.data(), 5, 0));
    // Positions 3..7: the frame that holds position 7 starts at 6.
    std::vector<int> run = {13, 14, 15, 16, 17};
    // The result is 0 although 13, 14 and 15 at positions 3 to 5 are dropped, so it does not mean
    // that the complete run was stored.
    EXPECT_EQ(0, f.fb.addData(run.data(), 5, 3));
    EXPECT_EQ(6, f.fb.frameStart());
    EXPECT_EQ((std::vector<int>{16, 17}), f.data());
}

// Orders with a single pass per line need x * y samples, here 3 * 2 = 6, and those with a forward
// and a backward pass need twice that, 12. cyclic ignores y. linear, triggered and unknown orders
// use the default size of 5. A y of 1 reduces the dimensions from 2 to 1.
TEST(FrameBuffer, OrderDecidesTheFrameGeometry) {
    struct Case {
        int order;
        int y;
        unsigned size;
        int dimensions;
    } cases[] = {
        {FrameBuffer::linear, 2, 5, 0},
        {FrameBuffer::triggered, 2, 5, 0},
        {FrameBuffer::cyclic, 2, 3, 1},
        {FrameBuffer::forFor, 2, 6, 2},
        {FrameBuffer::forBack, 2, 12, 2},
        {FrameBuffer::backBack, 1, 3, 1},
        {FrameBuffer::backFor, 1, 6, 1},
        {7, 2, 5, 0},
        {-1, 2, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + ", y " + std::to_string(c.y));
        FrameBuffer fb;
        fb.setDfltBufSize(5, false);
        fb.setMetaData(FrameBuffer::DataOrder, c.order);
        fb.setMetaData(FrameBuffer::DataRangeX, 3);
        fb.setMetaData(FrameBuffer::DataRangeY, c.y);
        EXPECT_EQ(0u, fb.size());  // inactive
        fb.setActive(true);
        EXPECT_EQ(c.size, fb.size());
        EXPECT_EQ(c.dimensions, fb.dimensions());
        EXPECT_GE(fb.capacity(), c.size);
    }
}

TEST(FrameBuffer, FrameTooLargeToAllocateThrowsOutOfMemory) {
    Frame f(FrameBuffer::cyclic, 3, 1);
    try {
        // The buffer is active, so changing the range allocates at once. 536870912 integers of 4
        // bytes are 2^31 bytes, one more than a signed 32-bit integer can hold; the image below
        // reaches the same number as 65536 * 4096 * 2.
        f.fb.setMetaData(FrameBuffer::DataRangeX, 536870912);
        FAIL() << "no OomError";
    } catch (const Error& e) {
        EXPECT_EQ("Out of memory: ", e.toString());
        EXPECT_NE(nullptr, dynamic_cast<const OomError*>(&e));
    }
    // After the failure the new range stays stored but there is no memory, and addData takes
    // nothing until an allocation succeeds.
    EXPECT_EQ(0u, f.fb.capacity());
    EXPECT_EQ(536870912, f.fb.findMeta(FrameBuffer::DataRangeX, 0));
    std::vector<int> s = ramp(3);
    EXPECT_EQ(0, f.fb.addData(s.data(), 3, 0));
    EXPECT_EQ(0, f.fb.fill());

    // The same through a product of the pixels and through a direct request.
    FrameBuffer image;
    image.setMetaData(FrameBuffer::DataOrder, FrameBuffer::forBack);
    image.setMetaData(FrameBuffer::DataRangeX, 65536);
    image.setMetaData(FrameBuffer::DataRangeY, 4096);
    EXPECT_THROW(image.setActive(true), OomError);
    EXPECT_THROW(image.reallocBuffer(536870912, 0), OomError);
    EXPECT_NO_THROW(image.reallocBuffer(16, 16));
}

TEST(FrameBuffer, InactiveOrUnsizedBufferTakesNothing) {
    FrameBuffer fb;
    std::vector<int> s = ramp(4);
    EXPECT_FALSE(fb.getFilled());
    // Fill and size are both 0, which looks like an exactly filled frame to addData, while
    // getFilled still reports false.
    EXPECT_EQ(-1, fb.addData(s.data(), 4, 0));  // size 0, fill 0
    EXPECT_EQ(0, fb.fill());
    EXPECT_EQ(nullptr, fb.getData(nullptr));
}

// Setting a range to the value it already has, or DataInit to 0, keeps the samples. DataInit 1 or
// a really different range empties the frame, and deactivating also releases the memory.
TEST(FrameBuffer, OnlyRealGeometryChangesRestartTheFrame) {
    Frame f(FrameBuffer::forFor, 3, 2);
    std::vector<int> s = ramp(4);
    f.fb.addData(s.data(), 4, 0);
    f.fb.setMetaData(FrameBuffer::DataRangeX, 3);
    f.fb.setMetaData(FrameBuffer::DataInit, 0);
    EXPECT_EQ(4, f.fb.fill());
    EXPECT_EQ(0, f.fb.findMeta(FrameBuffer::DataInit, -5));

    f.fb.setMetaData(FrameBuffer::DataInit, 1);
    EXPECT_EQ(0, f.fb.fill());
    f.fb.addData(s.data(), 4, 0);
    f.fb.setMetaData(FrameBuffer::DataRangeX, 4);
    EXPECT_EQ(0, f.fb.fill());
    EXPECT_EQ(8u, f.fb.size());

    f.fb.setActive(false);
    EXPECT_EQ(0u, f.fb.size());
    EXPECT_EQ(0u, f.fb.capacity());
    EXPECT_EQ(0, f.fb.frameCount());
}

// In orders with two passes each line holds six samples, three per direction, and the backward
// ones are mirrored: 3, 4, 5 become 5, 4, 3. Asking for a direction the order does not have places
// nothing. If the last sample of a pass is missing, its pixel repeats the one before, as the
// second 4 shows, and counts as placed.
TEST(FrameBuffer, SortingPlacesEachPassInItsImage) {
    struct Case {
        const char* name;
        int order;
        int samples;
        int frameStart;
        bool forward;
        int placed;
        std::vector<int> image;
    } cases[] = {
        // The first frame is stored bottom-up, the second top-down.
        {"forFor forward", FrameBuffer::forFor, 6, 0, true, 6, {3, 4, 5, 0, 1, 2}},
        {"forFor backward", FrameBuffer::forFor, 6, 0, false, 0, {-1, -1, -1, -1, -1, -1}},
        {"forFor second frame", FrameBuffer::forFor, 6, 6, true, 6, {0, 1, 2, 3, 4, 5}},
        {"forFor one short", FrameBuffer::forFor, 5, 0, true, 6, {3, 4, 4, 0, 1, 2}},
        {"forFor half", FrameBuffer::forFor, 3, 0, true, 3, {-1, -1, -1, 0, 1, 2}},
        {"forBack forward", FrameBuffer::forBack, 12, 0, true, 6, {6, 7, 8, 0, 1, 2}},
        {"forBack backward", FrameBuffer::forBack, 12, 0, false, 6, {11, 10, 9, 5, 4, 3}},
        {"backFor forward", FrameBuffer::backFor, 12, 0, true, 6, {9, 10, 11, 3, 4, 5}},
        {"backBack backward", FrameBuffer::backBack, 6, 0, false, 6, {5, 4, 3, 2, 1, 0}},
        {"backBack forward", FrameBuffer::backBack, 6, 0, true, 0, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.order, 3, 2);
        std::vector<int> s = ramp(c.samples);
        f.fb.addData(s.data(), c.samples, c.frameStart);
        // The start decides the vertical direction: 6 is the second frame of six samples and is
        // stored the other way up.
        ASSERT_EQ(c.frameStart, f.fb.frameStart());
        int placed = -1;
        EXPECT_EQ(c.image, f.sorted(c.forward, &placed));
        EXPECT_EQ(c.placed, placed);
    }
}

TEST(FrameBuffer, MetadataRecordBecomesKeysAndTravelsWithCopies) {
    ZQX_Meta m{};
    m.order = FrameBuffer::forFor;
    m.rangeX = 101;
    m.rangeY = 11;
    m.pitchX = 0.5f;
    m.pitchY = 2.0f;
    m.offsetX = 10.0f;
    m.offsetY = -30.0f;
    m.rotation = 32768.0f;  // half of pi
    m.unitX = 382;
    m.valueResolution = 0.25f;
    m.valueDivisor = 2.0f;
    m.valueOffset = 3.0f;
    m.unitVal = 639;
    FrameBuffer fb;
    // The physical size is the pitch times the number of steps, (101 - 1) * 0.5 = 50. The offset
    // moves from the edge to the centre, 10 + 50 / 2 = 35 and -30 + 20 / 2 = -20. Values are kept
    // as integers, so half of pi becomes 2.
    fb.setMetaData(&m);
    struct Want {
        int key;
        int value;
    } want[] = {
        {FrameBuffer::DataOrder, 3},      {FrameBuffer::DataRangeX, 101},
        {FrameBuffer::DataRangeY, 11},    {FrameBuffer::DataPhysX, 50},
        {FrameBuffer::DataPhysY, 20},     {FrameBuffer::DataOffsetX, 35},
        {FrameBuffer::DataOffsetY, -20},  {FrameBuffer::DataRotation, 2},
        {FrameBuffer::DataUnitX, 382},    {FrameBuffer::DataPhysVal, 4},
        {FrameBuffer::DataOffsetVal, 24}, {FrameBuffer::DataUnitVal, 639},
    };
    for (const Want& w : want) EXPECT_EQ(w.value, fb.findMeta(w.key, -99)) << std::hex << w.key;
    EXPECT_EQ(255, fb.findMeta(FrameBuffer::DataEncoding, -99));
    EXPECT_EQ(101, fb.xPixels());

    fb.setActive(true);
    std::vector<int> s = ramp(7);
    fb.addData(s.data(), 7, 0);
    // Copying takes over the samples and the active state; the second argument asks for a sort
    // buffer, which a plain assignment does not create.
    FrameBuffer copy(fb, true);
    EXPECT_TRUE(copy.hasSortBuffer());
    EXPECT_EQ(7, copy.fill());
    EXPECT_EQ(fb.size(), copy.size());
    // Rebuilt from the record: only the keys the record sets.
    EXPECT_EQ(-99, copy.findMeta(FrameBuffer::DataEncoding, -99));
    EXPECT_EQ(50, copy.findMeta(FrameBuffer::DataPhysX, -99));
    unsigned fill = 0;
    EXPECT_EQ(6, copy.getData(&fill)[6]);

    FrameBuffer assigned;
    assigned = fb;
    EXPECT_TRUE(assigned.isActive());
    EXPECT_FALSE(assigned.hasSortBuffer());
    EXPECT_EQ(7, assigned.fill());
    EXPECT_EQ(5, assigned.getData(nullptr)[5]);

    FrameBuffer shell;
    // init takes over the geometry without memory, so the size matches while the capacity is 0 and
    // samples are not stored. With a null pointer it returns to defaults of one pixel.
    shell.init(&fb);
    EXPECT_EQ(0u, shell.capacity());
    EXPECT_EQ(fb.size(), shell.size());
    EXPECT_EQ(0, shell.addData(s.data(), 1, 7));
    shell.init(nullptr);
    EXPECT_EQ(1, shell.xPixels());
    EXPECT_EQ(1, shell.findMeta(FrameBuffer::DataPhysX, -99));
}

TEST(FrameBuffer, LoadedFromSamplesItHoldsThemAsOneFrame) {
    std::vector<int> s = ramp(5, 40);
    // The sample count becomes the frame size, and the buffer is active and full without further
    // calls.
    FrameBuffer fb(s.data(), 5, 0, nullptr);
    EXPECT_TRUE(fb.isActive());
    EXPECT_EQ(5u, fb.size());
    EXPECT_TRUE(fb.getFilled());
    EXPECT_EQ(44, fb.getData(nullptr)[4]);
}

// The second run has room for just its first sample, 4, and returns 2. The next call finds the
// buffer full and writes 5 and 6 from the start again, and the last adds 1 and 2 behind them,
// which fills it exactly.
TEST(FrameBuffer, AppendModeStartsOverAtTheBufferStart) {
    FrameBuffer fb;
    fb.setDfltBufSize(4, true);
    fb.setActive(true);
    std::vector<int> s = ramp(6, 1);
    // Positions are ignored while appending.
    EXPECT_EQ(0, fb.addData(s.data(), 3, 1000));
    EXPECT_EQ(2, fb.addData(s.data() + 3, 3, 5));
    EXPECT_TRUE(fb.getFilled());
    EXPECT_EQ(0, fb.addData(s.data() + 4, 2, 0));
    EXPECT_EQ(0, fb.frameStart());
    EXPECT_EQ(-1, fb.addData(s.data(), 2, 77));
    unsigned fill = 0;
    int* d = fb.getData(&fill);
    EXPECT_EQ((std::vector<int>{5, 6, 1, 2}), std::vector<int>(d, d + fill));

    // A run longer than the frame keeps its first samples and hands back the rest.
    FrameBuffer fresh;
    fresh.setDfltBufSize(4, true);
    fresh.setActive(true);
    std::vector<int> longRun = ramp(6, 1);
    EXPECT_EQ(2, fresh.addData(longRun.data(), 6, 0));
    EXPECT_EQ(4, fresh.fill());
    EXPECT_EQ(4, fresh.getData(nullptr)[3]);
}
