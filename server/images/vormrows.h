/*
 * Builds, at compile time, the two row tables that the images of the Vorm family start from, one
 * for the client side and one for the controller side. Both sides list the same 73 axis addresses,
 * in the same order and with the same counts, and differ only in the procedures of a row. Client
 * rows accept a set and a get, controller rows only a report. A lambda per side joins these rows
 * to the common rows, whose number differs between the sides, so an address has a different
 * position in each table. A change to one axis list therefore concerns the other list and the
 * table sizes too.
 */
#pragma once
// The tables of the Vorm positioner controller, three axes: the common rows,
// then its per-axis rows (positions, target range and status, reference
// handling, automatic reset, hump detection, DC output, trigger mode, quadrature
// in and out). Every product row passes through to the controller. The Vormb and
// Keltb images are these tables with their differences applied.

#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/imagetable.h"

namespace vorm {

using imagetable::Row;

// clang-format off
// Client side, rows 96 to 168.
inline constexpr Row csAxes[] = {
    // name, address, count, flags, SET, GET, DO
    // Axis rows
    {"VormPos",       12288, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12289, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12290, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAxMotNa4",  12291, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAxMotNa3",  12292, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAxMotNa2",  12293, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAxMotNa1",  12294, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAxMotNa0",  12295, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12296, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12297, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12298, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12299, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12300, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12301, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12302, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12305, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12306, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12307, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12308, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12309, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12310, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12311, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12312, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12313, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12314, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12315, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12316, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12317, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12318, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12319, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12320, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12321, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12322, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12323, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12324, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12325, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12326, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12327, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12328, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12329, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12330, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12331, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12332, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12333, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12334, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12335, 0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12336, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12337, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12338, 256,         0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormPos",       12339, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    // Axis control
    {"VormIgRef",     12340, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAutoReset", 12341, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormTgtRg",     12342, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormTgtSt",     12343, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormFirm",      12344, 0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormHumpFwd",   12345, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormHumpFwd",   12346, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormFirm",      12350, 0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormFirm",      12351, 0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormTriple",    12347, 0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormDcEn",      12353, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormTrgMode",   12354, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormDc",        12355, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormQdInMd",    12356, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormQdInP",     12357, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormQdOutMd",   12358, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormQdOutP",    12359, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormQdOutClk",  12360, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormDcIncr",    12361, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormHumpEn",    12362, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormHumpOff",   12363, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormHumpGain",  12364, 3,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    {"VormAutoPower", 12384, 0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
};

// Controller side, rows 79 to 151.
inline constexpr Row ucAxes[] = {
    // name, address, count, flags, ACK, (unused), TELL
    // Axis rows
    {"VormPos",       12288, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12289, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12290, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAxMotNa4",  12291, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAxMotNa3",  12292, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAxMotNa2",  12293, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAxMotNa1",  12294, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAxMotNa0",  12295, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12296, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12297, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12298, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12299, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12300, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12301, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12302, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12305, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12306, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12307, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12308, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12309, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12310, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12311, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12312, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12313, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12314, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12315, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12316, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12317, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12318, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12319, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12320, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12321, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12322, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12323, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12324, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12325, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12326, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12327, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12328, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12329, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12330, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12331, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12332, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12333, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12334, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12335, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12336, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12337, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12338, 256,         0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormPos",       12339, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    // Axis control
    {"VormIgRef",     12340, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAutoReset", 12341, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormTgtRg",     12342, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormTgtSt",     12343, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormFirm",      12344, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormHumpFwd",   12345, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormHumpFwd",   12346, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormFirm",      12350, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormFirm",      12351, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormTriple",    12347, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormDcEn",      12353, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormTrgMode",   12354, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormDc",        12355, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormQdInMd",    12356, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormQdInP",     12357, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormQdOutMd",   12358, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormQdOutP",    12359, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormQdOutClk",  12360, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormDcIncr",    12361, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormHumpEn",    12362, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormHumpOff",   12363, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormHumpGain",  12364, 3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VormAutoPower", 12384, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

inline constexpr auto cs = [] {
    // The size is the sum of the parts: 95 common rows, the 73 rows of csAxes and two rows of
    // csInternal, 95 + 73 + 2 = 170. The row numbers given above csAxes follow from this: its
    // first address, 12288, is row 96 and its last, 12384, is row 168. One more row in csAxes
    // needs 171 here and in the assertion below. Because cs is constexpr, the lambda runs while
    // compiling, and the table is complete before the static objects of an image are constructed,
    // whatever the order in which the files start up.
    imagetable::Table<170> t;
    // The order of the calls fixes the row positions. Address 12342 is the 53rd axis row, so it is
    // row 95 + 53 = 148 here but row 78 + 53 = 131 in uc. Match rows of the two sides by address,
    // not by position and not by name: VormPos stands on 45 rows and VormFirm on three. The
    // addresses do not rise throughout, since 12350 and 12351 stand before 12347, so code that
    // expects a sorted list cannot use this one. The result of the chain is dropped and t is
    // returned, so the calls have to work on t itself.
    t.append(commonrows::cs).append(csAxes).append(commonrows::csInternal);
    return t;
}();
// This is checked in each source file that includes the header, so a wrong size stops those builds
// before a table reaches an image. Keep the number equal to the template argument above. A size
// says nothing about the contents: two rows swapped, or one replaced by another, still give 170.
// For that, compare the address and count columns with those of ucAxes. In both arrays the count
// is 3 on 52 rows, 256 on 15 rows and 0 on 6 rows, which makes 73.
static_assert(cs.size == 170, "Vorm client-side table");

// Reports of Nop are taken and dropped.
inline constexpr auto uc = [] {
    // Here 78 common rows and the 73 of ucAxes make 151. Other tables depend on this number. The
    // Vorm image copies the whole table into a Table<151> of its own. The Vormb image takes it
    // through address 12364, which is row 78 + 72 = 150, leaves out 12384, and puts seven rows of
    // its own behind, 157 in all. A new axis row in front of 12364 therefore changes the sizes and
    // assertions of both images as well, while one placed after 12384 changes only those of this
    // table and the Vorm image.
    imagetable::Table<151> t;
    // The third procedure of a row is the TELL column on this side, so the call decides what
    // happens to a report at address 322. It follows the append of the common rows because the row
    // it changes comes from them; ucAxes has no address 322. The Vormb image sets the same slot
    // again, to mpInvalid, after taking over these rows. That changes its own copy only, as uc is
    // constexpr and cannot be written, so the two products can treat the same report differently.
    t.append(commonrows::uc).withSlot3({322}, mpIgnore).append(ucAxes);
    return t;
}();
// The size does not cover the procedures: in ucAxes the first two are mpInvalid on each row and
// the third is mpUcTell, and a new row has to follow that by hand to have its reports handled
// alike. As the variable is inline, the files that include this header share one object, and as it
// is constexpr, nothing can write to it. An image whose rows receive the channel count when it is
// built must therefore work on a copy that is not const, as the Vorm and Vormb images do with
// dataTable.
static_assert(uc.size == 151, "Vorm controller-side table");

}  // namespace vorm
