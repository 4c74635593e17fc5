#pragma once
// The server's two parameter images (client side and controller side) and the
// registry of product images they are built from. A product image is a static
// table of rows, one per parameter address, registered at program start by a
// static DataModelFactory object; DataModelFactory::createImage turns the table
// of the loaded product into a DataModel of GenericDate elements.
//
// Images are read and written only under the server's processing mutex (apart
// from construction and teardown by the entry); the registry is filled before
// main() runs and only read afterwards. None of these classes takes a lock.

#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Procedure;
class SrvModule;
struct ProductSpec;

// One element of an image: the values of one parameter with a valid bit each,
// and the row it was made from.
class GenericDate {
public:
    // A maker returns the procedure for running index seqIndex (0, 1, 2, ...)
    // bearing the number procNo, or null when there is none for that index.
    typedef Procedure* (*MakeProc)(int procNo, int seqIndex);

    // Row flags.
    enum Flags : int32_t {
        FLAG_PASS_THROUGH = 0x01,  // controller side: a client SET goes on to the controller
        FLAG_REPLAY_SET = 0x02,    // client side: sent to the controller at every start
        FLAG_REPLAY_GET = 0x04,    // client side: read from the controller at every start
        FLAG_NEVER_VALID = 0x08,   // getValid is always false, so reads go to the controller
        FLAG_SECRET = 0x20,        // never traced (0x10 is carried by rows, read by nobody)
    };

    // One row of a product image. Tables are static arrays ended by a row of
    // negative address (empty name, count 0, flags 0, null makers). Rows are
    // never freed; a count of -1 is overwritten in the row by createImage.
    struct DateStatics {
        const char* name;  // for logs; may be empty or null
        int32_t address;   // the key; negative ends a table
        int32_t count;     // 0 or less: one value; -1: one per data and soft channel
        int32_t flags;     // Flags, low byte used
        MakeProc setProc;  // client side: SET; controller side: ACK
        MakeProc getProc;  // client side: GET; never used on the controller side
        MakeProc doProc;   // client side: DO; controller side: TELL
    };

    // Empty, without a row.
    GenericDate() = default;
    // max(row->count, 1) values, all 0 and not valid.
    explicit GenericDate(const DateStatics* row);

    const DateStatics* getStatics() const { return _row; }
    // The row's address, or -1 for an element without a row.
    int32_t getAddress() const { return _row ? _row->address : -1; }
    int32_t getFlags() const { return _row ? _row->flags : 0; }
    const char* getName() const { return _row && _row->name ? _row->name : ""; }

    // max(row count, 1); the number of values for an element without a row.
    int getArraySize() const;
    // A negative index means 0.
    // REQUIRES: index < number of values (else error line and exit code 1).
    int32_t getInt32(int index) const;
    // A negative index means 0; an index past the end first grows the element.
    // Marks the value valid.
    void setInt32(int32_t value, int index);
    // Set and the row has no FLAG_NEVER_VALID. A negative index means 0.
    // REQUIRES: index < number of values (else error line and exit code 1).
    bool getValid(int index) const;
    // Copies n values from index 0 and marks them valid.
    // REQUIRES: n <= max(row count, 1) (else error line and exit code 1).
    void fill(const int32_t* values, int n);
    // Grows the element so that index exists; never shrinks it.
    void adjustSize(int index);

    // The number of values held (may exceed getArraySize after a growing set).
    int getValueCount() const { return static_cast<int>(_values.size()); }

    // Counts the values the server stored here and then sent on to the controller.
    // The controller takes telegrams in order, so a read that went out before such a
    // store is answered with the value from before it.
    void noteSentAhead() { ++_sentAhead; }
    uint32_t sentAhead() const { return _sentAhead; }

private:
    const DateStatics* _row = nullptr;  // not owned
    std::vector<int32_t> _values;
    std::vector<bool> _valid;  // one per value
    uint32_t _sentAhead = 0;
};

// One image: the map from address to element, and the order the elements were
// made in (the order of the product's table).
class DataModel {
public:
    DataModel();
    ~DataModel();
    DataModel(const DataModel&) = delete;
    DataModel& operator=(const DataModel&) = delete;

    // Makes the element for row and returns it (owned by the image); null when
    // the image already has that address. A secret row's address is handed to
    // the trace log as never traced.
    GenericDate* createElement(const GenericDate::DateStatics* row);
    // Null when the image has no such address.
    GenericDate* getElement(int32_t address) const;
    // The element made i-th (from 0); null when i is out of range.
    GenericDate* getElementByIndex(int i) const;
    int getElementCount() const { return static_cast<int>(_order.size()); }

private:
    std::unordered_map<int32_t, std::unique_ptr<GenericDate>> _elements;
    std::vector<GenericDate*> _order;  // into _elements
};

// Which side an image serves, where a table or a build asks for it.
enum ImageSide : bool {
    ControllerImage = false,
    ClientImage = true,
};

// One registered product image. Construct it as a static object in the image
// source; the constructor appends it to the process-wide registry, which works
// whatever the order in which static objects are constructed.
class DataModelFactory {
public:
    // Sets the initial values of a new client-side element by its row.
    typedef void (*InitDateFn)(const GenericDate::DateStatics* row, GenericDate* element);
    // Index 0, 1, 2, ... gives a new server module, null after the last.
    typedef SrvModule* (*ModuleFactoryFn)(int index);

    DataModelFactory(std::bitset<64> code, GenericDate::DateStatics* rows, InitDateFn initDate,
                     bool csSide, ModuleFactoryFn moduleFactory);
    DataModelFactory(const DataModelFactory&) = delete;
    DataModelFactory& operator=(const DataModelFactory&) = delete;

    std::bitset<64> getCode() const { return _code; }
    GenericDate::DateStatics* getRows() const { return _rows; }
    InitDateFn getInitDate() const { return _initDate; }
    bool isCsSide() const { return _csSide; }
    ModuleFactoryFn getModuleFactory() const { return _moduleFactory; }

    // True when both a client-side and a controller-side image carry the
    // product spec's code (all 64 bits compared); false for a null spec.
    static bool checkForProduct(const ProductSpec* spec);
    // Builds the image of the first factory with the product spec's code and
    // that side; null when there is none. When moduleFactory is given it
    // receives that factory's module factory (null included). A table that
    // repeats an address ends the program (error line, exit code 1).
    static std::unique_ptr<DataModel> createImage(const ProductSpec* spec, bool csSide,
                                                  ModuleFactoryFn* moduleFactory = nullptr);
    // Every factory in the order of registration.
    static const std::vector<DataModelFactory*>& getRegistry();

private:
    std::bitset<64> _code;
    GenericDate::DateStatics* _rows;  // static table, not owned
    InitDateFn _initDate;
    bool _csSide;
    ModuleFactoryFn _moduleFactory;
};
