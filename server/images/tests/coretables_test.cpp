// The core image as the server builds it: which addresses each side holds, how
// many values, which flags and makers, and the values a fresh image starts with.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/tests/coreimage.h"

using coretest::CHANNELS;
using coretest::coreSpec;

namespace {

using Row = GenericDate::DateStatics;

std::set<int> range(int first, int last) {
    std::set<int> out;
    for (int a = first; a <= last; ++a) out.insert(a);
    return out;
}

std::set<int> addresses(const DataModel& image) {
    std::set<int> out;
    for (int i = 0; i < image.getElementCount(); ++i) {
        out.insert(image.getElementByIndex(i)->getAddress());
    }
    return out;
}

// Addresses whose row binds maker in the slot picked by field.
std::set<int> boundTo(const DataModel& image, GenericDate::MakeProc Row::*field,
                      GenericDate::MakeProc maker) {
    std::set<int> out;
    for (int i = 0; i < image.getElementCount(); ++i) {
        const Row* row = image.getElementByIndex(i)->getStatics();
        if (row->*field == maker) out.insert(row->address);
    }
    return out;
}

// The seven-value version records of the processors and logic devices.
std::set<int> versionRecords() {
    std::set<int> out = range(273, 284);
    for (int a : range(576, 591)) out.insert(a);
    return out;
}

// Stands in the module-factory place until createImage writes it.
SrvModule* notHandedOut(int) {
    return nullptr;
}

class CoreImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, coreSpec()) << "products/core.qdx does not load";
        // Secret addresses are kept by the trace sink, so bind one before building.
        trace = std::make_unique<testkit::TraceCapture>();
        cs = DataModelFactory::createImage(coreSpec(), ClientImage, &modules);
        uc = DataModelFactory::createImage(coreSpec(), ControllerImage);
        ASSERT_TRUE(cs && uc);
    }

    std::unique_ptr<testkit::TraceCapture> trace;
    DataModelFactory::ModuleFactoryFn modules = notHandedOut;
    std::unique_ptr<DataModel> cs;
    std::unique_ptr<DataModel> uc;
};

}  // namespace

TEST_F(CoreImage, IsServedForItsOwnCodeOnly) {
    EXPECT_EQ(ProductCode::Core, static_cast<uint64_t>(coreSpec()->code));
    EXPECT_TRUE(DataModelFactory::checkForProduct(coreSpec()));
    EXPECT_EQ(nullptr, modules) << "the core image has no server modules";

    ProductSpec other = *coreSpec();
    other.code = 0x12345;
    EXPECT_FALSE(DataModelFactory::checkForProduct(&other));
    EXPECT_EQ(nullptr, DataModelFactory::createImage(&other, ClientImage));
    EXPECT_FALSE(DataModelFactory::checkForProduct(nullptr));
}

TEST_F(CoreImage, HoldsEveryRowOnEachSide) {
    EXPECT_EQ(139, cs->getElementCount());
    EXPECT_EQ(89, uc->getElementCount());

    // What the server keeps for its clients never reaches the controller, and the
    // firmware-update and sweep registers are the controller's alone.
    std::set<int> csOnly = {9,   15,  53,  54,   57,   59,   399,  403,  405,
                            406, 415, 416, 4143, 4240, 4241, 4256, 4257, 4323};
    for (std::set<int> block :
         {range(305, 314), range(4208, 4213), range(24576, 24586), range(32768, 32777)}) {
        csOnly.insert(block.begin(), block.end());
    }
    const std::set<int> ucOnly = {323, 369, 370, 371, 374};

    std::set<int> csAddr = addresses(*cs), ucAddr = addresses(*uc);
    std::set<int> gotCsOnly, gotUcOnly;
    for (int a : csAddr) {
        if (!ucAddr.count(a)) gotCsOnly.insert(a);
    }
    for (int a : ucAddr) {
        if (!csAddr.count(a)) gotUcOnly.insert(a);
    }
    EXPECT_EQ(csOnly, gotCsOnly);
    EXPECT_EQ(ucOnly, gotUcOnly);
}

TEST_F(CoreImage, StartUpReadsComeFirstInTableOrder) {
    // The order of the client table is behaviour: check where the rows the start-up
    // replay reads stand, and the ends of the table.
    EXPECT_EQ(0, cs->getElementByIndex(0)->getAddress());
    EXPECT_EQ(359, cs->getElementByIndex(13)->getAddress());
    EXPECT_EQ(52, cs->getElementByIndex(131)->getAddress());
    EXPECT_EQ(413, cs->getElementByIndex(138)->getAddress());
    EXPECT_EQ(0, uc->getElementByIndex(0)->getAddress());
    EXPECT_EQ(413, uc->getElementByIndex(88)->getAddress());
}

namespace {

// Addresses in table order, written as runs of consecutive ascending addresses.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> list) {
    std::vector<int> out;
    for (const auto& r : list) {
        for (int a = r.first; a <= r.second; ++a) out.push_back(a);
    }
    return out;
}

std::vector<int> tableOrder(const DataModel& image) {
    std::vector<int> out;
    for (int i = 0; i < image.getElementCount(); ++i) {
        out.push_back(image.getElementByIndex(i)->getAddress());
    }
    return out;
}

}  // namespace

TEST_F(CoreImage, KeepsEveryRowInItsPlace) {
    // Later product images start with these rows and replay their flagged rows in
    // this order, so a swapped pair is a fault even where the address sets agree.
    EXPECT_EQ(runs({{0, 0},         {2, 8},       {11, 14},     {87, 87},     {359, 360},
                    {1647, 1647},   {414, 414},   {5890, 5892}, {396, 396},   {271, 272},
                    {269, 269},     {324, 326},   {322, 322},   {273, 284},   {590, 591},
                    {576, 589},     {1656, 1656}, {367, 367},   {404, 404},   {416, 416},
                    {415, 415},     {405, 405},   {15, 15},     {403, 403},   {406, 406},
                    {778, 778},     {779, 779},   {780, 780},   {768, 777},   {32768, 32777},
                    {24577, 24586}, {9, 9},       {53, 54},     {57, 57},     {4323, 4323},
                    {399, 399},     {4257, 4257}, {4240, 4241}, {4256, 4256}, {24576, 24576},
                    {4143, 4143},   {4208, 4213}, {305, 314},   {48, 51},     {59, 59},
                    {52, 52},       {390, 395},   {413, 413}}),
              tableOrder(*cs));
    EXPECT_EQ(runs({{0, 0},     {2, 8},       {11, 14},   {87, 87},   {359, 360},   {1647, 1647},
                    {414, 414}, {5890, 5892}, {396, 396}, {271, 272}, {269, 269},   {324, 326},
                    {322, 322}, {273, 284},   {590, 591}, {576, 589}, {1656, 1656}, {367, 367},
                    {404, 404}, {48, 52},     {778, 780}, {768, 777}, {369, 370},   {374, 374},
                    {371, 371}, {323, 323},   {390, 395}, {413, 413}}),
              tableOrder(*uc));
}

TEST_F(CoreImage, ValueCountsFollowRowsAndChannels) {
    const std::set<int> csPerChannel = {48, 49, 50, 51, 53, 54, 57, 59, 269};
    const std::set<int> ucPerChannel = {48, 49, 50, 51, 269, 323};
    std::map<int, int> common = {{3, 12}, {4, 3},    {5, 3},    {7, 12}, {8, 12},
                                 {87, 6}, {778, 20}, {780, 20}, {768, 2}};
    for (int a : versionRecords()) common[a] = 7;
    std::map<int, int> csSizes = common, ucSizes = common;
    csSizes[4143] = 4;
    csSizes[24576] = 99;
    for (int a : range(24577, 24586)) csSizes[a] = 10;
    for (int a : range(32768, 32777)) csSizes[a] = 4;
    for (int a : range(305, 314)) csSizes[a] = 3;
    for (int a : csPerChannel) csSizes[a] = CHANNELS;
    for (int a : ucPerChannel) ucSizes[a] = CHANNELS;

    // A second build is what a restart does; the channel count now stands in the rows.
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build == 0 ? "first build" : "rebuilt as after a restart");
        if (build == 1) {
            cs = DataModelFactory::createImage(coreSpec(), ClientImage);
            uc = DataModelFactory::createImage(coreSpec(), ControllerImage);
        }
        for (auto side : {std::make_pair(cs.get(), &csSizes), std::make_pair(uc.get(), &ucSizes)}) {
            DataModel* image = side.first;
            for (int i = 0; i < image->getElementCount(); ++i) {
                const GenericDate* el = image->getElementByIndex(i);
                auto it = side.second->find(el->getAddress());
                int expected = it == side.second->end() ? 1 : it->second;
                EXPECT_EQ(expected, el->getArraySize())
                    << (image == cs.get() ? "client" : "controller") << " address "
                    << el->getAddress();
            }
        }
        EXPECT_EQ(CHANNELS, cs->getElement(Param::ChanConnect)->getStatics()->count);
        EXPECT_EQ(CHANNELS, uc->getElement(Param::Sample)->getStatics()->count);
    }
}

TEST_F(CoreImage, FlagsMarkStartUpReadsSecretAndNeverValidRows) {
    const std::map<int, int> csFlags = {{359, 0x04}, {52, 0x04}, {5890, 0x20}};
    const std::map<int, int> ucFlags = {{324, 0x08}, {323, 0x08}};
    for (auto side : {std::make_pair(cs.get(), &csFlags), std::make_pair(uc.get(), &ucFlags)}) {
        for (int i = 0; i < side.first->getElementCount(); ++i) {
            const GenericDate* el = side.first->getElementByIndex(i);
            auto it = side.second->find(el->getAddress());
            EXPECT_EQ(it == side.second->end() ? 0 : it->second, el->getFlags())
                << "address " << el->getAddress();
        }
    }
    EXPECT_TRUE(traceIsSecretAddr(5890)) << "the unlock value never reaches the trace";

    // A never-valid row forgets every value it is given.
    GenericDate* wait = uc->getElement(Param::Wait);
    wait->setInt32(5, 0);
    EXPECT_FALSE(wait->getValid(0));
}

TEST_F(CoreImage, RowsBindTheirMakers) {
    for (DataModel* image : {cs.get(), uc.get()}) {
        for (int i = 0; i < image->getElementCount(); ++i) {
            const Row* row = image->getElementByIndex(i)->getStatics();
            EXPECT_TRUE(row->setProc && row->getProc && row->doProc) << "address " << row->address;
        }
    }

    // Client side. The read-only parameters refuse SETs, the SET-only ones GETs.
    std::set<int> readOnly = {14, 15, 52, 359, 396, 399, 403, 404, 405, 406, 415, 416, 4240, 4241};
    std::set<int> setOnly = {6, 11, 12, 13, 14, 4240, 4241, 4256, 4257};
    EXPECT_EQ(readOnly, boundTo(*cs, &Row::setProc, mpInvalid));
    EXPECT_EQ(setOnly, boundTo(*cs, &Row::getProc, mpInvalid));
    EXPECT_EQ(addresses(*cs), boundTo(*cs, &Row::doProc, mpInvalid)) << "no DO is served";
    EXPECT_EQ((std::set<int>{3, 4, 5, 4143}), boundTo(*cs, &Row::setProc, mpCsDebug));
    EXPECT_EQ((std::set<int>{48, 49, 50, 53, 54, 59}), boundTo(*cs, &Row::setProc, mpCsChan));
    EXPECT_EQ((std::set<int>{4256, 4257}), boundTo(*cs, &Row::setProc, mpIntern));
    EXPECT_EQ((std::set<int>{4323}), boundTo(*cs, &Row::setProc, mpCsMflash));
    EXPECT_EQ((std::set<int>{4208}), boundTo(*cs, &Row::setProc, mpCsSoSp));
    EXPECT_EQ(139u - readOnly.size() - 4 - 6 - 2 - 1 - 1,
              boundTo(*cs, &Row::setProc, mpCsSet).size());
    EXPECT_EQ(139u - setOnly.size(), boundTo(*cs, &Row::getProc, mpCsGet).size());

    // Controller side: only 779 takes unclaimed acknowledgements; these rows are
    // never reported by the controller on its own.
    std::set<int> silent = {0,   3,  4,  5,  6,  11, 12,  13,  1647, 414, 5891, 396, 324,
                            322, 48, 49, 50, 51, 52, 778, 779, 369,  370, 374,  323};
    std::set<int> ackOthers = addresses(*uc);
    ackOthers.erase(779);
    EXPECT_EQ((std::set<int>{779}), boundTo(*uc, &Row::setProc, mpCsSet));
    EXPECT_EQ(ackOthers, boundTo(*uc, &Row::setProc, mpInvalid));
    EXPECT_EQ((std::set<int>{371}), boundTo(*uc, &Row::doProc, mpCsMflash));
    EXPECT_EQ(silent, boundTo(*uc, &Row::doProc, mpInvalid));
    EXPECT_EQ(89u - silent.size() - 1, boundTo(*uc, &Row::doProc, mpUcTell).size());
}

TEST_F(CoreImage, StartsWithKnownZerosOfTheDebugCommandsOnly) {
    const std::map<int, int> known = {{3, 5}, {4, 3}, {5, 3}, {4143, 4}, {7, 3}, {8, 2}};
    auto expectFresh = [&known](const DataModel& image) {
        for (int i = 0; i < image.getElementCount(); ++i) {
            const GenericDate* el = image.getElementByIndex(i);
            auto it = known.find(el->getAddress());
            int validUpTo = it == known.end() ? 0 : it->second;
            for (int index = 0; index < el->getArraySize(); ++index) {
                EXPECT_EQ(index < validUpTo, el->getValid(index))
                    << "address " << el->getAddress() << " index " << index;
                EXPECT_EQ(0, el->getInt32(index));
            }
        }
    };
    expectFresh(*cs);

    // What clients set must not survive a restart.
    cs->getElement(Param::GetHwId)->setInt32(77, 0);
    cs->getElement(Param::FpgaAccess)->setInt32(9, 6);
    cs = DataModelFactory::createImage(coreSpec(), ClientImage);
    {
        SCOPED_TRACE("rebuilt as after a restart");
        expectFresh(*cs);
    }
    for (int i = 0; i < uc->getElementCount(); ++i) {
        EXPECT_FALSE(uc->getElementByIndex(i)->getValid(0)) << "controller side starts unknown";
    }
}
