// Data model elements, images and the product image registry, exercised with
// small test images registered from static objects like the real ones.

#include "server/engine/datamodel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"

namespace {

// Stand-ins for the makers the real images bind; the registry only stores them.
Procedure* tmSet(int, int) {
    return nullptr;
}
// The makers all return null but are separate functions, so that a test can tell by the pointer
// which one a row holds.
Procedure* tmGet(int, int) {
    return nullptr;
}
Procedure* tmInvalid(int, int) {
    return nullptr;
}
Procedure* tmIntern(int, int) {
    return nullptr;
}
Procedure* tmDebug(int, int) {
    return nullptr;
}
Procedure* tmChan(int, int) {
    return nullptr;
}
Procedure* tmUcTell(int, int) {
    return nullptr;
}
// Gives the tests a module factory that is not null, to see whether createImage wrote its output
// or left it alone.
SrvModule* noModules(int) {
    return nullptr;
}

// Shared by the whole program, so a test that counts sets it to zero first.
int initCalls = 0;
void initTest(const GenericDate::DateStatics* row, GenericDate* element) {
    ++initCalls;
    // Compares addresses: the element has to refer to the row in the table, not to a copy of it.
    ASSERT_EQ(element->getStatics(), row);
    if (row->address == 50) element->setInt32(100, 0);
    // Index 8 is inside the nine values, so nothing grows and the first eight stay invalid.
    if (row->address == 3) element->setInt32(7, 8);  // last of nine debug words
}

// A client-side and a controller-side table with the bindings every product
// image keeps: internal, debug and channel makers on their SET slots, channel
// settings per data and soft channel, never-valid 323 and 324 on the controller.
constexpr int BINDINGS = 0x10;
// After the name come address, count, flags and the SET, GET and DO makers. A count of -1 stands
// for one value per data and soft channel, 0 for a single value, and address -1 ends the table.
// The rows are not const because the real count is written into them when an image is made.
GenericDate::DateStatics bindingsCs[] = {
    {"debug", 3, 9, 0, tmDebug, tmGet, tmInvalid},
    {"trigger source", 48, -1, 0, tmChan, tmGet, tmInvalid},
    {"signal", 49, -1, 0, tmChan, tmGet, tmInvalid},
    {"points", 50, -1, 0x02, tmChan, tmGet, tmInvalid},
    {"trace flags", 4256, 0, 0, tmIntern, tmGet, tmInvalid},
    {"shutdown", 4257, 0, 0, tmIntern, tmGet, tmInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// Address 48 stands in both tables, as the two sides are separate images; an address must be
// unique within one table only.
GenericDate::DateStatics bindingsUc[] = {
    {"trigger source", 48, -1, 0, tmInvalid, tmInvalid, tmUcTell},
    {"mode", 323, 0, 0x08, tmInvalid, tmInvalid, tmUcTell},
    {"step", 324, 0, 0x08, tmInvalid, tmInvalid, tmUcTell},
    {"reply", 779, 0, 0, tmSet, tmInvalid, tmInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// The constructor registers the factory, and objects of one source file are constructed from top
// to bottom, so the order of these definitions is the order in the registry. The fourth argument
// is true for the client side.
DataModelFactory bindingsCsFactory(BINDINGS, bindingsCs, initTest, true, noModules);
DataModelFactory bindingsUcFactory(BINDINGS, bindingsUc, nullptr, false, nullptr);

// Two client-side tables of one code: the first registered is the one used.
constexpr int TWO_CS = 0x800;
// Shared by two factories, those of TWO_CS and CS_ONLY. Row 11 carries the flag 0x20, and its
// address is expected to be secret once an image was made.
GenericDate::DateStatics firstCs[] = {
    {"a", 10, 0, 0, tmSet, tmGet, tmInvalid},
    {"b", 11, 2, 0x20, tmSet, tmGet, tmInvalid},
    {"c", 12, 0, 0, tmSet, tmGet, tmInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
GenericDate::DateStatics secondCs[] = {
    {"z", 99, 0, 0, tmSet, tmGet, tmInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// Holds nothing but the end row, which is enough for a side to count as registered.
GenericDate::DateStatics emptyTable[] = {
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
DataModelFactory firstCsFactory(TWO_CS, firstCs, nullptr, true, nullptr);
// Has a module factory where the first one has null, so the value handed out tells which of the
// two was used.
DataModelFactory secondCsFactory(TWO_CS, secondCs, nullptr, true, noModules);
DataModelFactory twoCsUcFactory(TWO_CS, emptyTable, nullptr, false, nullptr);

// Only a client side.
constexpr int CS_ONLY = 0x1000;
DataModelFactory csOnlyFactory(CS_ONLY, firstCs, nullptr, true, nullptr);

// An image with bit 31 alone, as the firmware-update image has.
DataModelFactory bit31Cs(0x80000000u, emptyTable, nullptr, true, nullptr);
// Both sides are registered, so the product test's sign-extended code is refused for its upper
// bits and not for a missing side.
DataModelFactory bit31Uc(0x80000000u, emptyTable, nullptr, false, nullptr);

// A table that repeats an address.
constexpr int REPEATS = 0x100000;
// Address 48 comes back in the third row, after another one, so a comparison with just the
// previous row would not find it.
GenericDate::DateStatics repeatingCs[] = {
    {"x", 48, 0, 0, tmSet, tmGet, tmInvalid},
    {"y", 49, 0, 0, tmSet, tmGet, tmInvalid},
    {"x again", 48, 0, 0, tmSet, tmGet, tmInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
DataModelFactory repeatingFactory(REPEATS, repeatingCs, nullptr, true, nullptr);

// With the defaults a count of -1 comes to 8 values; the bindings test passes its own channel
// numbers.
ProductSpec specOf(int64_t code, int dataChannels = 8, int softChannels = 0) {
    ProductSpec spec;
    spec.code = code;
    spec.dataChannels = dataChannels;
    spec.softChannels = softChannels;
    return spec;
}

class DataModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In this style the death test starts the program again for the child process, which
        // matters when other threads may be running. The static factories register there anew.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        traceInit(nullptr, "", 0);
    }
};

using GenericDateTest = DataModelTest;

TEST_F(GenericDateTest, RowWithCountZeroHasOneValueAndGrowsOnSetBeyondItsEnd) {
    GenericDate::DateStatics row = {"p", 0x30, 0, 0, nullptr, nullptr, nullptr};
    GenericDate e(&row);
    EXPECT_EQ(e.getArraySize(), 1);
    EXPECT_EQ(e.getValueCount(), 1);
    EXPECT_EQ(e.getInt32(0), 0);
    EXPECT_FALSE(e.getValid(0));

    // Index 10 needs 11 values. The ten before it are filled with 0 but stay invalid, so a gap can
    // be told from a value that was set.
    e.setInt32(42, 10);
    EXPECT_EQ(e.getValueCount(), 11);
    EXPECT_EQ(e.getArraySize(), 1) << "the row's count stays the array size";
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.getInt32(i), 0);
        EXPECT_FALSE(e.getValid(i));
    }
    EXPECT_EQ(e.getInt32(10), 42);
    EXPECT_TRUE(e.getValid(10));
}

TEST_F(GenericDateTest, NegativeIndexMeansZero) {
    GenericDate::DateStatics row = {"p", 0x30, 3, 0, nullptr, nullptr, nullptr};
    GenericDate e(&row);
    // Writes value 0 and grows nothing, so three values remain. A negative index never reaches the
    // error exit that one past the end leads to.
    e.setInt32(5, -4);
    EXPECT_EQ(e.getInt32(0), 5);
    EXPECT_EQ(e.getInt32(-1), 5);
    EXPECT_TRUE(e.getValid(-1));
    EXPECT_FALSE(e.getValid(1));
    EXPECT_EQ(e.getValueCount(), 3);
}

TEST_F(GenericDateTest, NeverValidRowStaysInvalidAfterSetAndFill) {
    GenericDate::DateStatics row = {"p",     323,     2,      GenericDate::FLAG_NEVER_VALID,
                                    nullptr, nullptr, nullptr};
    GenericDate e(&row);
    // Tries both ways of writing. The value is stored and can be read back, only the valid mark
    // stays off.
    e.setInt32(1, 0);
    const int32_t two[] = {3, 4};
    e.fill(two, 2);
    EXPECT_EQ(e.getInt32(1), 4);
    EXPECT_FALSE(e.getValid(0));
    EXPECT_FALSE(e.getValid(1));
}

TEST_F(GenericDateTest, FillMarksValuesValidAndAdjustSizeNeverShrinks) {
    GenericDate::DateStatics row = {"p", 0x30, 4, 0, nullptr, nullptr, nullptr};
    GenericDate e(&row);
    const int32_t three[] = {7, 8, 9};
    e.fill(three, 3);
    EXPECT_EQ(e.getInt32(2), 9);
    EXPECT_TRUE(e.getValid(2));
    EXPECT_FALSE(e.getValid(3));

    // The argument is the highest index to be reached, not a count, so 7 gives eight values. The
    // added ones are invalid, and a smaller index changes nothing.
    e.adjustSize(7);
    EXPECT_EQ(e.getValueCount(), 8);
    e.adjustSize(1);
    EXPECT_EQ(e.getValueCount(), 8);
    EXPECT_EQ(e.getInt32(0), 7);
    EXPECT_FALSE(e.getValid(7));
}

TEST_F(GenericDateTest, DefaultElementIsEmptyWithoutRow) {
    GenericDate e;
    EXPECT_EQ(e.getStatics(), nullptr);
    EXPECT_EQ(e.getValueCount(), 0);
    // Grows from no values at all, so this path has to work without looking at a row.
    e.setInt32(3, 1);
    EXPECT_EQ(e.getInt32(1), 3);
}

TEST_F(GenericDateTest, ProgrammingErrorsEndTheProgramAfterTheirErrorLine) {
    GenericDate::DateStatics row = {"p", 0x30, 2, 0, nullptr, nullptr, nullptr};
    GenericDate e(&row);
    const int32_t three[] = {1, 2, 3};
    // Setting past the end grows the element, but reading there ends the program. EXPECT_EXIT runs
    // the call in a child process and matches what it writes to stderr, so the element here stays
    // usable for the next check.
    EXPECT_EXIT(e.getInt32(2), ::testing::ExitedWithCode(1),
                "ERROR: GenericDate::getInt32 invalid index\\. Adr: 0x30 Idx: 2\\.\n"
                "FATAL: Assertion failed: ");
    EXPECT_EXIT(e.getValid(5), ::testing::ExitedWithCode(1),
                "ERROR: GenericDate::getValid invalid index\\. Adr: 0x30 Idx: 5\\.");
    // fill does not grow, unlike setInt32: three values for an element of two are an error.
    EXPECT_EXIT(e.fill(three, 3), ::testing::ExitedWithCode(1),
                "ERROR: GenericDate::fill invalid count\\. Adr: 0x30 count: 3\\.");
}

TEST_F(DataModelTest, OneElementPerAddressInOrderOfMaking) {
    GenericDate::DateStatics rows[] = {
        {"b", 20, 0, 0, nullptr, nullptr, nullptr},
        {"a", 5, 0, 0, nullptr, nullptr, nullptr},
        {"b again", 20, 3, 0, nullptr, nullptr, nullptr},
    };
    DataModel image;
    GenericDate* b = image.createElement(&rows[0]);
    GenericDate* a = image.createElement(&rows[1]);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, nullptr);
    // A second row with the same address yields null, and the element made from the first row
    // stays as it was.
    EXPECT_EQ(image.createElement(&rows[2]), nullptr);
    EXPECT_EQ(image.getElement(20)->getStatics(), &rows[0]);
    EXPECT_EQ(image.getElement(6), nullptr);
    EXPECT_EQ(image.getElementCount(), 2);
    // The index follows the order of making, not the address: 20 was made before 5.
    EXPECT_EQ(image.getElementByIndex(0), b);
    EXPECT_EQ(image.getElementByIndex(1), a);
    EXPECT_EQ(image.getElementByIndex(2), nullptr);
    EXPECT_EQ(image.getElementByIndex(-1), nullptr);
}

TEST_F(DataModelTest, SecretRowIsNeverTraced) {
    GenericDate::DateStatics row = {"key",   0x7777,  0,      GenericDate::FLAG_SECRET,
                                    nullptr, nullptr, nullptr};
    // Secrecy is looked up by address alone, for the whole program, so the test needs an address
    // that no other table here uses. The row by itself does nothing yet; making its element marks
    // the address.
    EXPECT_FALSE(traceIsSecretAddr(0x7777));
    DataModel image;
    image.createElement(&row);
    EXPECT_TRUE(traceIsSecretAddr(0x7777));
}

using DataModelFactoryTest = DataModelTest;

// The code has to match in all 64 bits. Cut to 32 bits, the code with bit 40 would become 0x10 and
// be served; bit 31 widened with its sign becomes 0xFFFFFFFF80000000, which is not the registered
// 0x80000000.
TEST_F(DataModelFactoryTest, ProductIsServedOnlyWithBothSidesOfItsCode) {
    struct Case {
        const char* what;
        int64_t code;
        bool served;
    } cases[] = {
        {"both sides", BINDINGS, true},
        {"two client sides and one controller side", TWO_CS, true},
        {"client side only", CS_ONLY, false},
        {"unregistered", 0x8000, false},
        {"a high bit beyond the registered code", BINDINGS | (int64_t(1) << 40), false},
        {"bit 31 widened with its sign", int64_t(int32_t(0x80000000u)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProductSpec spec = specOf(c.code);
        EXPECT_EQ(DataModelFactory::checkForProduct(&spec), c.served);
    }
    EXPECT_FALSE(DataModelFactory::checkForProduct(nullptr));
}

TEST_F(DataModelFactoryTest, RegistryKeepsOrderOfRegistration) {
    const auto& reg = DataModelFactory::getRegistry();
    auto pos = [&reg](const DataModelFactory* f) {
        // A factory that is missing gets the size of the registry as its position, so the first
        // check makes sure that the last one compared is there at all. Positions are compared with
        // each other and not with fixed numbers, as other factories may be registered too.
        return std::find(reg.begin(), reg.end(), f) - reg.begin();
    };
    ASSERT_LT(pos(&repeatingFactory), static_cast<long>(reg.size()));
    EXPECT_LT(pos(&bindingsCsFactory), pos(&bindingsUcFactory));
    EXPECT_LT(pos(&firstCsFactory), pos(&secondCsFactory));
    EXPECT_LT(pos(&secondCsFactory), pos(&repeatingFactory));
}

TEST_F(DataModelFactoryTest, ImageComesFromTheFirstFactoryOfCodeAndSide) {
    ProductSpec spec = specOf(TWO_CS);
    // Starts as something other than null, so that a null written by createImage can be seen.
    DataModelFactory::ModuleFactoryFn modules = noModules;
    auto cs = DataModelFactory::createImage(&spec, ClientImage, &modules);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(modules, nullptr) << "the first factory's null module factory is written too";
    ASSERT_EQ(cs->getElementCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cs->getElementByIndex(i)->getStatics(), &firstCs[i]);
    }
    EXPECT_EQ(cs->getElement(11)->getArraySize(), 2);
    EXPECT_EQ(cs->getElement(99), nullptr);
    // Making the image was enough to mark the address, through the elements it creates.
    EXPECT_TRUE(traceIsSecretAddr(11));

    auto uc = DataModelFactory::createImage(&spec, ControllerImage);
    ASSERT_NE(uc, nullptr);
    EXPECT_EQ(uc->getElementCount(), 0) << "a table whose first row ends it gives an empty image";
}

TEST_F(DataModelFactoryTest, NoImageWithoutFactoryOfCodeAndSide) {
    ProductSpec csOnly = specOf(CS_ONLY);
    ProductSpec unknown = specOf(0x8000);
    DataModelFactory::ModuleFactoryFn modules = noModules;
    EXPECT_EQ(DataModelFactory::createImage(&csOnly, ControllerImage, &modules), nullptr);
    EXPECT_EQ(DataModelFactory::createImage(&unknown, ClientImage, &modules), nullptr);
    EXPECT_EQ(DataModelFactory::createImage(nullptr, ClientImage, &modules), nullptr);
    // Without an image the output keeps the value it had before the call.
    EXPECT_EQ(modules, noModules);
}

TEST_F(DataModelFactoryTest, ImagesKeepTheBindingsAndChannelCountsOfTheFirstImage) {
    // 4 data channels and 2 soft channels give the 6 values expected below.
    ProductSpec spec = specOf(BINDINGS, 4, 2);
    DataModelFactory::ModuleFactoryFn modules = nullptr;
    initCalls = 0;
    auto cs = DataModelFactory::createImage(&spec, ClientImage, &modules);
    auto uc = DataModelFactory::createImage(&spec, ControllerImage);
    ASSERT_NE(cs, nullptr);
    ASSERT_NE(uc, nullptr);
    EXPECT_EQ(modules, noModules);
    EXPECT_EQ(initCalls, 6) << "once per client-side row, none for the controller side";

    // One value per data channel and soft channel, written into the rows.
    for (int address : {48, 49, 50}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(cs->getElement(address)->getArraySize(), 6);
        // The -1 in the static row itself has been replaced, which is what the later image at the
        // end of this test depends on.
        EXPECT_EQ(cs->getElement(address)->getStatics()->count, 6);
    }
    // The controller's row 48 is a different row with its own -1, so it is resolved separately.
    EXPECT_EQ(uc->getElement(48)->getArraySize(), 6);
    EXPECT_EQ(cs->getElement(3)->getArraySize(), 9);

    // Initial values from the client side's initDate.
    EXPECT_EQ(cs->getElement(50)->getInt32(0), 100);
    EXPECT_TRUE(cs->getElement(50)->getValid(0));
    EXPECT_EQ(cs->getElement(3)->getInt32(8), 7);
    EXPECT_FALSE(cs->getElement(3)->getValid(0));

    // Makers as the tables bind them.
    const GenericDate::DateStatics* intern = cs->getElement(Param::SrvTraceFlg)->getStatics();
    EXPECT_EQ(intern->setProc, tmIntern);
    EXPECT_EQ(intern->getProc, tmGet);
    EXPECT_EQ(intern->doProc, tmInvalid);
    EXPECT_EQ(cs->getElement(48)->getStatics()->setProc, tmChan);
    EXPECT_EQ(uc->getElement(323)->getStatics()->doProc, tmUcTell);
    EXPECT_EQ(uc->getElement(779)->getStatics()->setProc, tmSet);
    uc->getElement(324)->setInt32(1, 0);
    EXPECT_FALSE(uc->getElement(324)->getValid(0))
        << "a repeated SET must still reach the controller";

    // A later image (a restart) keeps the counts even with other channel numbers.
    ProductSpec other = specOf(BINDINGS, 10, 3);
    // 10 and 3 channels would give 13, but the rows already hold 6 from the first image. The
    // counts stay for the life of the program, so a test that made a BINDINGS image with other
    // numbers before this one would break the checks above.
    auto again = DataModelFactory::createImage(&other, ClientImage);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getElement(49)->getArraySize(), 6);
    EXPECT_EQ(again->getElementCount(), 6);
}

TEST_F(DataModelFactoryTest, RepeatedAddressInATableEndsTheProgram) {
    ProductSpec spec = specOf(REPEATS);
    // Creating the element for the third row fails, and createImage ends the program instead of
    // returning a partial image. This happens in the child process, so the other tests go on; 0x30
    // is address 48.
    EXPECT_EXIT(DataModelFactory::createImage(&spec, ClientImage), ::testing::ExitedWithCode(1),
                "ERROR: createImage: can't create entry, Adr: 0x30\\.\n"
                "FATAL: Assertion failed: ");
}

}  // namespace
