// The product images as the server builds them, one case per image: rows, their
// order, value counts, flags and the addresses of each maker, with the expected
// sets written from what the products do (server-held rows, read-only rows,
// rows the controller never reports, start-up reads and writes), so a slip in a
// table shows here.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procedure.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/tests/coreimage.h"

namespace {

using Row = GenericDate::DateStatics;
using Maker = GenericDate::MakeProc;

// Addresses in table order: runs of consecutive ascending addresses.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> list) {
    // Both ends of a pair belong to the run, so {678, 678} stands for a single address, and a pair
    // whose first is above its second adds nothing. Duplicates and the order of the pairs are
    // kept: runs({{390, 395}, {413, 413}}) gives 390 to 395 and then 413, seven entries.
    std::vector<int> out;
    for (const auto& r : list) {
        for (int a = r.first; a <= r.second; ++a) out.push_back(a);
    }
    return out;
}

// The same pair notation as runs, but sorted and without duplicates, for checks where table order
// plays no part. The pairs are ranges here: set({{934, 942}}) holds nine addresses, whereas a bare
// std::set written {934, 942} holds two.
std::set<int> set(std::initializer_list<std::pair<int, int>> list) {
    std::vector<int> v = runs(list);
    return std::set<int>(v.begin(), v.end());
}

// The first set is taken by value, so the union is built in a copy and the caller's set stays as
// it was. An address in both sets appears once.
std::set<int> join(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Erasing an address the set does not hold does nothing, so b may name more than a contains.
// without(set({{923, 954}}), {943}) leaves 31 of the 32 addresses, which is how the tables cut a
// hole into a range.
std::set<int> without(std::set<int> a, const std::set<int>& b) {
    for (int x : b) a.erase(x);
    return a;
}

// The counterpart of join for table orders: the parts are strung together as they stand, with
// neither sorting nor removal of duplicates, since the result is compared with a table position by
// position.
std::vector<int> joinOrder(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Moves the addresses of block, in their order, to just after the address after.
void moveAfter(std::vector<int>* order, const std::vector<int>& block, int after) {
    // Every address of block has to be in the order already, because erasing the end iterator that
    // a failed find returns is undefined.
    for (int a : block) order->erase(std::find(order->begin(), order->end(), a));
    // The anchor is looked up after the erasures, as those shift positions and invalidate
    // iterators. It has to be in the order and must not be part of block, or it would be gone by
    // now and the + 1 would step past the end.
    order->insert(std::find(order->begin(), order->end(), after) + 1, block.begin(), block.end());
}

// A group's first member is a set of single addresses, not a range, unless it is built with set().
// If an address stands in two groups the later one wins. Rows with one value may be left out,
// since the test takes one as the default.
std::map<int, int> counts(std::initializer_list<std::pair<std::set<int>, int>> list) {
    std::map<int, int> out;
    for (const auto& group : list) {
        for (int a : group.first) out[a] = group.second;
    }
    return out;
}

// What one image holds past its leading core rows.
struct ImageCase {
    const char* product;  // products/<product>.qdx
    uint64_t code;
    // Sizes of the whole tables, core rows included, so they must equal the leading core rows plus
    // the length of the order list below. For Tolvo that is 126 + 150 = 276 on the client side and
    // 89 + 82 = 171 on the controller side. Adding a row means changing both the number and the
    // list.
    int csRows, ucRows;
    // These leading rows are compared with the core block itself and skipped by the checks of
    // order, counts, flags and makers. Zero means that the image shares no leading run, and its
    // order list then covers the table from the first row.
    size_t csCore, ucCore;  // leading rows equal to the core block's
    // Addresses in table order, starting behind the leading core rows. The maker checks also take
    // their full set of product addresses from these lists, so an error here shows up in several
    // expectations at once.
    std::vector<int> csOrder, ucOrder;
    std::map<int, int> csCounts, ucCounts;  // values other than one
    // Rows not listed must have no flag set at all. The comparison is for the exact value and not
    // for single bits, so a row with two flags needs both combined here.
    std::map<int, int> csFlags, ucFlags;
    // Where an image has leading core rows, the addresses of both core blocks are taken out before
    // the sides are compared. An address that stands in either block therefore doesn't belong
    // here, even if just one product table repeats it.
    std::set<int> csOnly, ucOnly;  // product addresses only one side holds
    // This and the other address sets for makers are compared for equality with what the image
    // binds. They must name existing rows past the core block and no others, unlike the count and
    // flag maps, which are merely looked up.
    std::set<int> readOnly;        // client SET refused
    // Rows whose set slot holds a maker other than the plain mpCsSet or the refusing mpInvalid,
    // grouped by that maker. What is neither here nor in readOnly has to be bound to mpCsSet, so a
    // row given a maker of its own must be entered here.
    std::map<Maker, std::set<int>> deviceSets;
    std::set<int> scndGets;  // client GET by the signal-conditioning read
    // As with the sets, these addresses are taken out of the rows expected to have the plain
    // mpCsGet. An address may not stand here and in scndGets or noGets as well, because a row has
    // one get slot.
    std::map<Maker, std::set<int>> deviceGets;
    std::set<int> noGets;  // client GET refused
    // Rows whose do slot on the controller side is mpInvalid. Those left over after this set and
    // deviceTells must be bound to mpUcTell.
    std::set<int> silent;  // controller TELL refused
    std::map<Maker, std::set<int>> deviceTells;
    std::set<int> acks;                     // controller ACKs taken though none waits
    // Taken from the flags of the client image, leading core rows included, which is why 359
    // appears in startGets for images whose order list does not contain it. The sequence has to
    // follow the table and not the numbers.
    std::vector<int> startGets, startSets;  // whole table, in order
    // For these rows the expected count is the sum of data and soft channels in the product
    // specification. It takes precedence over an entry in the count maps, so the case needs no
    // number that changes with the specification.
    std::set<int> csPerChannel, ucPerChannel;
    // Tells whether the client image leaves a module factory behind when it is created. The
    // default is true, so an image without a module has to say so.
    bool moduleMade = true;
    bool named = false;        // every row carries a name
    bool anonymous = false;    // no row carries a name
    // Used for named images only, and it works in both directions: an address listed here must
    // have different names on the two sides, and one not listed must have the same name.
    std::set<int> namedApart;  // addresses named differently on the two sides
};

// As a set this iterates as 48, 49, 50, 51, 59. That happens to match the table order of these
// rows, with 59 placed directly after 51, but startSets still spells the order out, since there it
// is part of what is checked.
const std::set<int> CHANNEL_ROWS = {48, 49, 50, 51, 59};

// The time taggers Tolvo and Vevari2 begin with the core block and add a product block. Of Tolvo's
// 137 client rows in that block, 82 also stand on the controller side, and the other 55 are held
// by the client image alone.
ImageCase tolvoCase() {
    ImageCase c;
    c.product = "tolvo";
    c.code = ProductCode::Tolvo;
    c.csRows = 276;
    c.ucRows = 171;
    c.csCore = 126;
    c.ucCore = 89;
    const std::vector<int> product =
        runs({{678, 678},   {672, 677},   {679, 681},   {683, 683},   {685, 685},   {688, 688},
              {696, 696},   {2112, 2112}, {2114, 2114}, {2116, 2116}, {2118, 2118}, {2120, 2120},
              {2122, 2122}, {2124, 2124}, {2126, 2126}, {2128, 2128}, {690, 690},   {2069, 2069},
              {697, 700},   {923, 939},   {941, 941},   {940, 940},   {942, 942},   {980, 991},
              {944, 951},   {954, 954},   {992, 1000},  {952, 953},   {955, 960},   {963, 963},
              {961, 961},   {968, 968},   {967, 967},   {962, 962},   {964, 966},   {976, 979},
              {701, 701},   {1008, 1013}, {2048, 2051}, {2053, 2068}, {2132, 2137}, {703, 703},
              {2176, 2177}, {2144, 2145}});
    // These 13 rows stand between the core rows and the product block of the client table. They
    // are in neither ucOrder nor csOnly, which fits because the addresses of both core blocks are
    // removed before the sides are compared.
    c.csOrder = runs({{390, 395}, {413, 413}, {48, 51}, {59, 59}, {52, 52}});
    c.csOrder.insert(c.csOrder.end(), product.begin(), product.end());
    // Not the client list with gaps: 960 stands behind 964 to 966 here, while on the client side
    // it follows 959. The order is therefore written out instead of being filtered from the other
    // one.
    c.ucOrder =
        runs({{678, 678},   {672, 677},   {679, 681},   {683, 683},   {685, 685},   {688, 688},
              {696, 696},   {2112, 2112}, {2114, 2114}, {2116, 2116}, {2118, 2118}, {2120, 2120},
              {2122, 2122}, {2124, 2124}, {2126, 2126}, {2128, 2128}, {690, 690},   {2069, 2069},
              {697, 700},   {955, 958},   {963, 963},   {968, 968},   {962, 962},   {964, 966},
              {960, 960},   {976, 979},   {701, 701},   {1008, 1013}, {2048, 2051}, {2053, 2068},
              {2132, 2137}, {703, 703},   {2176, 2177}, {2144, 2145}});

    // The rows with five values each. 961 lies in the middle of the range but has a single value,
    // hence the two ranges around it. 959 has no row on the controller side and is taken out
    // there.
    const std::set<int> perInput = join(set({{957, 960}, {962, 966}}), set({{2048, 2050}}));
    c.csCounts = counts({{{698}, 5},
                         {{932, 933}, 2},
                         {join(set({{944, 951}, {954, 954}}), set({{992, 1000}})), 3},
                         {perInput, 5},
                         {set({{2058, 2063}}), 5}});
    // 2058 and 2059 have five values on the client side but one here. Their explicit entry says
    // the same as leaving them out and makes the difference between the sides visible.
    c.ucCounts = counts(
        {{{698}, 5}, {without(perInput, {959}), 5}, {set({{2060, 2063}}), 5}, {{2058, 2059}, 1}});
    // Flagged rows are those in startSets below: the flag map checks each row's exact value, and
    // startSets checks the resulting sequence. A change to one needs the matching change to the
    // other.
    for (int a : CHANNEL_ROWS) c.csFlags[a] = GenericDate::FLAG_REPLAY_SET;
    c.csFlags[677] = GenericDate::FLAG_REPLAY_SET;
    c.csFlags[52] = GenericDate::FLAG_REPLAY_GET;
    for (int a : {962, 964, 965, 966}) c.csFlags[a] = GenericDate::FLAG_REPLAY_GET;

    // 31 addresses from 923 to 954 without 943, which has no row, then 959, 961 and 967, and the
    // 21 from 980 to 1000: 55 in all. That is exactly the difference between the 137 client and
    // the 82 controller rows of the product block.
    c.csOnly = join(without(set({{923, 954}}), {943}), join({959, 961, 967}, set({{980, 1000}})));
    // The first part consists of ranges, the second of single addresses. An overlap between this
    // set and deviceSets could not hold, since one set slot cannot be bound to both mpInvalid and
    // another maker.
    c.readOnly = join(set({{934, 942}, {955, 956}, {976, 979}, {988, 991}, {2058, 2064}}),
                      {52, 698, 2068, 2144});
    // Of the channel rows, 49 and 59 alone go through mpCsChan here; 48, 50 and 51 stay with the
    // plain mpCsSet although they are replayed at start-up as well. Images that begin without the
    // core block bind more of these rows to mpCsChan.
    c.deviceSets = {{mpCsChan, {49, 59}}, {mpCsScnd, {960}}, {mpCsFlim, {1008}}};
    c.scndGets = {678};
    c.silent = join(set({{2053, 2057}, {2065, 2067}, {2144, 2145}}),
                    {683, 685, 688, 690, 696, 697, 699, 700, 2112, 2114, 2116, 2118, 2120, 2122,
                     2124, 2126, 2128, 2176});
    // 359 comes from the leading core rows, the rest from the product's own part. 963 is missing
    // between 962 and 964 because its row carries no replay flag.
    c.startGets = {359, 52, 962, 964, 965, 966};
    c.startSets = {48, 49, 50, 51, 59, 677};
    c.csPerChannel = CHANNEL_ROWS;
    return c;
}

// Close to Tolvo but not derived from it, as rows differ in many places: 962 is absent, 961 stands
// on both sides, and 968 is on the client side only. The client table has 126 + 163 = 289 rows,
// the controller's 89 + 95 = 184.
ImageCase vevari2Case() {
    ImageCase c;
    c.product = "vevari2";
    c.code = ProductCode::Vevari2;
    c.csRows = 289;
    c.ucRows = 184;
    c.csCore = 126;
    c.ucCore = 89;
    const std::vector<int> product =
        runs({{678, 678},   {672, 677},   {679, 681},   {683, 683},   {685, 685},   {688, 688},
              {696, 696},   {2116, 2116}, {2118, 2118}, {2120, 2120}, {2122, 2122}, {2124, 2124},
              {2126, 2126}, {2128, 2128}, {2153, 2154}, {697, 700},   {923, 939},   {941, 941},
              {940, 940},   {942, 942},   {980, 991},   {944, 951},   {954, 954},   {992, 1000},
              {952, 953},   {955, 960},   {963, 963},   {961, 961},   {968, 968},   {967, 967},
              {964, 966},   {976, 979},   {701, 701},   {1008, 1013}, {2048, 2051}, {2053, 2068},
              {2132, 2137}, {2176, 2177}, {2144, 2146}, {2152, 2152}, {2150, 2150}, {2147, 2149},
              {2151, 2151}, {1912, 1912}, {1167, 1172}, {2155, 2157}});
    c.csOrder = runs({{390, 395}, {413, 413}, {48, 51}, {59, 59}, {52, 52}});
    c.csOrder.insert(c.csOrder.end(), product.begin(), product.end());
    c.ucOrder =
        runs({{678, 678},   {672, 677},   {679, 681},   {683, 683},   {685, 685},   {688, 688},
              {696, 696},   {2116, 2116}, {2118, 2118}, {2120, 2120}, {2122, 2122}, {2124, 2124},
              {2126, 2126}, {2128, 2128}, {2153, 2154}, {697, 700},   {955, 958},   {964, 966},
              {960, 960},   {963, 963},   {961, 961},   {976, 979},   {701, 701},   {1008, 1013},
              {2048, 2051}, {2053, 2068}, {2132, 2137}, {2176, 2177}, {2144, 2146}, {2152, 2152},
              {2150, 2150}, {2147, 2149}, {2151, 2151}, {1912, 1912}, {1167, 1172}, {2155, 2157}});

    // The same idea as Tolvo's list, with 33 values per row and without 962, which this image does
    // not hold.
    const std::set<int> perInput = join(set({{957, 960}, {963, 966}}), set({{2048, 2050}}));
    // The counts on which both sides agree. Each side then adds or removes its own differences, so
    // a count shared by both has to be changed here once.
    const std::map<int, int> both = counts({{{698}, 33},
                                            {perInput, 33},
                                            {{2051, 2147, 2151}, 2},
                                            {{1912}, 3},
                                            {set({{1167, 1172}}), 2},
                                            {{2157}, 6}});
    c.csCounts = both;
    // insert would keep an entry that is already there, but none of these addresses occurs in the
    // shared map, so all of them are added. They are the rows with several values on the client
    // side that the controller side lacks or counts differently.
    for (const auto& extra : counts({{{932, 933}, 2},
                                     {join(set({{944, 951}, {954, 954}}), set({{992, 1000}})), 3},
                                     {set({{2058, 2063}}), 5}})) {
        c.csCounts.insert(extra);
    }
    c.ucCounts = both;
    c.ucCounts.erase(959);
    // 2058 and 2059 are left out because they have a single value on this side, against five on
    // the client's.
    for (int a : {2060, 2061, 2062, 2063}) c.ucCounts[a] = 5;

    for (int a : CHANNEL_ROWS) c.csFlags[a] = GenericDate::FLAG_REPLAY_SET;
    c.csFlags[677] = GenericDate::FLAG_REPLAY_SET;
    // The loop lists the rows without regard to order. Their table order is fixed in startGets,
    // where 2154 comes before 964 and 2051 after 966.
    for (int a : {52, 2154, 964, 965, 966, 2051, 2147, 2148}) {
        c.csFlags[a] = GenericDate::FLAG_REPLAY_GET;
    }
    c.csFlags[1171] = GenericDate::FLAG_NEVER_VALID;
    // On the controller side all six rows from 1167 to 1172 carry the flag, on the client side
    // just 1171. The range is therefore not to be copied to the client flags.
    for (int a : set({{1167, 1172}})) c.ucFlags[a] = GenericDate::FLAG_NEVER_VALID;

    c.csOnly = join(without(set({{923, 954}}), {943}), join({959, 967, 968}, set({{980, 1000}})));
    c.readOnly =
        join(set({{934, 942}, {955, 956}, {976, 979}, {988, 991}, {2058, 2064}, {2147, 2149}}),
             {52, 698, 2068, 2144, 2154, 1912});
    // No entry for mpCsScnd, unlike Tolvo: 960 is thereby expected to have the plain mpCsSet in
    // this image.
    c.deviceSets = {{mpCsChan, {49, 59}}, {mpCsFlim, {1008}}};
    c.scndGets = {678};
    c.silent = join(set({{2053, 2057}, {2065, 2067}, {2144, 2146}}),
                    {683, 685, 688, 696, 697, 699, 700, 2116, 2118, 2120, 2122, 2124, 2126, 2128,
                     2176, 2150, 2151, 2153});
    c.startGets = {359, 52, 2154, 964, 965, 966, 2051, 2147, 2148};
    c.startSets = {48, 49, 50, 51, 59, 677};
    c.csPerChannel = CHANNEL_ROWS;
    return c;
}

// Debug rows, identity, versions and the rest of the core parameters these two
// images keep in an order of their own.
const std::set<int> VERSIONS = set({{273, 284}, {576, 587}});

// This image shares no leading run with the core block, so its lists describe both tables
// completely. The totals can be cross-checked: 148 client rows less 50 held there alone, and 104
// controller rows less 6, both leave 98 shared addresses.
ImageCase pivraCase() {
    ImageCase c;
    c.product = "pivra";
    c.code = ProductCode::Pivra;
    c.csRows = 148;
    c.ucRows = 104;
    // With zero here the test also leaves the core addresses in when it compares the sides. csOnly
    // and ucOnly must thus name shared parameters such as 9 or 369 too, which the cases with a
    // core block may omit.
    c.csCore = c.ucCore = 0;
    c.csOrder =
        runs({{0, 0},       {2, 9},         {11, 14},     {4323, 4323}, {390, 395},   {1647, 1647},
              {5890, 5892}, {87, 87},       {359, 360},   {367, 367},   {399, 399},   {4143, 4143},
              {271, 284},   {576, 587},     {1656, 1656}, {48, 51},     {59, 59},     {52, 54},
              {57, 57},     {324, 326},     {4240, 4241}, {4256, 4257}, {4104, 4104}, {768, 777},
              {400, 402},   {778, 780},     {678, 678},   {672, 677},   {679, 683},   {685, 685},
              {925, 939},   {941, 941},     {940, 940},   {942, 942},   {944, 953},   {957, 960},
              {963, 963},   {961, 961},     {968, 968},   {967, 967},   {962, 962},   {964, 966},
              {4320, 4322}, {40960, 40960}, {4180, 4180}});
    c.ucOrder = runs({{0, 0},     {2, 6},     {11, 14},     {7, 8},       {369, 370},   {374, 374},
                      {371, 371}, {390, 395}, {1647, 1647}, {5890, 5892}, {87, 87},     {359, 360},
                      {367, 367}, {48, 51},   {271, 284},   {576, 587},   {1656, 1656}, {322, 322},
                      {324, 326}, {323, 323}, {768, 777},   {400, 402},   {778, 780},   {678, 678},
                      {672, 677}, {679, 683}, {685, 685},   {957, 958},   {963, 963},   {968, 968},
                      {962, 962}, {964, 966}, {960, 960}});

    // Eight values each. The set is narrower than the one of the other time taggers: 957 and 963
    // have one value in this image, and 2048 to 2050 have no row.
    const std::set<int> perInput = {958, 959, 960, 962, 964, 965, 966};
    // 4 and 5 hold three values for the client but two on the controller side, so the two maps
    // cannot simply be copied from each other.
    c.csCounts = counts({{{3}, 12},
                         {{4, 5}, 3},
                         {{7}, 5},
                         {{8}, 2},
                         {{87}, 6},
                         {{4143}, 4},
                         {VERSIONS, 7},
                         {{778, 780}, 20},
                         {set({{944, 951}}), 3},
                         {perInput, 8}});
    c.ucCounts = counts({{{3}, 12},
                         {{4, 5}, 2},
                         {{7}, 5},
                         {{8}, 2},
                         {{87}, 6},
                         {VERSIONS, 7},
                         {{778, 780}, 20},
                         {without(perInput, {959}), 8}});
    c.csPerChannel = {48, 49, 50, 51, 53, 54, 57, 59};
    c.ucPerChannel = {48, 49, 50, 51, 323};
    // The rows with 0x04 are just those of startGets, and the rows with 0x02 those of startSets.
    // Moving a row from one kind of start-up to the other means changing the number here and both
    // lists.
    c.csFlags = {{359, 0x04}, {52, 0x04}, {5890, 0x20}, {677, 0x02}, {682, 0x02}};
    for (int a : {48, 49, 50, 51, 59, 53}) c.csFlags[a] = 0x02;
    for (int a : {962, 964, 965, 966}) c.csFlags[a] = 0x04;
    c.ucFlags = {{324, 0x08}, {323, 0x08}};

    // 28 addresses in the two ranges, 8 single ones, 10 more single ones and the four from 4320 to
    // 4323 make 50.
    c.csOnly =
        join(join(set({{925, 942}, {944, 953}}), {959, 961, 967, 52, 53, 54, 57, 59}),
             join({9, 399, 4104, 4143, 4180, 4240, 4241, 4256, 4257, 40960}, set({{4320, 4323}})));
    c.ucOnly = {322, 323, 369, 370, 371, 374};
    c.readOnly = join({14, 52, 359, 399, 4240, 4241, 40960, 4180}, set({{934, 942}}));
    c.noGets =
        join({6, 11, 12, 13, 14, 4323, 4240, 4241, 4256, 4257, 40960, 4180}, set({{4320, 4322}}));
    c.deviceSets = {{mpCsDebug, {3, 4, 5, 7, 8, 4143}},
                    {mpCsChan, {49, 53, 54, 59}},
                    {mpCsMflash, {4323}},
                    {mpIntern, {4256, 4257}},
                    {mpCsScnd, {960}},
                    {mpCsFile, set({{4320, 4322}})}};
    // In this image the four rows that are also read at start-up are bound to the
    // signal-conditioning read, and 678 is not, the reverse of Tolvo and Vevari2.
    c.scndGets = {962, 964, 965, 966};
    // 779 takes unclaimed acknowledgements and no reports.
    c.silent = join(join({0, 11, 12, 13, 1647, 5891, 779}, set({{3, 8}, {48, 51}})),
                    join(set({{322, 324}, {768, 778}}), {369, 370, 374}));
    c.deviceTells = {{mpCsMflash, {371}}};
    // 779 has mpCsSet in its set slot on the controller side, where the other rows have mpInvalid.
    // It is listed in silent as well, which is no contradiction: that set concerns the do slot.
    c.acks = {779};
    c.startGets = {359, 52, 962, 964, 965, 966};
    // 53 follows 59 and 52 in the table and therefore comes before 677 and 682. 52 is missing
    // because it is read at start-up and not written.
    c.startSets = {48, 49, 50, 51, 59, 53, 677, 682};
    c.named = true;
    return c;
}

// Both tables are listed from the first row. 103 client rows less 23 held there alone and 82
// controller rows less 2 both give 80 shared addresses.
ImageCase flasherCase() {
    ImageCase c;
    c.product = "flasher";
    c.code = ProductCode::Flasher;
    c.csRows = 103;
    c.ucRows = 82;
    c.csCore = c.ucCore = 0;
    c.csOrder =
        runs({{0, 0},       {2, 9},       {11, 15},     {4323, 4323}, {368, 371},   {390, 395},
              {322, 322},   {87, 87},     {359, 360},   {396, 396},   {367, 367},   {399, 399},
              {4143, 4143}, {271, 284},   {576, 587},   {48, 51},     {59, 59},     {52, 54},
              {57, 57},     {324, 326},   {4240, 4241}, {4256, 4257}, {4104, 4104}, {4208, 4213},
              {768, 777},   {1647, 1647}, {1645, 1645}, {1656, 1656}, {414, 415},   {5890, 5892},
              {4320, 4322}});
    c.ucOrder =
        runs({{0, 0},     {2, 6},       {11, 15},     {7, 8},       {369, 370}, {374, 374},
              {371, 371}, {390, 395},   {87, 87},     {359, 360},   {396, 396}, {367, 367},
              {48, 52},   {271, 284},   {576, 587},   {322, 322},   {324, 326}, {323, 323},
              {768, 777}, {1647, 1647}, {1645, 1645}, {1656, 1656}, {414, 415}, {5890, 5892}});

    // 369 and 370 have 65536 values on the client side. The controller map has no entry for them,
    // so a single value is expected there.
    c.csCounts = counts({{{3}, 12},
                         {{4, 5}, 3},
                         {{7}, 5},
                         {{8}, 2},
                         {{87}, 6},
                         {{4143}, 4},
                         {VERSIONS, 7},
                         {{369, 370}, 65536}});
    c.ucCounts = counts({{{3}, 12}, {{4, 5}, 2}, {{7}, 5}, {{8}, 2}, {{87}, 6}, {VERSIONS, 7}});
    c.csPerChannel = {48, 49, 50, 51, 53, 54, 57, 59};
    c.ucPerChannel = {48, 49, 50, 51, 323};
    c.csFlags = {{359, 0x04}, {52, 0x04}, {5890, 0x20}};
    for (int a : {48, 49, 50, 51, 59, 53}) c.csFlags[a] = 0x02;
    c.ucFlags = {{324, 0x08}, {323, 0x08}};

    c.csOnly = join(join({9, 53, 54, 57, 59, 368, 399, 4104, 4143, 4240, 4241, 4256, 4257},
                         set({{4208, 4213}})),
                    set({{4320, 4323}}));
    // 369, 370 and 371 are on both sides in this image, whereas the Pivra image has them on the
    // controller side alone. 374 and 323 remain without a client row.
    c.ucOnly = {323, 374};
    c.readOnly = {14, 52, 359, 371, 396, 399, 4240, 4241};
    c.noGets = join({6, 11, 12, 13, 14, 15, 369, 370, 4240, 4241, 4256, 4257}, set({{4320, 4323}}));
    // The channel rows 48 to 51 all go through mpCsChan here, together with 53, 54 and 59. In the
    // Pivra image 48, 50 and 51 have the plain maker.
    c.deviceSets = {{mpCsDebug, {3, 4, 5, 7, 8, 4143}},
                    {mpCsChan, {48, 49, 50, 51, 53, 54, 59}},
                    {mpCsMflash, {4323}},
                    {mpIntern, {4256, 4257}},
                    {mpCsSoSp, {4208}},
                    {mpCsFile, set({{4320, 4322}})},
                    {mpCsFirmware, {368, 369, 370}}};
    c.silent = join(join({0, 11, 12, 13, 15, 369, 370, 374, 396, 414, 415, 5891}, set({{3, 8}})),
                    set({{48, 52}, {322, 324}, {768, 777}}));
    c.deviceTells = {{mpCsMflash, {371}}};
    c.startGets = {359, 52};
    c.startSets = {48, 49, 50, 51, 59, 53};
    c.moduleMade = false;
    c.named = true;
    c.namedApart = {322};
    return c;
}

// Nelko keeps some of the core parameters in an order of its own, bound otherwise
// in places, beside its product block.
ImageCase nelkoCase() {
    // Written out from the first row. 138 client rows less 17 and 124 controller rows less 3 both
    // leave 121 shared addresses.
    ImageCase c;
    c.product = "nelko";
    c.code = ProductCode::Nelko;
    c.csRows = 138;
    c.ucRows = 124;
    c.csCore = c.ucCore = 0;
    // 63 rows that end both tables in the same order, kept in one variable so that the two order
    // lists cannot drift apart.
    const std::vector<int> block = runs({{20480, 20542}});
    c.csOrder = joinOrder(
        {runs({{0, 9},       {11, 14},     {87, 87},   {359, 360},   {367, 367},   {386, 388},
               {399, 399},   {4143, 4143}, {272, 284}, {48, 51},     {59, 59},     {52, 54},
               {57, 57},     {322, 322},   {324, 326}, {4176, 4176}, {4208, 4213}, {4240, 4241},
               {4256, 4257}, {633, 634},   {768, 779}, {128, 128}}),
         block});
    c.ucOrder = joinOrder({runs({{0, 8},
                                 {11, 14},
                                 {87, 87},
                                 {359, 360},
                                 {367, 367},
                                 {386, 388},
                                 {272, 284},
                                 {48, 52},
                                 {54, 54},
                                 {320, 322},
                                 {324, 326},
                                 {323, 323},
                                 {633, 634},
                                 {768, 779},
                                 {128, 128}}),
                           block});

    // Rows of the product block with two values, 27 in all and the same on both sides. The gaps,
    // such as 20502 and 20503, have a single value.
    const std::map<int, int> pairs = counts(
        {{join(set({{20489, 20501}, {20504, 20507}}), set({{20509, 20513}, {20523, 20527}})), 2}});
    c.csCounts = counts({{{1}, 7},
                         {{3}, 12},
                         {{4, 5, 7}, 3},
                         {{8}, 2},
                         {{87}, 6},
                         {{388, 4143, 128}, 4},
                         {set({{273, 284}}), 7},
                         {{4176}, 10},
                         {{778}, 20}});
    // insert leaves existing entries untouched. The addresses of the block don't occur in the map
    // above, so nothing is held back.
    c.csCounts.insert(pairs.begin(), pairs.end());
    c.ucCounts = counts({{{1}, 7},
                         {{3}, 12},
                         {{7}, 3},
                         {{4, 5, 8}, 2},
                         {{87}, 6},
                         {{388, 128}, 4},
                         {set({{273, 284}}), 7},
                         {{778}, 20}});
    c.ucCounts.insert(pairs.begin(), pairs.end());
    c.csPerChannel = {48, 49, 50, 51, 59, 53, 54, 57};
    c.ucPerChannel = {48, 49, 50, 51, 54, 323};
    // Here the channel rows 48 to 51 and 53 carry the read flag instead of the write flag they
    // have in Tolvo or Pivra. startSets is left empty for that reason, and the test then expects
    // that no row is written at start-up.
    for (int a : {359, 48, 49, 50, 51, 52, 53}) c.csFlags[a] = GenericDate::FLAG_REPLAY_GET;
    c.csFlags[388] = GenericDate::FLAG_SECRET;
    // Two bits on one row. Since flags are compared as a whole number, leaving out either part
    // would make the expectation fail.
    c.csFlags[322] = GenericDate::FLAG_NEVER_VALID | 0x10;
    c.ucFlags = {{324, GenericDate::FLAG_NEVER_VALID}, {323, GenericDate::FLAG_NEVER_VALID}};

    c.csOnly = join({9, 53, 57, 59, 399, 4143, 4176, 4240, 4241, 4256, 4257}, set({{4208, 4213}}));
    c.ucOnly = {320, 321, 323};
    c.readOnly = {14, 52, 359, 360, 399, 633, 634, 4240, 4241};
    c.noGets = {6, 11, 12, 13, 14, 4240, 4241, 4256, 4257};
    c.deviceSets = {{mpCsDebug, {3, 4, 5, 7, 8, 4143}},
                    {mpCsChan, {48, 49, 50, 51, 59, 53, 54}},
                    {mpCsSoSp, {4208}},
                    {mpIntern, {4256, 4257}},
                    {mpCsNelkoScSt, {20507}}};
    // The GET of 48 has a maker of its own. The test removes it from the rows that must be bound
    // to mpCsGet, and 49 to 51 stay there.
    c.deviceGets = {{mpCsGChan, {48}}};
    c.silent = join(join({0, 1, 386, 634, 54}, set({{3, 8}, {11, 13}, {48, 52}})),
                    set({{321, 324}, {768, 778}}));
    c.deviceTells = {{mpUcStartup, {320}}, {mpCsHoriba, {633}}};
    c.startGets = {359, 48, 49, 50, 51, 52, 53};
    c.moduleMade = false;
    return c;
}

// Both tables are put together from shared pieces in which the side-specific rows are set. Past
// the core rows the client has 173 and the controller 153; less 22 and 2 rows of their own, both
// leave 151.
ImageCase odrinCase() {
    ImageCase c;
    c.product = "odrin";
    c.code = ProductCode::Odrin;
    c.csRows = 305;
    c.ucRows = 235;
    c.csCore = 132;  // the core block up to the sample clock
    c.ucCore = 82;
    // The rows before the point where the two sides part. 12838 lies inside the first run, and
    // 12902, which belongs directly behind it, is put in at the end for both lists.
    const std::vector<int> sharedHead = runs({{12832, 12853},
                                              {12856, 12867},
                                              {12876, 12876},
                                              {12868, 12875},
                                              {12877, 12878},
                                              {16770, 16770},
                                              {1165, 1165},
                                              {16696, 16696},
                                              {16706, 16707},
                                              {287, 288}});
    const std::vector<int> sharedTail =
        runs({{12887, 12894}, {12903, 12903}, {12895, 12900}, {12904, 12919}, {12937, 12937},
              {12920, 12922}, {12924, 12924}, {12932, 12934}, {12938, 12938}, {12940, 12940},
              {12854, 12855}, {12885, 12885}, {12941, 12941}, {12935, 12935}, {12925, 12928},
              {12939, 12939}, {12929, 12930}, {12931, 12931}, {12923, 12923}, {1150, 1155},
              {1174, 1177},   {16709, 16709}, {680, 680},     {679, 679},     {958, 958},
              {12942, 12951}});
    // Follows the side-specific rows on both sides. It is a separate piece because the rows
    // between it and sharedHead differ in order and number.
    const std::vector<int> scan =
        runs({{12879, 12883}, {12886, 12886}, {12901, 12901}, {16711, 16716}, {16719, 16721}});
    // The client side opens with the module's settings; 12838 and 12902 stand together.
    c.csOrder = runs({{980, 1000}, {926, 926}});
    for (const std::vector<int>* part : {&sharedHead}) {
        c.csOrder.insert(c.csOrder.end(), part->begin(), part->end());
    }
    // The client has 1862 before 289 and 290, the controller behind them and followed by 381 and
    // 383. These few rows are the reason why the middle part is not shared.
    c.csOrder.insert(c.csOrder.end(), {1862, 289, 290});
    c.csOrder.insert(c.csOrder.end(), scan.begin(), scan.end());
    c.csOrder.insert(c.csOrder.end(), sharedTail.begin(), sharedTail.end());
    c.ucOrder = sharedHead;
    c.ucOrder.insert(c.ucOrder.end(), {289, 290, 1862, 381, 383});
    c.ucOrder.insert(c.ucOrder.end(), scan.begin(), scan.end());
    c.ucOrder.insert(c.ucOrder.end(), sharedTail.begin(), sharedTail.end());
    for (std::vector<int>* order : {&c.csOrder, &c.ucOrder}) {
        // 12902 follows 12838 on both sides.
        order->insert(std::find(order->begin(), order->end(), 12838) + 1, 12902);
    }

    const std::map<int, int> both = counts(
        {{{12834, 12836, 12837, 12839, 12856, 12858, 12860, 12865, 12867, 12877, 12878, 1165}, 2},
         {{12853, 12903, 12913}, 3},
         {{12857, 12935, 16770}, 6},
         {set({{12861, 12863}}), 4},
         {{12871}, 4},
         {set({{12872, 12875}}), 6},
         {set({{287, 290}}), 7},
         {join(set({{12879, 12883}}), {12886, 12901}), 3},
         {{16721, 12895, 12896, 12900, 12905, 12906, 12908, 12911, 12912, 12914, 12916, 12917}, 2},
         {{12892}, 25},
         {{12893, 12894}, 4},
         {set({{12897, 12899}}), 3},
         {{12909, 12910}, 6},
         {{12915, 12930}, 5},
         {join(set({{12920, 12922}, {12932, 12934}}),
               {12924, 12938, 12940, 12854, 12855, 12885, 12941}),
          4},
         {{12926, 12927, 12929}, 2},
         {set({{1174, 1177}}), 2},
         {{958}, 4},
         {set({{12942, 12951}}), 9}});
    c.csCounts = both;
    // The client's own rows 992 to 1000 have three values. They have no controller row, so the map
    // for that side stays without them.
    for (int a : set({{992, 1000}})) c.csCounts[a] = 3;
    c.ucCounts = both;
    for (int a : {12840, 1152, 1153, 1155, 16709}) c.csFlags[a] = GenericDate::FLAG_REPLAY_GET;
    // 1152 carries the flag on both sides. It appears once in startGets nevertheless, because
    // start-up rows are collected from the client image.
    c.ucFlags = {{1152, GenericDate::FLAG_REPLAY_GET}};

    c.csOnly = join({926}, set({{980, 1000}}));
    c.ucOnly = {381, 383};
    c.readOnly = join(set({{988, 991}}), {1155, 12880, 12920, 12925, 12935});
    c.deviceSets = {{mpCsAdc, {12840, 1175, 16709, 680}},
                    {mpCsXYScan, {16720}},
                    {mpCsZSpec, {12891}},
                    {mpCsLomvi, {12933, 1152, 1153, 1154, 1174}}};
    // A short list means that nearly all rows report: of the 153 rows past the core block, the
    // other 150 must be bound to mpUcTell.
    c.silent = {381, 383, 16709};
    c.startGets = {359, 52, 12840, 1152, 1153, 1155, 16709};
    return c;
}

// The controller order is derived from the client order here: rows held for clients alone are
// dropped and three groups are moved. 276 client rows past the core block less 63 held ones give
// the 213 of the controller, and 82 + 213 = 295.
ImageCase lomviCase() {
    ImageCase c;
    c.product = "lomvi";
    c.code = ProductCode::Lomvi;
    c.csRows = 408;
    c.ucRows = 295;
    c.csCore = 132;  // the core block up to the sample clock
    c.ucCore = 82;
    c.csOrder =
        runs({{287, 288},     {296, 296},     {958, 958},     {1136, 1136},   {1138, 1138},
              {1137, 1137},   {1139, 1140},   {1149, 1149},   {16642, 16650}, {1141, 1148},
              {1150, 1157},   {1174, 1177},   {679, 680},     {677, 677},     {2051, 2051},
              {1159, 1165},   {16651, 16659}, {16661, 16665}, {16818, 16818}, {16660, 16660},
              {16666, 16669}, {1218, 1220},   {1179, 1180},   {16679, 16682}, {16686, 16686},
              {16685, 16685}, {16683, 16684}, {16670, 16676}, {16696, 16696}, {16778, 16781},
              {16798, 16798}, {16697, 16708}, {16801, 16801}, {16803, 16804}, {16709, 16726},
              {16745, 16745}, {16727, 16727}, {16744, 16744}, {16728, 16737}, {16739, 16743},
              {16755, 16755}, {16747, 16754}, {16756, 16766}, {16769, 16769}, {16800, 16800},
              {16770, 16770}, {16772, 16772}, {16774, 16774}, {16773, 16773}, {16775, 16777},
              {1184, 1217},   {1222, 1230},   {1232, 1240},   {1244, 1249},   {1241, 1243},
              {16896, 16897}, {17152, 17158}, {16808, 16817}, {16819, 16827}, {16928, 16934},
              {289, 292}});
    // The parameters the server holds for its clients alone.
    const std::set<int> held = join(set({{1145, 1146}, {1184, 1217}, {1223, 1223}, {1226, 1230}}),
                                    set({{1232, 1249}, {16932, 16934}}));
    // Guards the ranges of held against a slip: 2 + 34 + 1 + 5 in the first set and 18 + 3 in the
    // second make 63. The check runs while the case is built, before the test sets its product
    // trace, and a failure does not stop the test.
    EXPECT_EQ(63u, held.size());
    // The controller side keeps the rest in the client's order but for three moves.
    for (int a : c.csOrder) {
        // Filtering keeps the client's sequence, so a new row in csOrder reaches the controller
        // list by itself unless it is entered in held.
        if (!held.count(a)) c.ucOrder.push_back(a);
    }
    // In the client table 296 follows 288 directly and 289 to 292 come last. Afterwards the
    // controller list begins 287 to 292, 296, 958.
    moveAfter(&c.ucOrder, {289, 290, 291, 292, 296}, 288);
    // Turns 1150 to 1157 into 1150, 1151, 1152, 1156, 1157, 1153, 1154, 1155.
    moveAfter(&c.ucOrder, {1153, 1154, 1155}, 1157);
    // With the held rows gone, 1222, 1224 and 1225 already follow 16777, and taking them out and
    // back in leaves them there. The effect is that 16803 and 16804 now come behind 1225. 1223
    // must not be in the block, since it is held and was filtered out.
    moveAfter(&c.ucOrder, {1222, 1224, 1225, 16803, 16804}, 16777);

    c.csCounts =
        counts({{{287, 288, 289, 290, 291, 292}, 7},
                {join(set({{1174, 1177}, {1159, 1162}, {1187, 1205}, {1241, 1249}}),
                      {958,   16666, 16669, 16710, 16726, 16745, 16727, 16744, 16728, 16742, 16743,
                       16755, 16750, 1184,  1185,  1226,  1229,  1230,  1233,  1234,  1237,  1238}),
                 4},
                {{1136, 1180}, 5},
                {{1138, 16798}, 8},
                {join(set({{16732, 16735}}), {1139, 1140, 1149, 16803, 16804, 16737, 16747, 16751,
                                              16752, 16769, 16800, 16770}),
                 90},
                {join(set({{16673, 16676}, {16703, 16705}, {16739, 16741}}),
                      {16643, 16644, 16670, 16671, 16779, 16780, 16736, 1235, 1236}),
                 24},
                {set({{16646, 16648}}), 3},
                {join(set({{16711, 16725}}), {1142, 16667, 16760, 16929}), 2},
                {join(set({{16679, 16686}, {16756, 16758}, {16764, 16766}}), {16668}), 16},
                {{1218, 1219}, 14},
                {{1220}, 3}});
    // Counts are alike on both sides for the shared rows, so the controller map is the client's
    // without the held addresses. A count that differs between the sides would need an override
    // after this loop.
    for (const auto& count : c.csCounts) {
        if (!held.count(count.first)) c.ucCounts.insert(count);
    }
    c.csPerChannel = c.ucPerChannel = set({{17152, 17158}});
    for (int a : {1152, 1153, 1155, 16709, 16896}) c.csFlags[a] = GenericDate::FLAG_REPLAY_GET;
    c.csFlags[296] = GenericDate::FLAG_PASS_THROUGH;
    c.ucFlags[1152] = GenericDate::FLAG_REPLAY_GET;
    // Flagged on both sides. The following lines add what differs: 1139 on the controller side
    // alone, and 1192 and 16934, which are held rows and have no controller side.
    for (int a : {1136, 1138, 1156, 1180, 16931}) {
        c.csFlags[a] = c.ucFlags[a] = GenericDate::FLAG_NEVER_VALID;
    }
    c.ucFlags[1139] = GenericDate::FLAG_NEVER_VALID;
    for (int a : {1192, 16934}) c.csFlags[a] = GenericDate::FLAG_NEVER_VALID;

    // The same set that filtered the controller order, so the two cannot disagree. Since the
    // controller adds no address of its own, ucOnly stays empty.
    c.csOnly = held;
    c.readOnly =
        join(set({{289, 292}}), {1155, 1164, 1179, 1180, 2051, 16817, 16826, 16827, 16896, 16931});
    c.deviceSets = {{mpCsLomvi, {1152, 1153, 1154, 1174, 16749}},
                    {mpCsLomviScSt, {16720}},
                    {mpCsAdc, {680, 1175, 16709}},
                    {mpCsDebug, {1218, 1219}}};
    c.noGets = {16798, 1239, 1240, 16931};
    c.silent = join(join(set({{289, 292}, {16808, 16816}, {16819, 16822}, {17152, 17158}}),
                         {296, 677, 958, 1137, 1224, 1225, 16709, 16779, 16780, 16798}),
                    {16803, 16804, 16824, 16825, 16896, 16897, 16929, 16930});
    c.startGets = {359, 52, 1152, 1153, 1155, 16709, 16896};
    return c;
}

// The product part is identical on both sides, 42 rows each. The 50 rows by which the tables
// differ all come from the core block: 139 - 89 and 181 - 131.
ImageCase moxCase() {
    ImageCase c;
    c.product = "mox";
    c.code = ProductCode::Mox;
    c.csRows = 181;
    c.ucRows = 131;
    c.csCore = 139;
    c.ucCore = 89;
    c.csOrder = runs({{417, 418},
                      {287, 288},
                      {16706, 16707},
                      {1165, 1165},
                      {13056, 13067},
                      {13088, 13088},
                      {13068, 13075},
                      {13078, 13084},
                      {13076, 13076},
                      {13089, 13091},
                      {13085, 13087}});
    // Copied, as the sides agree in rows and order, and csOnly and ucOnly therefore stay empty.
    // silent stays empty too, so all 42 rows must be bound to mpUcTell on the controller side.
    c.ucOrder = c.csOrder;
    c.csCounts = counts({{{417, 418, 287, 288, 13074, 13084}, 7},
                         {{1165, 13078, 13079, 13082, 13083, 13085}, 2},
                         {{13056}, 9},
                         {{13057}, 3},
                         {{13058, 13090}, 6}});
    c.ucCounts = c.csCounts;
    c.readOnly = set({{13056, 13058}, {13060, 13064}, {13089, 13091}});
    c.startGets = {359, 52};
    // Applies to the rows behind the core block. The leading 139 and 89 rows are not looked at for
    // names.
    c.named = true;
    return c;
}

// Both sides add the same 118 rows to their core blocks, so order and counts are written once and
// copied.
ImageCase tevnCase() {
    ImageCase c;
    c.product = "tevn";
    c.code = ProductCode::Tevn;
    c.csRows = 257;
    c.ucRows = 207;
    c.csCore = 139;
    c.ucCore = 89;
    // The runs are not in ascending order: 17426 stands behind 17442, and 17481 and 17464 have
    // been moved as well. The list follows the table, so sorting or merging the ranges would break
    // the comparison.
    c.csOrder = joinOrder({runs({{683, 683}, {685, 685}}),
                           {2116, 2118, 2120, 2122, 2124, 2126, 2128, 976, 2146, 1912},
                           runs({{17408, 17425},
                                 {17427, 17437},
                                 {17480, 17480},
                                 {17458, 17463},
                                 {17465, 17468},
                                 {17438, 17442},
                                 {17426, 17426},
                                 {17455, 17457},
                                 {17491, 17491},
                                 {17443, 17454},
                                 {17469, 17479},
                                 {17482, 17490},
                                 {17464, 17464},
                                 {17481, 17481},
                                 {17492, 17513}})});
    c.ucOrder = c.csOrder;
    c.csCounts = counts({{{1912, 17411, 17412, 17415, 17416, 17461, 17457, 17481, 17492}, 3},
                         {set({{17418, 17424}, {17429, 17433}, {17436, 17437}, {17467, 17468}}), 3},
                         {{17408, 17409, 17417, 17427, 17435, 17480, 17438, 17440, 17426, 17443,
                           17453, 17454, 17452, 17483, 17484, 17495},
                          2},
                         {set({{17445, 17451}, {17499, 17504}, {17506, 17507}}), 2},
                         {{17410, 17444}, 4},
                         {{17458, 17459}, 45},
                         {{17465}, 42},
                         {{17456}, 8},
                         {{17491}, 12},
                         {{17489, 17490}, 5},
                         {set({{17509, 17513}}), 6}});
    c.ucCounts = c.csCounts;
    // The inner sets in plain braces are single addresses, those passed to set() are ranges.
    // {17443, 17448} thus covers six rows, while 17436 and 17437 are named one by one.
    c.readOnly = join(join({976, 1912, 17436, 17437, 17442, 17452, 17454, 17455, 17456, 17461},
                           {17463, 17467, 17468, 17503, 17504, 17508}),
                      set({{17415, 17420}, {17443, 17448}, {17506, 17507}}));
    c.silent = {683, 685, 2116, 2118, 2120, 2122, 2124, 2126, 2128};
    c.startGets = {359, 52};
    c.moduleMade = false;
    return c;
}

// The positioner images place the shared rows in orders of their own; their
// cases cover every row from the first.
std::vector<int> vormCsOrder() {
    // Starting point for Vormb and Keltb too, which change it by position and by address. Vormb
    // cuts the list at 167 entries and so relies on 12384, 40960 and 4180 being the last three of
    // the 170. A row added at the end shifts that cut.
    return joinOrder({runs({{0, 0}, {2, 9}, {11, 14}, {4323, 4323}, {390, 395}}),
                      {322, 87, 359, 360, 367, 399, 4143},
                      runs({{271, 284}, {576, 587}, {48, 51}}),
                      {59, 52, 53, 54, 57},
                      runs({{324, 326}, {4240, 4241}, {4256, 4257}, {4104, 4104}, {4208, 4213}}),
                      runs({{768, 777}}),
                      {1647, 1645, 1656},
                      runs({{5890, 5892}, {4320, 4322}, {12288, 12302}, {12305, 12346}}),
                      {12350, 12351, 12347},
                      runs({{12353, 12364}}),
                      {12384, 40960, 4180}});
}

// Has 151 entries with 12384 as the last one. Vormb cuts it at 150 to drop that row, and Keltb
// replaces the row with its sensor rows.
std::vector<int> vormUcOrder() {
    return joinOrder({runs({{0, 0}, {2, 6}, {11, 14}, {7, 8}}),
                      {369, 370, 374, 371},
                      runs({{390, 395}}),
                      {87, 359, 360, 367},
                      runs({{48, 52}, {271, 284}, {576, 587}}),
                      {322, 324, 325, 326, 323},
                      runs({{768, 777}}),
                      {1647, 1645, 1656},
                      runs({{5890, 5892}, {12288, 12302}, {12305, 12346}}),
                      {12350, 12351, 12347},
                      runs({{12353, 12364}}),
                      {12384}});
}

// The rows of the three Vorm axes: three values each but for the 256-value
// tables and the single switches.
std::map<int, int> vormAxisCounts() {
    // Fifteen addresses: the fourteen from 12309 to 12322, and 12338. They are taken out of the
    // three-value set below so that no address is in two groups.
    const std::set<int> wide = join(set({{12309, 12322}}), {12338});
    // Rows with one value. They are subtracted and then given no entry, which the test reads as
    // one.
    const std::set<int> single = {12335, 12344, 12347, 12350, 12351, 12384};
    // The ranges include a few addresses without a row, such as 12348 and 12352. That has no
    // effect, because counts are looked up for the rows an image holds.
    const std::set<int> axis =
        without(without(join(set({{12288, 12302}, {12305, 12364}}), {12384}), wide), single);
    return counts({{axis, 3}, {wide, 256}});
}

// On a clash the entry of b wins, unlike std::map::insert, which would keep the one of a. That
// makes the second argument the place for overrides.
std::map<int, int> merged(std::map<int, int> a, const std::map<int, int>& b) {
    for (const auto& kv : b) a[kv.first] = kv.second;
    return a;
}

// A table order with addresses moved to their new addresses in place.
std::vector<int> moved(std::vector<int> order, const std::map<int, int>& moves) {
    // Each entry is looked up once under its old address, so moves do not chain: if a new address
    // were itself a key of the map, it would not be moved again. Addresses without an entry stay
    // as they are, and positions don't change.
    for (int& a : order) {
        auto it = moves.find(a);
        if (it != moves.end()) a = it->second;
    }
    return order;
}

std::vector<int> insertedAfter(std::vector<int> order, int address, std::vector<int> rows) {
    // The address must be in the order, as + 1 on the end iterator is undefined. order is a copy,
    // so the caller's list is unchanged and calls can be nested, as the Keltb case does.
    auto it = std::find(order.begin(), order.end(), address);
    order.insert(it + 1, rows.begin(), rows.end());
    return order;
}

std::vector<int> replaced(std::vector<int> order, int address, std::vector<int> rows) {
    auto it = std::find(order.begin(), order.end(), address);
    // erase returns the position behind the removed row, and inserting there puts the new rows
    // exactly in its place. The address has to be present, or the end iterator would be erased.
    it = order.erase(it);
    order.insert(it, rows.begin(), rows.end());
    return order;
}

// Does for the keys of a count map what moved does for an order, so both must be given the same
// moves. If two keys ended up at one address, the count of the higher old address would win.
std::map<int, int> renamed(const std::map<int, int>& in, const std::map<int, int>& moves) {
    std::map<int, int> out;
    for (const auto& kv : in) {
        auto it = moves.find(kv.first);
        out[it == moves.end() ? kv.first : it->second] = kv.second;
    }
    return out;
}

// The base of three cases: Vormb and Keltb copy it and change what differs, so an edit here
// reaches both. 170 client rows less 24 and 151 controller rows less 5 both leave 146 shared
// addresses.
ImageCase vormCase() {
    ImageCase c;
    c.product = "vorm";
    c.code = ProductCode::Vorm;
    c.csRows = 170;
    c.ucRows = 151;
    c.csCore = c.ucCore = 0;
    c.csOrder = vormCsOrder();
    c.ucOrder = vormUcOrder();
    const std::set<int> versions = set({{273, 284}, {576, 587}});
    c.csCounts = merged(
        counts({{{3}, 12}, {{4, 5}, 3}, {{7}, 5}, {{8}, 2}, {{87}, 6}, {{4143}, 4}, {versions, 7}}),
        vormAxisCounts());
    // 4 and 5 have two values on this side and three on the client's, and 4143 is missing because
    // it has no controller row. The axis rows are the same on both.
    c.ucCounts = merged(counts({{{3}, 12}, {{4, 5, 8}, 2}, {{7}, 5}, {{87}, 6}, {versions, 7}}),
                        vormAxisCounts());
    c.csPerChannel = {48, 49, 50, 51, 59, 53, 54, 57};
    c.ucPerChannel = {48, 49, 50, 51, 323};
    // 52 is not in the loop, since it is read at start-up. Together with 359 it gets the read flag
    // on the next line, and startGets and startSets repeat that split in table order.
    for (int a : {48, 49, 50, 51, 59, 53}) c.csFlags[a] = GenericDate::FLAG_REPLAY_SET;
    c.csFlags[52] = c.csFlags[359] = GenericDate::FLAG_REPLAY_GET;
    c.csFlags[5890] = GenericDate::FLAG_SECRET;
    c.ucFlags[324] = c.ucFlags[323] = GenericDate::FLAG_NEVER_VALID;
    c.csOnly = join({9, 4323, 399, 4143, 59, 53, 54, 57, 4240, 4241, 4256, 4257, 4104, 40960, 4180},
                    set({{4208, 4213}, {4320, 4322}}));
    c.ucOnly = {369, 370, 374, 371, 323};
    c.readOnly = {14, 52, 359, 399, 4240, 4241, 40960, 4180};
    c.deviceSets = {{mpCsDebug, {3, 4, 5, 7, 8, 4143}},
                    {mpCsChan, {48, 49, 50, 51, 59, 53, 54}},
                    {mpCsMflash, {4323}},
                    {mpIntern, {4256, 4257}},
                    {mpCsSoSp, {4208}},
                    {mpCsFile, {4320, 4321, 4322}}};
    c.noGets =
        join({6, 11, 12, 13, 14, 4323, 4240, 4241, 4256, 4257, 40960, 4180}, set({{4320, 4322}}));
    c.silent = join({0, 3, 4, 5, 6, 11, 12, 13, 7, 8, 369, 370, 374, 52, 324, 323, 5891},
                    set({{48, 51}, {768, 777}}));
    // 322 is bound to mpIgnore, which is neither a refusal nor a report, so it stands here and not
    // in silent.
    c.deviceTells = {{mpCsMflash, {371}}, {mpIgnore, {322}}};
    c.startGets = {359, 52};
    c.startSets = {48, 49, 50, 51, 59, 53};
    c.moduleMade = false;
    c.named = true;
    c.namedApart = {322};  // Nop on the client side, NOP on the controller's
    return c;
}

// Vorm through the hump detection, then the generic rows and the drive stage.
ImageCase vormbCase() {
    // Starts from a copy of the Vorm case and overrides fields. Those not mentioned, such as the
    // flags, the start-up lists and the names, are taken over unchanged.
    ImageCase c = vormCase();
    c.product = "vormb";
    c.code = ProductCode::Vormb;
    c.csRows = 178;
    c.ucRows = 157;
    const std::vector<int> drive = {12544, 12583, 12584, 12545, 12546, 12547, 12548, 12585, 12586};
    // Cuts off 12384, 40960 and 4180. The remaining 167 rows plus 778, 781 and the nine drive rows
    // make the 178 of csRows.
    c.csOrder.resize(167);
    c.csOrder = joinOrder({c.csOrder, {778, 781}, drive});
    // Cuts off 12384 alone. 150 + 7 = 157 rows, as the controller has 778 and 781 but only five of
    // the nine drive rows.
    c.ucOrder.resize(150);
    c.ucOrder = joinOrder({c.ucOrder, {778, 781, 12544, 12583, 12584, 12585, 12586}});
    for (int a : {12384, 40960, 4180}) {
        c.csCounts.erase(a);
        c.ucCounts.erase(a);
    }
    // Both maps get the same entries first. The four drive rows from 12545 to 12548 exist on the
    // client side alone, and their counts are removed from the controller map afterwards.
    for (auto* side : {&c.csCounts, &c.ucCounts}) {
        (*side)[778] = (*side)[781] = 20;
        for (int a : drive) (*side)[a] = 3;
    }
    c.ucCounts.erase(12545);
    c.ucCounts.erase(12546);
    c.ucCounts.erase(12547);
    c.ucCounts.erase(12548);
    // Two addresses go and four come, so csOnly grows from 24 to 26: 178 - 26 = 152, equal to the
    // controller's 157 less its 5 own rows.
    c.csOnly = join(without(c.csOnly, {40960, 4180}), set({{12545, 12548}}));
    c.readOnly = join(without(c.readOnly, {40960, 4180}), {12583, 12584, 12546});
    c.deviceSets[mpCsVorme] = {12545, 12547, 12548};
    c.noGets = without(c.noGets, {40960, 4180});
    c.silent = join(c.silent, {322, 12583, 12584, 12585, 12586});
    // Replaces the whole map and so drops the mpIgnore entry for 322. That address was added to
    // silent on the line before; the two changes belong together, because a do slot has one maker.
    c.deviceTells = {{mpCsMflash, {371}}};
    return c;
}

// Vorm with a run of axis rows at the product's addresses and the sensor rows in
// place of the automatic power switch.
ImageCase keltbCase() {
    // Built from the Vorm case by moving addresses, inserting rows and replacing 12384. The client
    // gets 170 + 2 - 1 + 40 + 9 = 220 rows and the controller 151 + 3 - 1 + 40 + 9 = 202.
    ImageCase c = vormCase();
    c.product = "keltb";
    c.code = ProductCode::Keltb;
    c.csRows = 220;
    c.ucRows = 202;
    // Old address to new address. The rows keep their places in the table and their value counts,
    // so this map is applied to the orders by moved and to the counts by renamed.
    const std::map<int, int> axis = {{12288, 1045}, {12289, 1031}, {12297, 1359}, {12305, 1032},
                                     {12306, 1024}, {12307, 1025}, {12323, 1040}, {12324, 1041},
                                     {12325, 1038}, {12326, 1039}, {12327, 1037}, {12328, 1292},
                                     {12333, 1103}, {12355, 1300}};
    // One more move for the client: 12362 becomes 1104. The controller keeps 12362 and has 1104 as
    // an additional row, so the two maps must not be merged into one.
    std::map<int, int> csMoves = axis;
    csMoves[12362] = 1104;
    const std::vector<int> sensors =
        joinOrder({runs({{1422, 1427}}),
                   {12629, 12630, 12634, 1428, 1429, 12627, 12628, 12635, 1318},
                   runs({{1430, 1439}}),
                   {12624, 12625, 1310, 1385, 1048, 1105, 1028, 1053},
                   {1440, 1328, 1329, 1330, 1332, 12632, 12633}});
    const std::vector<int> tail = {1092, 1416, 1417, 1418, 1421, 1441, 1442, 1443, 1110};
    // 1656 is a fixed point that no move touches, so rows can be inserted behind it before or
    // after the moves. The controller gets 414 alone, which is why 413 is in csOnly.
    c.csOrder = moved(insertedAfter(c.csOrder, 1656, {413, 414}), csMoves);
    // 12384 is followed by 40960 and 4180 in the client table. The sensor rows thus go in before
    // those two, and the tail after them.
    c.csOrder = joinOrder({replaced(c.csOrder, 12384, sensors), tail});
    c.ucOrder = insertedAfter(insertedAfter(c.ucOrder, 371, {380}), 1656, {414});
    // The moves have to come first: 1037 is the new address of 12327 and does not exist in the
    // order until then.
    c.ucOrder = insertedAfter(moved(c.ucOrder, axis), 1037, {1104});
    // 12384 is the last controller row, so sensors and tail both go in its place and end the
    // table.
    c.ucOrder = replaced(c.ucOrder, 12384, joinOrder({sensors, tail}));

    // Filled in layers: three values for all 49 added rows, then nine of them removed again so
    // that the default of one applies, then 257 or 256 set for the table rows. The later steps
    // overwrite the first one, so their order matters.
    std::map<int, int> sensorCounts;
    for (int a : joinOrder({sensors, tail})) sensorCounts[a] = 3;
    for (int a : {1318, 1440, 12632, 12633, 1416, 1417, 1418, 1421, 1110}) sensorCounts.erase(a);
    for (int a : {1423, 1424, 1425}) sensorCounts[a] = 257;
    for (int a : {1426, 1427, 12629, 12630, 12634}) sensorCounts[a] = 256;
    // Renaming carries the counts to the new addresses, so 1104 takes over the three values of
    // 12362. On the controller side 12362 is not moved, and 1104 needs the separate entry below.
    c.csCounts = merged(renamed(c.csCounts, csMoves), sensorCounts);
    c.csCounts.erase(12384);
    c.ucCounts = merged(renamed(c.ucCounts, axis), sensorCounts);
    c.ucCounts[1104] = 3;
    c.ucCounts.erase(12384);

    c.csOnly = join(c.csOnly, {413});
    // Both follow from the differing moves: 12362 keeps its address on this side alone. 1104 is
    // not listed, because the client has a row there too, namely the moved one.
    c.ucOnly = join(c.ucOnly, {380, 12362});
    c.readOnly = join(c.readOnly, {12347});
    c.noGets = join(c.noGets, {12347, 413});
    c.silent = join(c.silent, {380, 414});
    c.deviceTells = {{mpCsMflash, {371}}, {mpIgnore, {322, 12347}}};
    c.namedApart = {322, 1104};  // VormHumpEn on the client side, VormPos on the controller's
    return c;
}

// The counts of the Kelta product rows: seven axes but where marked.
std::map<int, int> keltaProductCounts() {
    // Unlike the other sets here, this one is not passed to counts: it just removes addresses from
    // the seven-value group, and without an entry they are expected to have one value.
    const std::set<int> single =
        join(join(set({{1280, 1287}, {1306, 1309}, {1314, 1318}, {1408, 1418}}),
                  {1293, 1297, 1299, 1292, 1321, 1350, 1351, 1372, 1373, 1376, 1388, 1389}),
             {1421});
    const std::set<int> product = set({{1024, 1025},
                                       {1028, 1032},
                                       {1037, 1048},
                                       {1051, 1053},
                                       {1057, 1057},
                                       {1060, 1068},
                                       {1073, 1080},
                                       {1088, 1092},
                                       {1094, 1096},
                                       {1098, 1099},
                                       {1101, 1101},
                                       {1103, 1108},
                                       {1280, 1321},
                                       {1328, 1359},
                                       {1361, 1361},
                                       {1363, 1418},
                                       {1420, 1421}});
    const std::set<int> ten = join(set({{1060, 1068}, {1073, 1080}}), {1340});
    const std::set<int> six = set({{1328, 1333}});
    const std::set<int> three = join(set({{1390, 1394}}), {1374});
    // What is left of the product's addresses after the other groups are taken out. The groups
    // passed to counts are thereby disjoint, and their order there does not matter. A new row in
    // product counts as seven values unless it is named in another set.
    const std::set<int> seven =
        without(without(without(without(product, single), ten), six), three);
    return counts({{seven, 7}, {ten, 10}, {six, 6}, {three, 3}});
}

std::vector<int> keltaProductOrder() {
    // 190 addresses in table order, with several out of numeric order: 1045 stands before 1032,
    // 1044 before 1043, and 1292 behind 1299. The client uses the list as it is, the controller a
    // filtered copy.
    return joinOrder({runs({{1024, 1025}, {1028, 1031}}),
                      {1045, 1032},
                      runs({{1037, 1041}}),
                      {1042, 1044, 1043, 1046, 1047, 1048, 1051, 1052, 1053, 1057, 1088},
                      runs({{1060, 1068}, {1073, 1080}, {1089, 1092}, {1094, 1096}}),
                      {1098, 1099, 1101},
                      runs({{1103, 1108}, {1280, 1291}, {1293, 1299}}),
                      {1292},
                      runs({{1300, 1321}, {1328, 1359}}),
                      {1361},
                      runs({{1363, 1418}, {1420, 1421}})});
}

// 278 client rows less 34 held there alone and 248 controller rows less 4 both give 244 shared
// addresses. 30 of the difference between the tables stems from shared parameters and the product
// rows together.
ImageCase keltaCase() {
    ImageCase c;
    c.product = "kelta";
    c.code = ProductCode::Kelta;
    c.csRows = 278;
    c.ucRows = 248;
    c.csCore = c.ucCore = 0;
    const std::vector<int> product = keltaProductOrder();
    // Eight product rows without a controller counterpart. The set is used for the controller
    // order, the controller counts and csOnly, so it need not be kept in step by hand.
    const std::set<int> split = {1029, 1030, 1042, 1043, 1044, 1046, 1047, 1091};
    c.csOrder = joinOrder({runs({{0, 9}, {11, 14}}),
                           {4323, 390, 391, 392, 395, 322, 359, 360, 367, 399, 4143},
                           runs({{271, 284}, {576, 587}, {48, 51}}),
                           {59, 52, 53, 54, 57, 324, 325, 326, 5890, 5891, 5892, 1647, 414, 1645},
                           {393, 394, 4240, 4241, 4256, 4257, 4104},
                           runs({{4208, 4213}}),
                           {1656, 4320, 4321, 4322},
                           product,
                           {40960, 4180}});
    std::vector<int> controllerProduct;
    for (int a : product) {
        // 1291 is left out too but is not in split, so every use of split below has to add it
        // separately. Of the 190 product rows 181 remain.
        if (!split.count(a) && a != 1291) controllerProduct.push_back(a);
    }
    c.ucOrder = joinOrder({runs({{0, 6}, {11, 14}, {7, 8}}),
                           {369, 370, 374, 371, 359, 360, 367},
                           runs({{48, 51}, {271, 284}, {576, 587}}),
                           {1656, 390, 391, 392, 395, 322, 324, 325, 326},
                           {5890, 5891, 5892, 1647, 414, 1645, 393, 394},
                           controllerProduct});
    const std::set<int> versions = set({{273, 284}, {576, 587}});
    c.csCounts = merged(
        counts({{{1}, 7}, {{3}, 12}, {{4, 5}, 3}, {{7}, 5}, {{8}, 2}, {{4143}, 4}, {versions, 7}}),
        keltaProductCounts());
    std::map<int, int> controllerCounts = keltaProductCounts();
    // Removes the counts of the nine rows that the controller table does not have.
    for (int a : join(split, {1291})) controllerCounts.erase(a);
    c.ucCounts = merged(counts({{{1}, 7}, {{3}, 12}, {{4, 5, 8}, 2}, {{7}, 5}, {versions, 7}}),
                        controllerCounts);
    c.csPerChannel = {48, 49, 50, 51, 59, 53, 54, 57};
    c.ucPerChannel = {48, 49, 50, 51};
    // 1 is written at start-up in addition to the channel rows. As it stands near the top of the
    // table, it comes first in startSets.
    for (int a : {1, 48, 49, 50, 51, 59, 53}) c.csFlags[a] = GenericDate::FLAG_REPLAY_SET;
    c.csFlags[52] = c.csFlags[359] = GenericDate::FLAG_REPLAY_GET;
    c.csFlags[5890] = GenericDate::FLAG_SECRET;
    c.csFlags[1088] = GenericDate::FLAG_NEVER_VALID;  // every read goes to the controller
    c.ucFlags[324] = GenericDate::FLAG_NEVER_VALID;
    c.csOnly = join(join({9, 4323, 399, 4143, 59, 52, 53, 54, 57, 4240, 4241, 4256, 4257, 4104},
                         join(set({{4208, 4213}, {4320, 4322}}), {40960, 4180, 1291})),
                    split);
    c.ucOnly = {369, 370, 371, 374};
    c.readOnly = {14, 52, 359, 399, 4240, 4241, 1385, 40960, 4180};
    c.deviceSets = {{mpCsDebug, {3, 4, 5, 7, 8, 4143}},
                    {mpCsChan, {48, 49, 50, 51, 59, 53, 54}},
                    {mpCsMflash, {4323}},
                    {mpIntern, {4256, 4257}},
                    {mpCsSoSp, {4208}},
                    {mpCsFile, {4320, 4321, 4322}},
                    {mpCsIcInit, {1291}}};
    c.noGets =
        join({6, 11, 12, 13, 14, 4323, 4240, 4241, 4256, 4257, 40960, 4180}, set({{4320, 4322}}));
    c.silent = join({0, 1, 3, 4, 5, 6, 11, 12, 13, 7, 8, 369, 370, 374, 324, 414}, set({{48, 51}}));
    // 1028 has a maker of its own for reports and is therefore expected neither in silent nor
    // among the rows bound to mpUcTell.
    c.deviceTells = {{mpCsMflash, {371}}, {mpCsKeltc, {1028}}};
    c.startGets = {359, 52};
    c.startSets = {1, 48, 49, 50, 51, 59, 53};
    c.moduleMade = false;
    c.named = true;
    c.namedApart = {322};
    return c;
}

// The two tables share blocks but arrange the rest differently. 223 client rows less 27 and 206
// controller rows less 10 both leave 196 shared addresses.
ImageCase raxiCase() {
    ImageCase c;
    c.product = "raxi";
    c.code = ProductCode::Raxi;
    c.csRows = 223;
    c.ucRows = 206;
    c.csCore = c.ucCore = 0;
    // This block and the next two have the same order on both sides and are used in both lists. An
    // edit moves the expectation for client and controller together.
    const std::vector<int> alignment =
        joinOrder({runs({{1641, 1646}}), {1648, 1649, 1805, 1806, 1652, 1653, 1654, 1655, 1672}});
    const std::vector<int> laser = joinOrder({runs({{1657, 1664}}),
                                              {1573, 1674, 1675, 1676, 1677},
                                              runs({{1678, 1682}}),
                                              {1665, 1683, 1684, 1685, 1693},
                                              runs({{1686, 1692}}),
                                              {1694, 1695}});
    const std::vector<int> outputs = joinOrder(
        {runs({{1793, 1797}}), {1808}, runs({{1798, 1801}}), {1809}, runs({{1802, 1804}}), {1810}});
    // Used for the client list alone. The controller has 1831, 1832 and 1833 before the run 1825
    // to 1830, which splits the block, so it is written out there.
    const std::vector<int> processing =
        joinOrder({{1831, 1832, 1833, 1838, 1839, 1840, 1841, 1869, 1870, 1871, 1842, 1843},
                   {1834, 1836, 1837},
                   runs({{1862, 1868}})});
    c.csOrder = joinOrder(
        {runs({{0, 0}, {2, 9}, {11, 14}, {4323, 4323}, {390, 395}}),
         {322, 87, 359, 360, 367, 399, 4143},
         runs({{269, 284}, {576, 587}}),
         {1656},
         runs({{48, 51}}),
         {59, 52, 53, 54, 57},
         runs({{324, 326}, {4240, 4241}, {4256, 4257}, {4104, 4104}, {4208, 4213}, {768, 777}}),
         {1536, 1540},
         runs({{1541, 1544}}),
         {1547, 1548},
         runs({{1551, 1555}}),
         {1557, 1549, 1637, 1638, 1556, 1640, 1639},
         alignment,
         laser,
         outputs,
         runs({{1811, 1818}}),
         {1835, 1819, 1820, 1821, 1823, 1824, 1822},
         runs({{1825, 1830}}),
         processing,
         {5890, 5891, 5892, 1647, 4320, 4321, 4322, 40960, 4180}});
    c.ucOrder = joinOrder({runs({{0, 0}, {2, 6}, {11, 14}, {7, 8}}),
                           {369, 370, 374, 371},
                           runs({{390, 395}}),
                           {87, 359, 360, 367},
                           runs({{48, 52}, {269, 284}, {576, 587}}),
                           {1656, 322, 324, 325, 326, 323},
                           runs({{768, 777}, {1536, 1544}, {1552, 1555}}),
                           {1545, 1546, 1547, 1548, 1549, 1637, 1638, 1556, 1640, 1639},
                           alignment,
                           laser,
                           outputs,
                           runs({{1811, 1818}}),
                           {1819, 1820, 1821, 1823, 1824, 1822, 1831, 1832, 1833},
                           runs({{1825, 1830}}),
                           {1838, 1839, 1840, 1841, 1869, 1870, 1871, 1842, 1843, 1834, 1836, 1837},
                           runs({{1862, 1868}}),
                           {5890, 5891, 5892, 1647}});

    const std::set<int> versions = set({{273, 284}, {576, 587}});
    // Rows with three values, collected for the client side. 1550 lies between two of the ranges
    // and has no row in either table.
    const std::set<int> axes =
        join(join(set({{1541, 1544}, {1547, 1549}, {1551, 1557}, {1637, 1640}, {1660, 1664}}),
                  set({{1689, 1692}, {1802, 1803}, {1817, 1818}, {1831, 1832}, {1836, 1837}})),
             join(set({{1862, 1867}, {1842, 1843}, {1793, 1794}, {1805, 1806}, {1654, 1655}}),
                  {1536, 1643, 1648, 1649, 1672, 1674, 1679, 1680, 1687, 1810, 1814, 1821, 1835,
                   1838, 1840, 1834}));
    const std::set<int> csAxes = axes;
    // The controller lacks 1551, 1557 and 1835 and has 1537, 1538 and 1539 in addition. The same
    // six addresses appear in csOnly and ucOnly.
    const std::set<int> ucAxes = join(without(axes, {1551, 1557, 1835}), {1537, 1538, 1539});
    c.csCounts = counts({{{3}, 12},
                         {{4, 5}, 3},
                         {{7}, 5},
                         {{8}, 2},
                         {{87}, 6},
                         {{4143}, 4},
                         {versions, 7},
                         {csAxes, 3},
                         {{1685, 1693}, 5}});
    c.ucCounts = counts({{{3}, 12},
                         {{4, 5, 8}, 2},
                         {{7}, 5},
                         {{87}, 6},
                         {versions, 7},
                         {ucAxes, 3},
                         {{1685, 1693}, 5}});
    c.csPerChannel = {269, 270, 272, 48, 49, 50, 51, 59, 53, 54, 57, 1686};
    c.ucPerChannel = {48, 49, 50, 51, 269, 270, 272, 323, 1686};
    for (int a : {52, 359, 1540, 1676, 1677, 1801, 1809, 1815}) {
        c.csFlags[a] = GenericDate::FLAG_REPLAY_GET;
    }
    // This image writes 1678, 1688 and 1834 at start-up and none of the channel rows, although it
    // binds those to mpCsChan.
    for (int a : {1678, 1688, 1834}) c.csFlags[a] = GenericDate::FLAG_REPLAY_SET;
    c.csFlags[5890] = GenericDate::FLAG_SECRET;
    c.ucFlags[324] = c.ucFlags[323] = GenericDate::FLAG_NEVER_VALID;
    c.csOnly = join({9, 4323, 399, 4143, 59, 53, 54, 57, 4240, 4241, 4256, 4257, 4104, 1551, 1557},
                    join(set({{4208, 4213}, {4320, 4322}}), {1835, 40960, 4180}));
    c.ucOnly = {369, 370, 374, 371, 323, 1537, 1538, 1539, 1545, 1546};
    c.readOnly = {14,   52,   359,  399,  4240, 4241, 1540,  1686,
                  1801, 1809, 1815, 1821, 1840, 1863, 40960, 4180};
    c.deviceSets = {{mpCsDebug, {3, 4, 5, 7, 8, 4143}},
                    {mpCsChan, {48, 49, 50, 51, 59, 53, 54}},
                    {mpCsMflash, {4323}},
                    {mpIntern, {4256, 4257}},
                    {mpCsSoSp, {4208}},
                    {mpCsFile, {4320, 4321, 4322}},
                    {mpCsFixRaxi, {325}},
                    {mpCsRaxi, {769, 771, 772, 773, 1678, 1800, 1817, 1834, 1835}}};
    c.noGets =
        join({6, 11, 12, 13, 14, 4323, 4240, 4241, 4256, 4257, 40960, 4180}, set({{4320, 4322}}));
    c.deviceGets = {{mpCsRaxiAngle, {1801}}};
    c.silent = join({0, 3, 4, 5, 6, 11, 12, 13, 7, 8, 369, 370, 374, 52, 322, 324, 323},
                    set({{48, 51}, {768, 777}}));
    // Five addresses outside both silent and mpUcTell are not expected here but four: 371, 1676,
    // 1677 and 1678. Each must be taken out of the plain reports, and the test does so maker by
    // maker.
    c.deviceTells = {{mpCsMflash, {371}}, {mpCsRaxoLambda, {1676, 1677}}, {mpCsRaxi, {1678}}};
    c.startGets = {359, 52, 1540, 1676, 1677, 1801, 1809, 1815};
    c.startSets = {1678, 1688, 1834};
    c.moduleMade = false;
    c.named = true;
    c.namedApart = {322, 1800, 1801};
    return c;
}

// Past the core block: the product's rows, many of them the Raxi sensor's.
ImageCase zephCase() {
    // Past the core block the client has 224 rows and the controller 221. Less 4 and 1 of their
    // own, both leave 220.
    ImageCase c;
    c.product = "zeph";
    c.code = ProductCode::Zeph;
    c.csRows = 363;
    c.ucRows = 310;
    c.csCore = 139;
    c.ucCore = 89;
    const std::vector<int> head = joinOrder({{1686, 1549, 1641},
                                             runs({{1872, 1881}}),
                                             {1888, 1889, 1911, 2006, 1890},
                                             runs({{1892, 1895}}),
                                             {1904, 1905, 1918, 1919, 1910},
                                             runs({{1912, 1917}}),
                                             {1921},
                                             runs({{1923, 1927}}),
                                             {2023},
                                             runs({{1928, 1932}}),
                                             {1934, 1935, 1936},
                                             runs({{1938, 1945}}),
                                             {1947, 1949, 1950},
                                             runs({{1952, 1957}}),
                                             {1959, 1960, 1962, 1963, 1964, 1967, 1968, 1970, 1971},
                                             runs({{1973, 1976}, {1978, 1982}, {1984, 1990}}),
                                             {1977}});
    const std::vector<int> ab = {1639, 1794, 1556, 1640, 1842, 1864, 1865, 1866, 1691, 1863,
                                 1805, 1806, 1867, 1793, 1802, 1803, 1843, 1798, 1799, 1800};
    const std::vector<int> rows2000 =
        joinOrder({{2000, 2001, 2019, 2020},
                   runs({{2002, 2005}}),
                   {2009, 2010, 2011, 2012, 2015, 2016, 2017, 2018, 2024, 2025, 1992},
                   runs({{1996, 1999}}),
                   {2032, 2035, 2036, 2037, 2038, 2033, 2039, 2040, 2034, 1991},
                   runs({{2026, 2029}, {2304, 2306}}),
                   {2318}});
    const std::vector<int> rows1906 =
        joinOrder({runs({{1906, 1909}}), {2386, 2388, 1993, 1994, 1995, 1966, 2319}});
    const std::vector<int> environment =
        joinOrder({runs({{1811, 1816}}), {1819, 1820, 1821, 1823}, runs({{1825, 1830}})});
    const std::vector<int> tail =
        joinOrder({{2128, 2129, 1165, 2065, 2066, 2067, 976, 2146, 2150}, runs({{2389, 2406}})});
    c.csOrder = joinOrder({{330, 412, 409, 410, 411},
                           head,
                           ab,
                           rows2000,
                           runs({{2307, 2312}}),
                           {2315, 2316, 2317, 2313, 2314},
                           rows1906,
                           environment,
                           {2384, 2385},
                           tail});
    std::vector<int> ucAb = ab;
    // Inserts before 1802, not behind it, so the controller sequence reads 1793, 1795, 1802. The
    // row has no client counterpart and is the one entry of ucOnly.
    ucAb.insert(std::find(ucAb.begin(), ucAb.end(), 1802), 1795);
    // Differs from the client list in three places: 409 to 412 are missing at the start, 1795 is
    // added, and 2307 to 2317 run in ascending order, while the client has 2313 and 2314 behind
    // 2317.
    c.ucOrder = joinOrder({{330},
                           head,
                           ucAb,
                           rows2000,
                           runs({{2307, 2317}}),
                           rows1906,
                           environment,
                           {2384, 2385},
                           tail});

    const std::set<int> threes =
        join(join(set({{1639, 1640}, {1805, 1806}, {1842, 1843}, {1863, 1867}, {2392, 2396}}),
                  {1794, 1556, 1691, 1793, 1802, 1803, 1911, 2006, 2388, 1814, 1821}),
             {});
    c.csCounts = counts({{{409, 410, 411, 1990}, 6},
                         {{1549, 2003, 2004, 2005, 1908, 1909, 2386}, 4},
                         {{1935}, 2},
                         {{2000, 2001, 2019, 2020}, 17},
                         {threes, 3}});
    c.ucCounts = c.csCounts;
    // The counts start as a copy, and these three rows exist on the client side alone. 1990, in
    // the same group of six values, stays.
    for (int a : {409, 410, 411}) c.ucCounts.erase(a);
    c.csPerChannel = c.ucPerChannel = {1686};
    for (int a : {1549, 1904, 1916, 2028, 2386}) {
        c.csFlags[a] = c.ucFlags[a] = GenericDate::FLAG_NEVER_VALID;
    }
    c.csFlags[1905] = c.csFlags[1815] = c.csFlags[2129] = GenericDate::FLAG_REPLAY_GET;
    c.ucFlags[1815] = GenericDate::FLAG_REPLAY_GET;  // no effect on this side
    c.csOnly = {412, 409, 410, 411};
    c.ucOnly = {1795};
    c.readOnly = join(join(set({{1906, 1909}, {1912, 1914}, {2010, 2012}, {1998, 1999}}),
                           set({{2311, 2316}, {1994, 1995}, {2390, 2398}})),
                      {1686, 1910, 1863, 2018, 2033, 2034, 2319, 1815, 1821, 2129, 976, 2405});
    c.deviceSets = {{mpCsZeph, {1904, 1905}}, {mpCsRaxi, {1800}}};
    c.noGets = {1549, 1904};
    // Nested only to combine ranges with single addresses. The set has to match the rows bound to
    // mpInvalid exactly, so a range may not cover an address without a row; that is why there are
    // so many short ones.
    c.silent = join(
        join(join(set({{1923, 1927}, {1929, 1932}, {1938, 1945}, {1952, 1957}, {1973, 1976}}),
                  set({{1978, 1982}, {1984, 1990}, {2035, 2038}, {1864, 1866}, {2065, 2067}})),
             join({1549, 1872, 1874, 1876, 1878, 1880, 1888, 1889, 1911, 2006, 1890, 1892, 1904},
                  {1905, 1918, 1919, 1916, 1917, 1921, 2023, 1934, 1935, 1936, 1947, 1949, 1950})),
        join(join({1960, 1962, 1964, 1967, 1968, 1970, 1971, 1977, 1639, 1794, 1556, 1640, 1842},
                  {1691, 1805, 1806, 1793, 1795, 1802, 1803, 1843, 1798, 1799, 1800, 2024, 2025}),
             join({2032, 2039, 2040, 1991, 2027, 2028, 2029, 2318, 1814, 1815, 1816, 1823, 1828},
                  {1829, 1830, 2384, 2385, 2128, 2146, 2150, 2389})));
    // Sixteen rows on the controller side with mpCsSet in their set slot. 1815 lies between 1814
    // and 1816 but is not one of them, so the range ends before it.
    c.acks = join(set({{1811, 1814}, {1825, 1830}}), {1816, 1819, 1820, 1823, 2384, 2385});
    c.startGets = {359, 52, 1905, 1815, 2129};
    c.moduleMade = false;
    // Checked over both complete tables, the leading core rows included, whereas the check of
    // named images begins behind those rows.
    c.anonymous = true;
    return c;
}

std::vector<int> tableOrder(const DataModel& image, size_t from) {
    std::vector<int> out;
    // from counts rows, not addresses. Given the number of leading core rows it returns the part
    // that an order list describes, and with zero the whole table.
    for (int i = static_cast<int>(from); i < image.getElementCount(); ++i) {
        out.push_back(image.getElementByIndex(i)->getAddress());
    }
    return out;
}

// Covers the whole image and drops the order. The caller removes the core addresses from the
// result, since a product may hold such an address at any position.
std::set<int> addressesOf(const DataModel& image) {
    std::set<int> out;
    for (int i = 0; i < image.getElementCount(); ++i) {
        out.insert(image.getElementByIndex(i)->getAddress());
    }
    return out;
}

// Rows from position from on whose slot field binds maker.
std::set<int> boundTo(const DataModel& image, size_t from, Maker Row::*field, Maker maker) {
    // One function serves all three slots: the caller picks the slot with a pointer to member such
    // as &Row::setProc. Binding is judged by comparing makers, not by running them.
    std::set<int> out;
    for (int i = static_cast<int>(from); i < image.getElementCount(); ++i) {
        const Row* row = image.getElementByIndex(i)->getStatics();
        if (row->*field == maker) out.insert(row->address);
    }
    return out;
}

// Start-up rows of flag, in table order.
std::vector<int> flagged(const DataModel& image, int flag) {
    std::vector<int> out;
    for (int i = 0; i < image.getElementCount(); ++i) {
        // A bit test, so a row that carries other flags besides is found too. The scan starts at
        // row zero, because core rows such as 359 take part in start-up as well.
        if (image.getElementByIndex(i)->getFlags() & flag) {
            out.push_back(image.getElementByIndex(i)->getAddress());
        }
    }
    return out;
}

int channelsOf(const ProductSpec& spec) {
    return spec.dataChannels + spec.softChannels;
}

// The leading rows must be the core block's, with the product's channel count.
void expectCoreRows(const DataModel& image, const Row* core, size_t n, int channels) {
    // n must not exceed the length of the core table it is compared with. An image that takes over
    // just the first part of the block passes a smaller number, as Odrin does with 132 and 82.
    for (size_t i = 0; i < n; ++i) {
        const Row* row = image.getElementByIndex(static_cast<int>(i))->getStatics();
        SCOPED_TRACE("row " + std::to_string(i + 1) + ", address " + std::to_string(row->address));
        EXPECT_EQ(core[i].address, row->address);
        // A count of -1 in the core block stands for the number of channels, which differs between
        // products. The image must already hold the resolved number.
        EXPECT_EQ(core[i].count == -1 ? channels : core[i].count, row->count);
        EXPECT_EQ(core[i].flags, row->flags);
        // The three makers are compared in one expectation, so a failure tells the row, through
        // the trace, but not which of the slots differs.
        EXPECT_TRUE(core[i].setProc == row->setProc && core[i].getProc == row->getProc &&
                    core[i].doProc == row->doProc);
    }
}

// Serves as a start value other than null. An image without a module passes the check only if its
// creation has overwritten the pointer with null, which a null start value could not show.
SrvModule* noModules(int) {
    return nullptr;
}

}  // namespace

// Builds both sides of each product image from its specification and compares them with the
// written tables, first the rows and their properties, then the makers. Differences are collected
// with EXPECT so that one run shows them all; ASSERT is kept for conditions without which the
// following lines could not run.
TEST(ProductTables, EachImageHoldsItsRowsInOrderWithTheirCountsFlagsAndMakers) {
    // The fifteen cases are all built before the first one is tested. References into the list
    // remain valid for the whole loop.
    for (const ImageCase& c : {tolvoCase(), vevari2Case(), pivraCase(), flasherCase(), odrinCase(),
                               lomviCase(), nelkoCase(), moxCase(), tevnCase(), vormCase(),
                               vormbCase(), keltbCase(), keltaCase(), raxiCase(), zephCase()}) {
        SCOPED_TRACE(c.product);
        const ProductSpec* spec = coretest::productSpec(c.product);
        // The specification is dereferenced below, so a product that does not load ends the test
        // here, and the products behind it in the list are not examined.
        ASSERT_NE(nullptr, spec) << "products/" << c.product << ".qdx does not load";
        EXPECT_EQ(c.code, static_cast<uint64_t>(spec->code));
        ASSERT_TRUE(DataModelFactory::checkForProduct(spec));
        const int channels = channelsOf(*spec);

        DataModelFactory::ModuleFactoryFn modules = noModules;
        // The factory pointer is handed over for the client image only, and its value afterwards
        // is compared with moduleMade.
        std::unique_ptr<DataModel> cs = DataModelFactory::createImage(spec, ClientImage, &modules);
        std::unique_ptr<DataModel> uc = DataModelFactory::createImage(spec, ControllerImage);
        ASSERT_TRUE(cs && uc);
        EXPECT_EQ(c.csRows, cs->getElementCount());
        EXPECT_EQ(c.ucRows, uc->getElementCount());

        expectCoreRows(*cs, coreblock::cs, c.csCore, channels);
        expectCoreRows(*uc, coreblock::uc, c.ucCore, channels);
        // Compares the complete sequence, so a missing, additional or moved row shows up here,
        // even where the count and flag checks below would not notice an absent row.
        EXPECT_EQ(c.csOrder, tableOrder(*cs, c.csCore));
        EXPECT_EQ(c.ucOrder, tableOrder(*uc, c.ucCore));

        // Pairs each image with its count map so that one loop body serves both sides. Which side
        // it is follows from comparing the image pointer and selects the other expectations.
        for (auto side :
             {std::make_pair(cs.get(), &c.csCounts), std::make_pair(uc.get(), &c.ucCounts)}) {
            const bool client = side.first == cs.get();
            const size_t from = client ? c.csCore : c.ucCore;
            for (int i = static_cast<int>(from); i < side.first->getElementCount(); ++i) {
                const GenericDate* el = side.first->getElementByIndex(i);
                // No entry means one value, and membership in the per-channel set replaces either.
                // For Lomvi's 17152 the expected count is thus the channel total of the
                // specification.
                auto it = side.second->find(el->getAddress());
                int expected = it == side.second->end() ? 1 : it->second;
                if ((client ? c.csPerChannel : c.ucPerChannel).count(el->getAddress())) {
                    expected = channels;
                }
                EXPECT_EQ(expected, el->getArraySize())
                    << (client ? "client" : "controller") << " address " << el->getAddress();
                const std::map<int, int>& flags = client ? c.csFlags : c.ucFlags;
                auto f = flags.find(el->getAddress());
                EXPECT_EQ(f == flags.end() ? 0 : f->second, el->getFlags())
                    << (client ? "client" : "controller") << " address " << el->getAddress();
            }
        }

        // Which addresses only one side holds: past the core rows, the product's.
        std::set<int> core;
        // The core addresses are taken from both whole blocks, even where the image starts with
        // just a part of one. If there are no leading core rows the set stays empty, and the
        // comparison of the sides covers all rows.
        if (c.csCore > 0) {
            for (const Row& r : coreblock::cs) core.insert(r.address);
            for (const Row& r : coreblock::uc) core.insert(r.address);
        }
        const std::set<int> csAddr = without(addressesOf(*cs), core);
        const std::set<int> ucAddr = without(addressesOf(*uc), core);
        EXPECT_EQ(c.csOnly, without(csAddr, ucAddr));
        EXPECT_EQ(c.ucOnly, without(ucAddr, csAddr));

        // Client makers past the core rows.
        const std::set<int> csPast(c.csOrder.begin(), c.csOrder.end());
        EXPECT_EQ(c.readOnly, boundTo(*cs, c.csCore, &Row::setProc, mpInvalid));
        // Sorts out by elimination: each listed group is checked and removed, and the rest must
        // equal the rows bound to mpCsSet. A row with an unlisted maker is then missing from the
        // image's side of that last comparison, so it cannot go unnoticed.
        std::set<int> plainSets = without(csPast, c.readOnly);
        for (const auto& device : c.deviceSets) {
            EXPECT_EQ(device.second, boundTo(*cs, c.csCore, &Row::setProc, device.first));
            plainSets = without(plainSets, device.second);
        }
        EXPECT_EQ(plainSets, boundTo(*cs, c.csCore, &Row::setProc, mpCsSet));
        EXPECT_EQ(c.scndGets, boundTo(*cs, c.csCore, &Row::getProc, mpCsScndG));
        EXPECT_EQ(c.noGets, boundTo(*cs, c.csCore, &Row::getProc, mpInvalid));
        // The same elimination for the get slot, starting without the signal-conditioning and the
        // refused rows.
        std::set<int> plainGets = without(without(csPast, c.scndGets), c.noGets);
        for (const auto& device : c.deviceGets) {
            EXPECT_EQ(device.second, boundTo(*cs, c.csCore, &Row::getProc, device.first));
            plainGets = without(plainGets, device.second);
        }
        EXPECT_EQ(plainGets, boundTo(*cs, c.csCore, &Row::getProc, mpCsGet));
        EXPECT_EQ(csPast, boundTo(*cs, c.csCore, &Row::doProc, mpInvalid)) << "no DO is served";

        // Controller makers past the core rows: no unclaimed ACK is taken.
        const std::set<int> ucPast(c.ucOrder.begin(), c.ucOrder.end());
        // On the controller side the set slot must be mpInvalid for all rows but those in acks,
        // and those must have mpCsSet. Together the two lines leave no other maker possible.
        EXPECT_EQ(without(ucPast, c.acks), boundTo(*uc, c.ucCore, &Row::setProc, mpInvalid));
        EXPECT_EQ(c.acks, boundTo(*uc, c.ucCore, &Row::setProc, mpCsSet));
        EXPECT_EQ(c.silent, boundTo(*uc, c.ucCore, &Row::doProc, mpInvalid));
        // Elimination once more, now for the do slot: refused rows first, then those with makers
        // of their own, and what remains has to be bound to mpUcTell.
        std::set<int> reported = without(ucPast, c.silent);
        for (const auto& device : c.deviceTells) {
            EXPECT_EQ(device.second, boundTo(*uc, c.ucCore, &Row::doProc, device.first));
            reported = without(reported, device.second);
        }
        EXPECT_EQ(reported, boundTo(*uc, c.ucCore, &Row::doProc, mpUcTell));

        // Both lists come from the client image and span the whole table. Comparing vectors makes
        // the sequence part of the expectation, not just the membership.
        EXPECT_EQ(c.startGets, flagged(*cs, GenericDate::FLAG_REPLAY_GET));
        EXPECT_EQ(c.startSets, flagged(*cs, GenericDate::FLAG_REPLAY_SET));
        EXPECT_EQ(c.moduleMade, modules != nullptr) << "a module factory is registered";

        // A named image names every row past the core block, alike on both sides but
        // where it says not.
        if (c.named) {
            for (int i = static_cast<int>(c.csCore); i < cs->getElementCount(); ++i) {
                const GenericDate* el = cs->getElementByIndex(i);
                EXPECT_STRNE("", el->getName()) << "client address " << el->getAddress();
                // Looked up by address, since the same parameter may stand at different positions
                // on the two sides. A row without a counterpart has nothing to be compared with
                // and is skipped.
                const GenericDate* other = uc->getElement(el->getAddress());
                if (!other) continue;
                // Compares two truth values, so it also fails if an address is listed in
                // namedApart but the names agree. For Vorm, 322 must differ and 359 must match.
                EXPECT_EQ(c.namedApart.count(el->getAddress()) == 0,
                          std::string(el->getName()) == other->getName())
                    << "address " << el->getAddress();
            }
            // The comparison above went through the client rows, so this loop covers names of rows
            // that the controller side alone holds.
            for (int i = static_cast<int>(c.ucCore); i < uc->getElementCount(); ++i) {
                EXPECT_STRNE("", uc->getElementByIndex(i)->getName());
            }
        }
        if (c.anonymous) {
            for (const DataModel* image : {cs.get(), uc.get()}) {
                for (int i = 0; i < image->getElementCount(); ++i) {
                    EXPECT_STREQ("", image->getElementByIndex(i)->getName())
                        << "address " << image->getElementByIndex(i)->getAddress();
                }
            }
        }
    }
}
