#pragma once
// The server's reading of a product specification (.qdx): product code and
// caption, the controller's interfaces, data channels and hardware variants, the
// client port, boot images, signal and trigger sources, data groups and soft
// channels. It is loaded once at start into one process-wide record and never
// changed afterwards, so any thread may call the lookups without a lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One controller variant the product can be booted on.
struct HwVariant {
    int32_t code = 0;  // hardware type
    std::string caption;
};

// One boot step: an image from the folder "firmware" sent to a parameter address.
struct BootSpec {
    std::string target;  // name of the step in messages
    std::string name;    // file name
    bool mandatory = false;
    int32_t address = 0;
    int32_t bootTime = 0;  // seconds as written; users take 60 for values below 1
};

struct SignalSrc {
    std::string name;
    int32_t id = -1;
    int32_t type = -1;
};

struct TrigSrc {
    std::string name;
    int32_t id = -1;
    int32_t type = -1;
};

// One data group. Its flags are set by words in its properties text.
struct DataGroup {
    std::string name;
    std::string properties;
    int32_t id = -1;
    int32_t trigger = -1;
    int32_t algorithm = -1;
    bool storeFrame = false;
    bool storeContinous = false;
    bool storeLocal = false;
    bool storeRetrigger = false;
    bool storeGroup = false;
    bool showChannels = false;
    bool showSource = false;
    bool showStream = false;
    bool showSampleTime = false;
    bool hidePage = false;
};

struct ProductSpec {
    std::string caption;
    int64_t code = -1;  // the 32-bit Code read as unsigned (0 to 0xFFFFFFFE); -1: not given
    int serverPort = 0;
    int dataChannels = -1;
    int softChannels = 0;
    bool ifUsb = false;
    bool ifUsb3 = false;
    bool ifUsb3f = false;
    bool ifSpi = false;
    bool ifTcp = false;
    bool ifDigi = false;
    std::string programVersion;
    std::vector<HwVariant> hwVariants;        // file order
    std::vector<BootSpec> bootSpecs;          // file order
    std::vector<SignalSrc> signalSrcs;        // file order
    std::vector<TrigSrc> trigSrcs;            // file order
    std::map<int32_t, DataGroup> dataGroups;  // by id
};

// Loads a product spec into the process-wide record and returns it; null
// after a FATAL line in the trace log. An empty path takes findFirstSpec().
const ProductSpec* productSpecLoad(const std::string& path);
// The first "*.qdx" file of the working folder in sorted name order; empty
// when there is none.
std::string findFirstSpec();

// With first set the first variant, else the one of that hardware type; null
// when there is none.
const HwVariant* productSpecFindHw(const ProductSpec* spec, int type, bool first);
const DataGroup* productSpecFindDGroup(const ProductSpec* spec, int id);
// The group of lowest id whose trigger source is trigger; null when none.
const DataGroup* productSpecFindDGroupByTrg(const ProductSpec* spec, int trigger);
// The type of the signal source id, 0 when there is none. For a non-zero type,
// ordinal (when given) receives the number of earlier sources of that type.
int productSpecFindSignalType(const ProductSpec* spec, int id, int* ordinal = nullptr);
// The same over the trigger sources.
int productSpecFindTriggerType(const ProductSpec* spec, int id, int* ordinal = nullptr);
// The id of the n-th (from 0) signal source of that type, or -1.
int productSpecFindSignal(const ProductSpec* spec, int type, int n);
