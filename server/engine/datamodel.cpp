/*
 * Holds the parameter images and builds them from the registered product tables. Factories enter a
 * process-wide registry as they are constructed; createImage picks the one for a product and side,
 * makes an element from each table row and lets the factory's function set initial values.
 * GenericDate stores values and valid bits in two vectors that grow together, while DataModel owns
 * the elements and finds them by address or by creation order.
 */
#include "server/engine/datamodel.h"

#include <algorithm>

#include "base/trace.h"
#include "productspec/productspec.h"

// A count of 0 or -1 still gives one value. _valid takes its size from _values, so _values must
// stay declared before it.
GenericDate::GenericDate(const DateStatics* row)
    : _row(row),
      _values(static_cast<size_t>(std::max(row ? row->count : 0, 1)), 0),
      _valid(_values.size(), false) {}

// Reports the size set by the row, even after growth: with a count of 4, storing at index 9 leaves
// this at 4 while getValueCount gives 10.
int GenericDate::getArraySize() const {
    if (!_row) return static_cast<int>(_values.size());
    return std::max(_row->count, 1);
}

int32_t GenericDate::getInt32(int index) const {
    if (index < 0) index = 0;
    // traceError returns true when its condition fails. The test uses the values held, not the
    // row's count, so values added by growth can be read.
    if (traceError(index < getValueCount(),
                   "GenericDate::getInt32 invalid index. Adr: 0x%x Idx: %d",
                   static_cast<unsigned>(getAddress()), index)) {
        TRACE_ASSERT(false);
    }
    return _values[static_cast<size_t>(index)];
}

void GenericDate::setInt32(int32_t value, int index) {
    if (index < 0) index = 0;
    // Growing may leave a gap: storing at index 5 of a single-value element creates 1 to 4 as 0
    // and not valid.
    adjustSize(index);
    _values[static_cast<size_t>(index)] = value;
    _valid[static_cast<size_t>(index)] = true;
}

bool GenericDate::getValid(int index) const {
    if (index < 0) index = 0;
    if (traceError(index < getValueCount(),
                   "GenericDate::getValid invalid index. Adr: 0x%x Idx: %d",
                   static_cast<unsigned>(getAddress()), index)) {
        TRACE_ASSERT(false);
    }
    // Tested after the index, so a bad index is reported for these rows too.
    if (getFlags() & FLAG_NEVER_VALID) return false;
    return _valid[static_cast<size_t>(index)];
}

void GenericDate::fill(const int32_t* values, int n) {
    // Unlike setInt32, this is bound by the row's count even if the element has already grown.
    int limit = std::max(_row ? _row->count : 0, 1);
    if (traceError(n <= limit, "GenericDate::fill invalid count. Adr: 0x%x count: %d",
                   static_cast<unsigned>(getAddress()), n)) {
        TRACE_ASSERT(false);
    }
    if (n <= 0) return;
    adjustSize(n - 1);
    for (int i = 0; i < n; ++i) {
        _values[static_cast<size_t>(i)] = values[i];
        _valid[static_cast<size_t>(i)] = true;
    }
}

void GenericDate::adjustSize(int index) {
    if (index < 0) return;
    size_t need = static_cast<size_t>(index) + 1;
    if (need <= _values.size()) return;
    // Both vectors must keep the same length, since one index serves both.
    _values.resize(need, 0);
    _valid.resize(need, false);
}

DataModel::DataModel() = default;
DataModel::~DataModel() = default;

GenericDate* DataModel::createElement(const GenericDate::DateStatics* row) {
    if (!row) return nullptr;
    // The lookup inserts an empty slot for a new address, filled just below. For a known address
    // the existing element stays untouched.
    auto& slot = _elements[row->address];
    if (slot) return nullptr;
    slot = std::make_unique<GenericDate>(row);
    // The pointer stays good when the map rehashes, because the element itself is on the heap and
    // does not move.
    _order.push_back(slot.get());
    // Done before the caller gets the element, and so before an initial value can be stored in it.
    if (row->flags & GenericDate::FLAG_SECRET) traceAddSecretAddr(row->address);
    return slot.get();
}

GenericDate* DataModel::getElement(int32_t address) const {
    auto it = _elements.find(address);
    return it == _elements.end() ? nullptr : it->second.get();
}

GenericDate* DataModel::getElementByIndex(int i) const {
    if (i < 0 || i >= getElementCount()) return nullptr;
    return _order[static_cast<size_t>(i)];
}

namespace {

// Static factories of the image sources register themselves before main() in
// no defined order, so the list is made by the first registration and kept to
// the end of the process (never destroyed, so no registration outlives it).
std::vector<DataModelFactory*>& registry() {
    static auto* list = new std::vector<DataModelFactory*>();
    return *list;
}

// The spec must not be null; both callers check that first.
std::bitset<64> specCode(const ProductSpec* spec) {
    return std::bitset<64>(static_cast<uint64_t>(spec->code));
}

}  // namespace

DataModelFactory::DataModelFactory(std::bitset<64> code, GenericDate::DateStatics* rows,
                                   InitDateFn initDate, bool csSide, ModuleFactoryFn moduleFactory)
    : _code(code),
      _rows(rows),
      _initDate(initDate),
      _csSide(csSide),
      _moduleFactory(moduleFactory) {
    // Nothing removes the pointer again, so the factory has to live as long as the registry is
    // used.
    registry().push_back(this);
}

const std::vector<DataModelFactory*>& DataModelFactory::getRegistry() {
    return registry();
}

bool DataModelFactory::checkForProduct(const ProductSpec* spec) {
    if (!spec) return false;
    std::bitset<64> code = specCode(spec);
    bool cs = false, uc = false;
    for (const DataModelFactory* f : registry()) {
        if (f->_code != code) continue;
        (f->_csSide ? cs : uc) = true;
    }
    return cs && uc;
}

std::unique_ptr<DataModel> DataModelFactory::createImage(const ProductSpec* spec, bool csSide,
                                                         ModuleFactoryFn* moduleFactory) {
    if (!spec) return nullptr;
    std::bitset<64> code = specCode(spec);
    const DataModelFactory* factory = nullptr;
    // The first match wins, so with two factories of equal code and side the registration order
    // decides.
    for (const DataModelFactory* f : registry()) {
        if (f->_code == code && f->_csSide == csSide) {
            factory = f;
            break;
        }
    }
    if (!factory) return nullptr;

    auto image = std::make_unique<DataModel>();
    // A null table gives an empty image, not a failure.
    for (GenericDate::DateStatics* row = factory->_rows; row && row->address >= 0; ++row) {
        // Kept in the row, so later images of this run (restarts) see the same count.
        if (row->count == -1) row->count = spec->dataChannels + spec->softChannels;
        // The count must be settled by now, as the element takes its size from it: 8 data and 2
        // soft channels turn -1 into 10 values.
        GenericDate* element = image->createElement(row);
        if (traceError(element != nullptr, "createImage: can't create entry, Adr: 0x%x",
                       static_cast<unsigned>(row->address))) {
            TRACE_ASSERT(false);
        }
        if (factory->_initDate) factory->_initDate(row, element);
    }
    // Written only on success; the earlier null returns leave the caller's variable unchanged.
    if (moduleFactory) *moduleFactory = factory->_moduleFactory;
    return image;
}
