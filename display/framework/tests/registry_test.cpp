// This program holds no plug-in source: every library type it finds was
// registered by loading plotdeck.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <set>

#include "display/filters/ugfilter.h"
#include "display/framework/gplugin.h"
#include "display/framework/viewpage.h"

namespace {

// Lets a test prove that the factory was really asked; the plug-in it gets in the end does not
// show that.
int _nullCalls = 0;
// A type that is known by name but yields no plug-in when asked.
GPlugin* nullFactory(QWidget*, QString) {
    ++_nullCalls;
    return nullptr;
}
// The word put before the name tells a test which factory made the plug-in. The widget is ignored,
// so the plug-in has no parent and the caller has to delete it.
GPlugin* firstFactory(QWidget*, QString name) {
    return new GPlugin(nullptr, QStringLiteral("first ") + name, nullptr);
}
// Were this one asked, the plug-in would be called "second t" and not "first t".
GPlugin* secondFactory(QWidget*, QString name) {
    return new GPlugin(nullptr, QStringLiteral("second ") + name, nullptr);
}

// Registered by this program, beside the library's types.
const GPlugin::PluginDescriptor twinNull(QStringLiteral("Twin Test Type"), QString(), 0x20,
                                         nullFactory);
// Objects at namespace scope are constructed in the order of their definitions within a file, so
// the three twins register as null, first, second. The last test depends on this order; moving one
// of them changes its result.
const GPlugin::PluginDescriptor twinFirst(QStringLiteral("Twin Test Type"), QString(), 0x20,
                                          firstFactory);
const GPlugin::PluginDescriptor twinSecond(QStringLiteral("Twin Test Type"), QString(), 0x20,
                                           secondFactory);
// Here the factory pointer itself is null, unlike twinNull, whose factory can be called and
// returns null. A lookup has to cope with both.
const GPlugin::PluginDescriptor noFactory(QStringLiteral("Factoryless Test Type"), QString(), 0x20,
                                          nullptr);

// Types of this test program all end in " Test Type".
bool ownDescriptor(const GPlugin::PluginDescriptor* d) {
    // Filtering by name makes the comparison independent of where this program's types stand in
    // the list among the library's. A new test type without this ending would be counted as a
    // library type and upset size and order.
    return d->name.endsWith(QStringLiteral(" Test Type"));
}

// One expected registration. The texts are compared character by character, line breaks and
// spelling included, so a change in the library needs the same change here.
struct Type {
    const char* name;
    const char* description;
    int flags;
};

// The library's types in their order of registration.
const Type LIBRARY_TYPES[] = {
    {"Audio Output", "Convert data stream into sound.", 0x1101},
    {"YeltPol Filter", "Experimental filter for Lomvi Tirsel", 0x4004},
    {"Zeph Filter", "Experimental filter for Selvo", 0x4},
    {"Statistics Plugin", "Calculates average and standard deviation of data.", 0x1004},
    {"ZEPH Calibration", "Semi automatic calibration of the ZEPH reference length.", 0x104},
    {"Flim 3D Filter", "Filter extracion of 3D data from 4D flim data.", 0x802002},
    {"Flim 2D Filter", "Filter extracion of 2D (histogram) data from 4D flim data.", 0x802002},
    {"Flim Control Filter", "Controls FLIM data processing filters.", 0x802002},
    {"Line Display 2", "Two dimensional y(x) or y(t) display.", 0x1001},
    {"Double Line Display 2", "y(x) or y(t) display for two input streams.", 0x10c1},
    {"Parametric Display",
     "Displays two data streams as a parametric curve,\ni.e. the set of points x(t),y(t) .",
     0x1041},
    {"Float Filter", "Convert data that have been transported as float.", 0x1000002},
    {"WENDO Counter Display", "Specific Display for WENDO raw counters.", 0x1},
    {"Counter Display", "Displays a histogram over a one dimensional abscissa.", 0x1001},
    {"FFT Data Filter", "Fast Fourier Transformation.", 0x1004},
    {"ASCII Trace Display", "Prints tracing messages coming from the depth of the Quarn.", 0x1110},
    {"Polar Display", "Two dimensional r(phi) display.", 0x1001},
    {"Fork", "Send a copy of the data stream to a union plugin.", 0x1108},
    {"Union", "Merge data stream with a copy of another one for a parametric curve display",
     0x1108},
    {"Metadata Debugger", "Displays metadata and datastream statistics.", 0x1010},
    {"Histogram Filter", "Histogramming of incoming 64-Bit data", 0x800004},
    {"Generic Histogram Filter", "Histogramming of incoming 32 Bit data", 0x1004},
    {"3D Histogram Display",
     "Displays 2D projections of 3D histograms h(x,y,z) with h color coded.", 0x1},
    {"Disc Writer", "Saves data stream to disk or replays saved file.", 0x1010},
    {"Sync Writer", "Saves multiple data streams to disk.", 0x18001A0},
    {"Underground Filter", "Subtract constant or linear underground from every line.", 0x2002},
    {"Average Filter", "Line by line averaging.", 0x1002},
    {"Scan Direction Filter", "Filter for scan direction.", 0x2002},
    {"Reduction Filter", "Reduction of data rate by deletion of samples.", 0x1002},
    {"Missing Data Filter", "Visualizes missing data by inserting substitution values.", 0x1102},
    {"Index Correction Filter", "Patches +/- 1 index errors in incoming data.", 0x1102},
    {"Meta Data Filter", "Displays Meta Data and allows their manipulation.", 0x1010},
    {"FIR/IIR Filter", "Digital filter with finite or infinite impulse response.", 0x1002},
    {"ASCII Filter", "Converts a debug stream from internal format to readable text.", 0x1110},
    {"Arc Cosine Filter", "Interprets incoming data as cosine of an angle\nand outputs that angle.",
     0x1104},
    {"Tavix Filter", "Interpretation of data encoded in Tavix format.", 0x2},
    {"AM Filter", "Digital amplitude modulation filter", 0x1002},
    {"Frequency Swap Filter", "Frequency Swap Filter", 0x1010},
    {"Muxed Channel Filter", "Filters one of multiple muxed Datachannels from Stream", 0x1002},
    {"64Bit Filter", "Filters 32it MSW or LSW out of 64Bit data.", 0x1002},
    {"64Bit Mapping Filter",
     "Maps a 64 bit data stream made up from two different channels to a 32 bit stream.",
     0x1000188},
    {"RAXI48 Protocol Check",
     "Checks and corrects the data order of the RAXI48bit protocol and extracts the data marker "
     "flag.",
     0x1000108},
    {"test64", "Testing", 0x1000188},
    {"Index Recovery Filter", "Creates own index increment by 1 and resets after data timeout",
     0x1004},
    {"Derivative Filter", "Calculates derivative of incoming data.", 0x1004},
    {"Oscilloscope Data Filter",
     "Calculates offset and gain into data to emulate a Y deflection unit of an oscilloscope",
     0x1004},
    {"Difference Filter",
     "Filter for calculating the difference of dependent and independent variables and optional "
     "calculating the contouring error for closed loop applications.",
     0x12},
    {"Correlation Filter",
     "Filter for autocorrelation of forward and backward scan data for determinig contouring "
     "error",
     0x2002},
    {"Average Filter",
     "Accumulates cyclic data (such as histograms)\nand calculates averages from them,\n"
     "interactively controlled.",
     0x1104},
    {"Counter Filter", "Simply counts samples and measures sampling rate", 0x1004},
    {"Para16 Filter", "Makes up a special data format (2x16 Bit) for the parametric display",
     0x1000104},
    {"ThreeInOne Filter", "Makes up a special data format (3x16 Bit) for the line view", 0x24},
    {"Text Display", "Numerical text display, cyclically updated.", 0x1001},
    {"Line Display", "Two dimensional y(x) or y(t) display.", 0x1001},
    {"Double Line Display", "y(x) or y(t) display for two input streams.", 0x10C1},
    {"Frame Display", "Three dimensional z(x,y) display with color coded z.", 0x6001},
};

// Adding or removing a row stops the build until the number is changed too, so the table cannot
// shrink or grow unnoticed.
static_assert(std::size(LIBRARY_TYPES) == 56, "the library's 56 types");

// Drops this program's own types from the list and compares the rest with the table position by
// position, so a type that is absent, doubled or moved shows up as well as a changed text.
TEST(PluginRegistry, HoldsEveryLibraryTypeOnceInRegistrationOrder) {
    // An assertion, since the loop below dereferences the pointer.
    ASSERT_NE(GPlugin::_typeList, nullptr);
    std::vector<const GPlugin::PluginDescriptor*> library;
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList)
        if (!ownDescriptor(d)) library.push_back(d);
    // This has to stop the test: the loop runs over the registered types and would read past the
    // end of the table if there were more of them than rows.
    ASSERT_EQ(library.size(), std::size(LIBRARY_TYPES));
    for (size_t k = 0; k < library.size(); ++k) {
        // Adds the type's name to a failure message, which would otherwise show only the two
        // differing values.
        SCOPED_TRACE(LIBRARY_TYPES[k].name);
        EXPECT_EQ(library[k]->name.toStdString(), LIBRARY_TYPES[k].name);
        EXPECT_EQ(library[k]->description.toStdString(), LIBRARY_TYPES[k].description);
        EXPECT_EQ(library[k]->flags, LIBRARY_TYPES[k].flags);
        // The comparison above would accept this bit if the table row carried it as well; here it
        // is refused in both.
        EXPECT_EQ(library[k]->flags & 0x200, 0);
        // Needed by the next test, which makes a plug-in of each type.
        EXPECT_NE(library[k]->factory, nullptr);
    }
}

// Made by its name on a view page, as a view description names it, a plug-in
// carries its own type: the page lists it by that name.
TEST(PluginRegistry, MakesEachTypeByItsNameCarryingItsDescriptor) {
    const QMap<int, DataGroup> groups;  // the page keeps a reference to them
    // "Average Filter" stands twice in the table and is looked up by name both times. Only names
    // are compared here, so both rounds pass whichever of the two types is made; the test after
    // this one tells them apart.
    for (const Type& t : LIBRARY_TYPES) {
        SCOPED_TRACE(t.name);
        const QString name = QString::fromUtf8(t.name);
        // A new page for each type keeps its list at one entry, which the last check of the round
        // relies on.
        ViewPage page(nullptr, QStringLiteral("Page"), groups, false);
        GPlugin* p = page.addPlugin(name, QStringLiteral("one"), {}, {});
        ASSERT_NE(p, nullptr);
        // The name of the single plug-in, "one", is kept apart from the name of its type.
        EXPECT_EQ(p->getName(), QStringLiteral("one"));
        ASSERT_NE(p->getDescriptor(), nullptr);
        EXPECT_EQ(p->getDescriptor()->name.toStdString(), t.name);
        // The page answers with the type's name and not with "one".
        EXPECT_EQ(page.getPlugins(), QStringList{QString::fromUtf8(t.name)});
    }
}

// Two types share the name; the line-by-line filter registers first and always makes one.
TEST(PluginRegistry, AverageFilterByNameIsTheLineByLineFilter) {
    // Declared before the pointer, so the plug-in is destroyed first. The other way round, a
    // plug-in that is a child of the page would be deleted by the page and then again by the
    // pointer.
    QWidget page;
    std::unique_ptr<GPlugin> p(
        GPlugin::createPlugin(QStringLiteral("Average Filter"), &page, QStringLiteral("avg")));
    ASSERT_NE(p, nullptr);
    // qobject_cast gives null for an object of another class, so the two casts together settle
    // which of the two classes was made.
    EXPECT_NE(qobject_cast<AvgFilter*>(p.get()), nullptr);
    EXPECT_EQ(qobject_cast<AverageFilter*>(p.get()), nullptr);
    ASSERT_NE(p->getDescriptor(), nullptr);
    // The descriptors of both types carry the same name; only the description shows that the right
    // one is attached.
    EXPECT_EQ(p->getDescriptor()->description, QStringLiteral("Line by line averaging."));
}

// A different case, a blank at the end and an empty name all find nothing, and neither does a
// registered type without a factory. Nothing has to be deleted, as null is the expected result
// each time.
TEST(PluginRegistry, FindsOnlyTheExactName) {
    QWidget page;
    for (const char* name : {"frame display", "text display", "Text Display ", "", "Frame Display ",
                             "Factoryless Test Type"})
        EXPECT_EQ(GPlugin::createPlugin(QString::fromUtf8(name), &page, QStringLiteral("x")),
                  nullptr)
            << name;
}

// The lookup meets twinNull first, gets null and goes on to twinFirst, which makes "first t". A
// null result thus means "try the next" and does not end the search.
TEST(PluginRegistry, PassesOverANullFactoryToTheNextOfTheSameName) {
    // The counter is global and would keep its value if the test ran again in the same process.
    _nullCalls = 0;
    std::unique_ptr<GPlugin> p(
        GPlugin::createPlugin(QStringLiteral("Twin Test Type"), nullptr, QStringLiteral("t")));
    ASSERT_NE(p, nullptr);
    // Exactly one call: the null factory came first in the search and was not asked again.
    EXPECT_EQ(_nullCalls, 1);
    // The first factory that gives a plug-in wins; the one after it is never asked.
    EXPECT_EQ(p->getName(), QStringLiteral("first t"));
}

}  // namespace
