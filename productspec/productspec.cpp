/*
 * Turns one XML file into a ProductSpec and answers lookups on it. productSpecLoad chooses the
 * file, parses it and hands the root to readSpec, which goes through the sections in a fixed order
 * and stops at the first bad one. The section readers log nothing: they return false, and
 * productSpecLoad writes the fatal line, using the text in why when there is one. A finished
 * record is moved into _productSpec as the last step. The lookups work on the record they are
 * given, take null as "nothing found" and return pointers into it.
 */
#include "productspec/productspec.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "base/trace.h"
#include "base/xmldoc.h"

namespace {

// Each successful load returns the address of this one object, so a later load changes what
// earlier callers see and ends the life of variants and groups they point to.
ProductSpec _productSpec;

// A null node gives null, so an optional element can be asked for without a check first.
const XmlDocNode* child(const XmlDocNode* node, const char* name) {
    return node ? node->findNode(name) : nullptr;
}

// Whole blank-separated words, so "Usb3f" says nothing about "Usb3".
void readInterfaces(const std::string& text, ProductSpec* spec) {
    std::istringstream words(text);
    std::string word;
    // Flags are set here and never cleared, so the caller must pass a fresh record. Unknown words
    // are passed over. Case counts and a comma does not separate: "usb Usb,Tcp" sets nothing.
    while (words >> word) {
        if (word == "Usb")
            spec->ifUsb = true;
        else if (word == "Usb3")
            spec->ifUsb3 = true;
        else if (word == "Usb3f")
            spec->ifUsb3f = true;
        else if (word == "Spi")
            spec->ifSpi = true;
        else if (word == "Tcp")
            spec->ifTcp = true;
        else if (word == "Digi")
            spec->ifDigi = true;
    }
}

// A missing DataChannels reads as -1 and fails like a negative one, while 0 passes.
bool readController(const XmlDocNode* root, ProductSpec* spec) {
    const XmlDocNode* ctrl = child(root, "Controller");
    if (!ctrl) return false;
    readInterfaces(ctrl->findAttr("Interfaces", ""), spec);
    spec->dataChannels = ctrl->findAttrInt("DataChannels", -1);
    for (const XmlDocNode* v : ctrl->children) {
        if (v->name != "Variant") continue;
        HwVariant hw;
        hw.code = v->findAttrInt("Code", 0);
        hw.caption = v->findAttr("Caption", "");
        // An incomplete variant is dropped without making the file invalid. Code 0 is also what a
        // missing Code gives.
        if (hw.code != 0 && !hw.caption.empty()) spec->hwVariants.push_back(hw);
    }
    return spec->dataChannels >= 0;
}

bool readServer(const XmlDocNode* root, ProductSpec* spec, std::string* why) {
    const XmlDocNode* server = child(root, "Server");
    if (!server) return false;
    // A port beyond 16 bits would be cut to another one when the server listens,
    // and one with text behind it ("77x") would be served as the number before it.
    // An empty one (Port="") is named as well, quoted so that the line shows it.
    int port = 0;
    // number is false both for a missing Port and for a bad one, so given tells them apart: a bad
    // one gets its own message, a missing one falls through to the general one.
    const bool number = server->findAttrWholeInt("Port", &port);
    const auto given = server->attributes.find("Port");
    if (given != server->attributes.end() && (!number || port < 1 || port > 65535)) {
        const std::string& text = given->second;
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
        *why = "line " + std::to_string(server->line) + ": Server: Port " +
               (blank ? "\"" + text + "\"" : text) + " is no port";
        return false;
    }
    // A Port that was given is a whole number from 1 to 65535 by now. 0 stands for a missing one
    // and fails in the return below.
    spec->serverPort = number ? port : 0;
    if (const XmlDocNode* boot = child(server, "Boot")) {
        for (const XmlDocNode* b : boot->children) {
            BootSpec entry;
            entry.target = b->findAttr("Target", "");
            entry.name = b->findAttr("Name", "");
            entry.address = b->findAttrInt("Address", 0);
            entry.mandatory = b->findAttrInt("Mandatory", 0) != 0;
            entry.bootTime = b->findAttrInt("BootTime", 0);
            // Unlike an incomplete variant, one bad boot entry refuses the whole file. A missing
            // Address reads as 0 and so fails too.
            if (entry.name.empty() || entry.address <= 0) return false;
            spec->bootSpecs.push_back(entry);
        }
    }
    return spec->serverPort > 0 && !spec->hwVariants.empty();
}

// Serves signals and triggers alike. A missing list is valid and leaves out untouched. Id and Type
// may be 0, but a missing one reads as -1 and refuses the file. Duplicate ids are all kept;
// findType then answers with the first.
template <typename Source>
bool readSources(const XmlDocNode* list, std::vector<Source>* out) {
    if (!list) return true;
    out->clear();
    for (const XmlDocNode* s : list->children) {
        Source src;
        src.name = s->findAttr("Name", "");
        src.id = s->findAttrInt("Id", -1);
        src.type = s->findAttrInt("Type", -1);
        if (src.name.empty() || src.id < 0 || src.type < 0) return false;
        out->push_back(src);
    }
    return true;
}

bool readGroups(const XmlDocNode* list, std::map<int32_t, DataGroup>* out) {
    if (!list) return true;
    out->clear();
    for (const XmlDocNode* g : list->children) {
        DataGroup group;
        group.properties = g->findAttr("Properties", "");
        group.name = g->findAttr("Name", "");
        group.id = g->findAttrInt("Id", -1);
        group.trigger = g->findAttrInt("Trigger", -1);
        group.algorithm = g->findAttrInt("Algorithm", -1);
        const std::string& p = group.properties;
        // Matches anywhere in the text, so "HidePage,ShowSampleTime" sets two flags whatever
        // separates the words. None of the ten words lies inside another; a new one must keep to
        // that, or it would set two flags.
        auto has = [&p](const char* word) { return p.find(word) != std::string::npos; };
        group.storeFrame = has("StoreFrame");
        group.storeContinous = has("StoreContinous");
        group.storeLocal = has("StoreLocal");
        group.storeRetrigger = has("StoreRetrigger");
        group.storeGroup = has("StoreGroup");
        group.showChannels = has("ShowChannels");
        group.showSource = has("ShowSource");
        group.showStream = has("ShowStream");
        group.showSampleTime = has("ShowSampleTime");
        group.hidePage = has("HidePage");
        // Algorithm is not checked and may stay -1. A later group with the same id replaces the
        // earlier one entirely.
        if (group.name.empty() || group.id < 0 || group.trigger < 0) return false;
        (*out)[group.id] = group;
    }
    return true;
}

// False for an invalid file; *why then tells what is wrong and where, when the
// loader can say more than that.
bool readSpec(const XmlDocNode* root, ProductSpec* spec, std::string* why) {
    if (root->name != "Productspec" || !child(root, "Data")) return false;
    // Unsigned, so bit 31 names a product of its own; a Code that does not read as
    // a number gives the two defaults apart. All 32 bits set stays the "no code".
    const int code = root->findAttrInt("Code", 0);
    const bool readable = code == root->findAttrInt("Code", 1);
    // The cast to 32 bits unsigned comes before the widening: 0x80000000 becomes 2147483648, where
    // widening the int directly would give a negative code.
    spec->code = readable && code != -1 ? static_cast<int64_t>(static_cast<uint32_t>(code)) : -1;
    spec->caption = root->findAttr("Caption", "");
    if (spec->code == -1) return false;
    if (!readController(root, spec)) return false;
    // Must follow readController, because readServer also refuses a record whose variant list is
    // still empty.
    if (!readServer(root, spec, why)) return false;
    if (const XmlDocNode* gui = child(root, "GuiSettings")) {
        spec->programVersion = gui->findAttr("ProgramVersion", "");
    }
    const XmlDocNode* data = child(root, "Data");
    if (!readSources(child(data, "Signals"), &spec->signalSrcs)) return false;
    if (!readSources(child(data, "Triggers"), &spec->trigSrcs)) return false;
    if (!readGroups(child(data, "Groups"), &spec->dataGroups)) return false;
    const XmlDocNode* soft = child(data, "SoftChannels");
    spec->softChannels = soft ? soft->findAttrInt("Count", 0) : 0;
    return true;
}

// An unknown id and a source of type 0 both return 0 and leave ordinal as the caller set it. With
// types 10, 11, 10 in file order, the third source returns 10 with ordinal 1.
template <typename Source>
int findType(const std::vector<Source>& sources, int id, int* ordinal) {
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].id != id) continue;
        int type = sources[i].type;
        if (ordinal && type != 0) {
            *ordinal = static_cast<int>(
                std::count_if(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(i),
                              [type](const Source& s) { return s.type == type; }));
        }
        return type;
    }
    return 0;
}

}  // namespace

std::string findFirstSpec() {
    std::vector<std::string> names;
    std::error_code ec;
    // An error in opening or advancing the listing ends the loop instead of throwing; names found
    // so far still count.
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The length test comes first, since a shorter name would wrap size() - 4 and make compare
        // throw.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".qdx") == 0 &&
            it->is_regular_file(ec)) {
            names.push_back(name);
        }
    }
    if (names.empty()) return std::string();
    // A folder is listed in no defined order, so taking the smallest name makes the choice
    // repeatable.
    return *std::min_element(names.begin(), names.end());
}

const ProductSpec* productSpecLoad(const std::string& path) {
    std::string file = path.empty() ? findFirstSpec() : path;
    // traceFatal takes the condition that must hold, and returns true once it has logged a
    // failure.
    if (traceFatal(!file.empty(), "No product spec file found")) return nullptr;

    XmlDoc doc;
    try {
        doc.readFile(file);
    } catch (const Error& e) {
        traceFatal(false, "Error loading product spec: %s", e.toString().c_str());
        return nullptr;
    }
    // A file can parse without an Error and still have no root element, hence this separate check.
    const XmlDocNode* root = doc.getChild();
    if (traceFatal(root != nullptr, "Error loading product spec %s", file.c_str())) return nullptr;

    // Read into a fresh record so that a bad file leaves the loaded one as it was.
    ProductSpec spec;
    std::string why;
    if (!readSpec(root, &spec, &why)) {
        if (why.empty())
            traceFatal(false, "%s is not a valid product spec file", file.c_str());
        else
            traceFatal(false, "%s %s", file.c_str(), why.c_str());
        return nullptr;
    }
    // The record owns copies of all its text, so nothing in it depends on doc, which ends with
    // this function.
    _productSpec = std::move(spec);
    return &_productSpec;
}

// With first set, type is ignored.
const HwVariant* productSpecFindHw(const ProductSpec* spec, int type, bool first) {
    if (!spec || spec->hwVariants.empty()) return nullptr;
    if (first) return &spec->hwVariants.front();
    for (const HwVariant& hw : spec->hwVariants) {
        if (hw.code == type) return &hw;
    }
    return nullptr;
}

const DataGroup* productSpecFindDGroup(const ProductSpec* spec, int id) {
    if (!spec) return nullptr;
    auto it = spec->dataGroups.find(id);
    return it == spec->dataGroups.end() ? nullptr : &it->second;
}

const DataGroup* productSpecFindDGroupByTrg(const ProductSpec* spec, int trigger) {
    if (!spec) return nullptr;
    // The map runs by rising id: if groups 3 and 7 share a trigger, 3 is returned.
    for (const auto& entry : spec->dataGroups) {
        if (entry.second.trigger == trigger) return &entry.second;
    }
    return nullptr;
}

int productSpecFindSignalType(const ProductSpec* spec, int id, int* ordinal) {
    return spec ? findType(spec->signalSrcs, id, ordinal) : 0;
}

int productSpecFindTriggerType(const ProductSpec* spec, int id, int* ordinal) {
    return spec ? findType(spec->trigSrcs, id, ordinal) : 0;
}

int productSpecFindSignal(const ProductSpec* spec, int type, int n) {
    if (!spec) return -1;
    for (const SignalSrc& s : spec->signalSrcs) {
        // n counts down on matching sources alone, because && skips the decrement for the others.
        // For types 10, 11, 10 and n = 1, the first match lowers n to 0 and the third source is
        // returned.
        if (s.type == type && n-- == 0) return s.id;
    }
    return -1;
}
