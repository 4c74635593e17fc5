#pragma once
// Procedure: the abstract base of all instrument logic. The procedure factory makes
// one per telegram, hands it the telegram and deletes it once it has finished; one
// that waits for the controller stays alive under its number. The base offers the
// services every procedure shares: storing values in the client and controller
// images, sending them to all clients and to the controller with a metadata tag,
// and posting numbered server messages.
//
// Procedures reach the product specification, the images and the metadata manager
// through the context the factory hands them (setContext), never through globals, so
// two factories on two images run side by side. Procedures run only on threads that
// hold the server's processing mutex; the images rely on it. SrvModule is the base of the
// long-lived server modules, which also see data telegrams and are ticked.

#include <cstdint>

#include "server/engine/metadata.h"
#include "server/engine/proccontext.h"

struct UcTelegram;
class DataModel;
class GenericDate;
struct ProductSpec;
class DtDispatcher;

// One numbered server message: code, flags (bit 0: also log the text as an error
// line) and the text the clients show, "%1" standing for the argument. The table
// ends with a row of code -1.
struct MessageInfo {
    int32_t code;
    int32_t flags;
    const char* text;
};
extern const MessageInfo messageInfos[];

// Message codes used by the engine itself.
enum SrvMessage : int {
    MSG_ASSERTION = 16,        // "Assertion failed in application server; see server log"
    MSG_IGNORED_COMMAND = 17,  // "Application server ignored command; see server log"
    MSG_INVALID_DEVICE = 18,   // "Invalid telegram from device ignored; see server log"
};

class Procedure {
public:
    // Which side an operation touches.
    enum ServerInterface : int {
        CsSide = 1,  // client image, ACKs to the clients
        UcSide = 2,  // controller image, SETs to the controller
        BothSides = 3,
    };

    explicit Procedure(int number);
    virtual ~Procedure();
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;

    // A client telegram; client is the sender's identifier.
    virtual void processCsTelegram(const UcTelegram* telegram, int client) = 0;
    // A controller telegram.
    virtual void processUcTelegram(const UcTelegram* telegram) = 0;
    virtual void finish() { _finished = true; }
    virtual void unfinish() { _finished = false; }
    // The result is ORed over one telegram's procedures; non-zero asks the server
    // to stop or restart.
    virtual void shutdown(int code) { _result = code; }

    // Written by the factory (or the server, for a module) right after the maker
    // returns, before the first telegram; the context outlives the procedure.
    void setContext(const ProcContext* context);
    const ProcContext& context() const { return *_context; }

    int number() const { return _number; }
    int address() const { return _address; }
    bool fromClient() const { return _fromClient; }
    bool isFinished() const { return _finished; }
    int result() const { return _result; }
    // Written by the factory right after the maker returns.
    void setOrigin(int address, bool fromClient) {
        _address = address;
        _fromClient = fromClient;
    }

    // Value services. A failed internal check posts message 16 and ends the call.
    void store(int address, int value, int index, ServerInterface side);
    void storeAndSend(int address, int value, int index, ServerInterface side,
                      const MetaDataSet& metadata = MetaDataSet(255), bool withNumber = false);
    void send(int address, int index, ServerInterface side,
              const MetaDataSet& metadata = MetaDataSet(255));
    void sendForced(int address, int index, ServerInterface side,
                    const MetaDataSet& metadata = MetaDataSet(255));
    void sendInt(int address, int index, ServerInterface side, bool force,
                 const MetaDataSet& metadata = MetaDataSet(255));

    // Helper reads of the client image: 0 when the element or the index is missing
    // (a negative index means 0, as in the image), so a product whose image lacks a
    // parameter cannot stop the server.
    int val(int address, int index = 0) const;
    bool hasValue(int address) const;
    // Number of values of a client-image element, 0 when it is missing.
    int valueCount(int address) const;

    void postMessage(int code, int argument);
    // With an explicit client image (may be null), where no procedure is at hand.
    static void postMessage(DataModel* csImage, int code, int argument);
    // The text of a message code, or null.
    static const char* messageText(int code);

    const ProductSpec* productSpec() const { return _productSpec; }
    DataModel* csImage() const { return _csImage; }
    DataModel* ucImage() const { return _ucImage; }
    MetaDataMgr* metaDataMgr() const { return _metaDataMgr; }

protected:
    // Element of an image when the index lies inside it; otherwise null, after
    // an error line naming the caller and message 16.
    GenericDate* checkedElement(DataModel* image, int address, int index, const char* caller);
    // ACK with reason 0 and one value to all clients.
    static void ackToAll(int address, int index, int cno, int value);

    // Store in both images at index 0 and send on unconditionally.
    void setForced(int address, int value, const MetaDataSet& metadata = MetaDataSet(255));
    // Store in the client image only and acknowledge to all clients.
    void correct(int address, int index, int value);
    // storeAndSend on both sides with an empty set.
    void sendAt(int address, int value, int index = 0);
    // Picometres per Z output unit.
    double zScale() const;

    // Copies of the context's pointers, for the procedures' own code.
    const ProductSpec* _productSpec = nullptr;
    DataModel* _csImage = nullptr;
    DataModel* _ucImage = nullptr;
    MetaDataMgr* _metaDataMgr = nullptr;

    // Called once the context is set; a module reads its starting values here.
    virtual void contextSet() {}

private:
    friend class ProcPart;
    void internalCheckFailure();

    static const ProcContext _noContext;
    const ProcContext* _context = &_noContext;

    int32_t _address = 0;
    bool _fromClient = false;
    int32_t _number;
    bool _finished = false;
    int32_t _result = 0;
};

class SrvModule : public Procedure {
public:
    explicit SrvModule(int number) : Procedure(number) {}

    void processCsTelegram(const UcTelegram*, int) override {}
    void processUcTelegram(const UcTelegram*) override {}
    // The dispatcher through which the module publishes its own data telegrams.
    virtual void setDtDispatcher(DtDispatcher*) {}
    // Sees a controller telegram before the dispatcher and the factory; true consumes it.
    virtual bool processDtTelegram(const UcTelegram*) { return false; }
    // Every round of the main loop.
    virtual void tick() {}
    // Whether the module still has work for this product; false removes it.
    virtual bool check(const ProductSpec* spec) = 0;
};
