// Every registered image's final rows against a text record of them, one row a
// line, grouped by product and side. The tables are built from shared blocks and
// edits; this record is what they must come to, so a change in how a table is
// composed shows here as the rows it moved, lost or altered.
//
// Its own program: building an image writes the channel count into the
// per-channel rows, and the record keeps them as -1, as the tables say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"

namespace {

using Maker = GenericDate::MakeProc;
using Row = GenericDate::DateStatics;

#define MAKER(m) \
    { m, #m }
const std::pair<Maker, const char*> MAKERS[] = {
    MAKER(mpCsSet),      MAKER(mpCsGet),       MAKER(mpInvalid),      MAKER(mpUcAuxA),
    MAKER(mpUcAuxB),     MAKER(mpIgnore),      MAKER(mpCsString),     MAKER(mpIntern),
    MAKER(mpUcTell),     MAKER(mpUcSplit),     MAKER(mpUcReg),        MAKER(mpCsScSt),
    MAKER(mpCsStartupZ), MAKER(mpUcStartup),   MAKER(mpCsChan),       MAKER(mpCsGChan),
    MAKER(mpCsTrg),      MAKER(mpCsFile),      MAKER(mpCsFirmware),   MAKER(mpCsMflash),
    MAKER(mpCsDebug),    MAKER(mpCsIcInit),    MAKER(mpCsTemp),       MAKER(mpCsReg),
    MAKER(mpUcProp),     MAKER(mpUcIntg),      MAKER(mpCsRegM),       MAKER(mpCsAReg),
    MAKER(mpCsGenReg),   MAKER(mpCsLkin),      MAKER(mpCsAdc),        MAKER(mpCsAdcExtTF),
    MAKER(mpCsRange),    MAKER(mpCsSmpTm),     MAKER(mpCsGoto),       MAKER(mpCsSpec),
    MAKER(mpCsSoSp),     MAKER(mpCsZSpec),     MAKER(mpCsFft),        MAKER(mpCsSscn),
    MAKER(mpCsStepScan), MAKER(mpCsXYScan),    MAKER(mpCsLomviScSt),  MAKER(mpCsNelkoScSt),
    MAKER(mpCsScnd),     MAKER(mpCsScndG),     MAKER(mpCsLith),       MAKER(mpCsRaxi),
    MAKER(mpCsFixRaxi),  MAKER(mpCsRaxiAngle), MAKER(mpCsRaxoLambda), MAKER(mpCsVorme),
    MAKER(mpCsKeltc),    MAKER(mpCsZeph),      MAKER(mpCsLomvi),      MAKER(mpCsYonz),
    MAKER(mpCsQrng),     MAKER(mpCsFlim),      MAKER(mpCsHoriba),
};
#undef MAKER

const std::pair<uint64_t, const char*> PRODUCTS[] = {
    {ProductCode::Keltb, "Keltb"},     {ProductCode::Zeph, "Zeph"},
    {ProductCode::Tolvo, "Tolvo"},     {ProductCode::Nelko, "Nelko"},
    {ProductCode::Vevari2, "Vevari2"}, {ProductCode::Vevari2Alt, "Vevari2Alt"},
    {ProductCode::Odrin, "Odrin"},     {ProductCode::Mox, "Mox"},
    {ProductCode::Tevn, "Tevn"},       {ProductCode::Lomvi, "Lomvi"},
    {ProductCode::Pivra, "Pivra"},     {ProductCode::Raxi, "Raxi"},
    {ProductCode::Vormb, "Vormb"},     {ProductCode::Kelta, "Kelta"},
    {ProductCode::Vorm, "Vorm"},       {ProductCode::Core, "Core"},
    {ProductCode::Flasher, "Flasher"},
};

std::string makerName(Maker m) {
    if (!m) return "null";
    for (const auto& known : MAKERS) {
        if (known.first == m) return known.second;
    }
    return "unknown";
}

std::string productName(uint64_t code) {
    for (const auto& p : PRODUCTS) {
        if (p.first == code) return p.second;
    }
    return "unnamed";
}

std::string rowLine(const Row& r) {
    char head[64];
    std::snprintf(head, sizeof head, "%6d %4d 0x%02x", r.address, r.count, r.flags);
    std::string line = head;
    for (Maker m : {r.setProc, r.getProc, r.doProc}) {
        std::string name = makerName(m);
        name.resize(std::max<size_t>(name.size(), 14), ' ');
        line += "  " + name;
    }
    return line + "\"" + (r.name ? r.name : "") + "\"";
}

// Image heading -> its row lines; the key sorts by code, then client before controller.
using Dump = std::map<std::pair<uint64_t, int>, std::pair<std::string, std::vector<std::string>>>;

Dump dumpRegistry() {
    Dump out;
    for (const DataModelFactory* f : DataModelFactory::getRegistry()) {
        const uint64_t code = f->getCode().to_ullong();
        char heading[96];
        std::snprintf(heading, sizeof heading, "# %s 0x%llx %s", productName(code).c_str(),
                      static_cast<unsigned long long>(code),
                      f->isCsSide() ? "client" : "controller");
        auto key = std::make_pair(code, f->isCsSide() ? 0 : 1);
        // A second table of one code and side is never built; still record it.
        while (out.count(key)) key.second += 2;
        auto& image = out[key];
        image.first = heading;
        for (const Row* r = f->getRows(); r->address >= 0; ++r) image.second.push_back(rowLine(*r));
    }
    return out;
}

std::string text(const Dump& dump) {
    std::string out;
    for (const auto& image : dump) {
        out += image.second.first + "\n";
        for (const std::string& line : image.second.second) out += line + "\n";
    }
    return out;
}

// The recorded file as heading -> row lines.
std::map<std::string, std::vector<std::string>> readRecord(const std::string& path) {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            current = &out[line];
        } else if (current) {
            current->push_back(line);
        }
    }
    return out;
}

// The first position where two row lists part, or their common length.
size_t firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return n;
}

}  // namespace

TEST(ImageRows, EveryImageHoldsTheRecordedRows) {
    const Dump dump = dumpRegistry();
    ASSERT_FALSE(dump.empty()) << "no image registered: is the images library linked whole?";

    // What the images hold now, beside the build, for a diff against the record.
    const std::string actualPath = IMAGE_ROWS_ACTUAL;
    std::ofstream(actualPath) << text(dump);

    const auto record = readRecord(IMAGE_ROWS_FILE);
    ASSERT_FALSE(record.empty()) << "cannot read " << IMAGE_ROWS_FILE;

    std::vector<std::string> headings;
    for (const auto& image : dump) {
        const std::string& heading = image.second.first;
        const std::vector<std::string>& rows = image.second.second;
        headings.push_back(heading);
        SCOPED_TRACE(heading);
        const auto it = record.find(heading);
        if (it == record.end()) {
            ADD_FAILURE() << "image not in the record";
            continue;
        }
        const std::vector<std::string>& recorded = it->second;
        const size_t at = firstDifference(rows, recorded);
        EXPECT_EQ(recorded.size(), rows.size()) << "rows in the image";
        if (at < std::min(rows.size(), recorded.size())) {
            ADD_FAILURE() << "row " << at + 1 << " is\n  " << rows[at] << "\nrecorded as\n  "
                          << recorded[at];
        }
    }
    for (const auto& image : record) {
        if (std::find(headings.begin(), headings.end(), image.first) == headings.end()) {
            ADD_FAILURE() << "recorded image not registered: " << image.first;
        }
    }
    if (HasFailure()) {
        ADD_FAILURE() << "diff " << IMAGE_ROWS_FILE << " against the build's " << actualPath;
    }
}

TEST(ImageRows, EveryMakerInTheImagesHasAName) {
    for (const DataModelFactory* f : DataModelFactory::getRegistry()) {
        for (const Row* r = f->getRows(); r->address >= 0; ++r) {
            for (Maker m : {r->setProc, r->getProc, r->doProc}) {
                EXPECT_NE("unknown", makerName(m))
                    << "product 0x" << std::hex << f->getCode().to_ullong() << std::dec
                    << " address " << r->address;
            }
        }
    }
}
