// Feeds arbitrary bytes to the product specification loader as a whole .qdx file.
// A document it refuses must leave the record loaded before as it was; one it takes
// must hold what the server relies on, and every lookup must find what the record
// holds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "productspec/productspec.h"

namespace {

// The loader reads files: every input goes to the same one in a folder of its own,
// in memory where there is such a folder (a disk file costs most of the time).
std::string _dir;

const std::string& inputPath() {
    static const std::string path = [] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string dir = std::string(base) + "/fuzz_productspec.XXXXXX";
            if (mkdtemp(&dir[0])) {
                _dir = dir;
                break;
            }
        }
        if (_dir.empty()) std::abort();
        std::atexit([] {
            std::remove((_dir + "/input.qdx").c_str());
            rmdir(_dir.c_str());
        });
        return _dir + "/input.qdx";
    }();
    return path;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// What a refused document must not change.
struct Summary {
    std::string caption, programVersion;
    int64_t code;
    int serverPort, dataChannels, softChannels;
    size_t variants, boots, signals, triggers, groups;
    bool operator==(const Summary& o) const {
        return caption == o.caption && programVersion == o.programVersion && code == o.code &&
               serverPort == o.serverPort && dataChannels == o.dataChannels &&
               softChannels == o.softChannels && variants == o.variants && boots == o.boots &&
               signals == o.signals && triggers == o.triggers && groups == o.groups;
    }
};

Summary summarise(const ProductSpec* s) {
    return {s->caption,           s->programVersion,   s->code,
            s->serverPort,        s->dataChannels,     s->softChannels,
            s->hwVariants.size(), s->bootSpecs.size(), s->signalSrcs.size(),
            s->trigSrcs.size(),   s->dataGroups.size()};
}

void check(bool ok) {
    if (!ok) std::abort();
}

template <typename Source>
void checkSources(const ProductSpec* spec, const std::vector<Source>& sources,
                  int (*findType)(const ProductSpec*, int, int*)) {
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        int ordinal = -1;
        const int type = findType(spec, s.id, &ordinal);
        // A repeated id finds its first source, so only the first is checked fully.
        bool first = true;
        for (size_t k = 0; k < i; ++k) first = first && sources[k].id != s.id;
        if (!first) continue;
        check(type == s.type);
        if (type == 0) continue;
        // The ordinal counts the earlier sources of that type.
        int earlier = 0;
        for (size_t k = 0; k < i; ++k) earlier += sources[k].type == type;
        check(ordinal == earlier);
        if (findType == productSpecFindSignalType)
            check(productSpecFindSignal(spec, type, ordinal) == s.id);
    }
}

void checkTaken(const ProductSpec* spec) {
    check(spec->code != -1 && spec->dataChannels >= 0 && spec->serverPort > 0);
    check(!spec->hwVariants.empty());
    check(productSpecFindHw(spec, 0, true) == &spec->hwVariants.front());
    for (const HwVariant& hw : spec->hwVariants) {
        check(hw.code != 0 && !hw.caption.empty());
        const HwVariant* found = productSpecFindHw(spec, hw.code, false);
        check(found && found->code == hw.code);
    }
    for (const BootSpec& b : spec->bootSpecs) check(!b.name.empty() && b.address > 0);
    for (const auto& entry : spec->dataGroups) {
        const DataGroup& g = entry.second;
        check(entry.first == g.id && g.id >= 0 && g.trigger >= 0 && !g.name.empty());
        check(productSpecFindDGroup(spec, g.id) == &g);
        const DataGroup* byTrigger = productSpecFindDGroupByTrg(spec, g.trigger);
        check(byTrigger && byTrigger->trigger == g.trigger && byTrigger->id <= g.id);
    }
    checkSources(spec, spec->signalSrcs, productSpecFindSignalType);
    checkSources(spec, spec->trigSrcs, productSpecFindTriggerType);
}

const ProductSpec* _record = nullptr;  // set by the first document taken

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = inputPath();
    write(path, data, size);
    const bool haveRecord = _record != nullptr;
    const Summary before = haveRecord ? summarise(_record) : Summary{};
    const ProductSpec* spec = productSpecLoad(path);
    if (!spec) {
        if (haveRecord) check(summarise(_record) == before);
        return 0;
    }
    check(!haveRecord || spec == _record);
    _record = spec;
    checkTaken(spec);
    return 0;
}
