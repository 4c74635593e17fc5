#pragma once
// ProcFactory turns telegrams into procedure calls. It looks a telegram's address up
// in the matching image, checks it, and either hands it to the live procedure whose
// number the telegram's pairing half carries, or runs the makers the parameter's row
// binds, hands each new procedure the telegram and deletes those that finished. It
// draws the procedure numbers (88 to 32767) and owns every procedure that has not
// finished yet. There is one factory per server run.
//
// The factory has no lock: every call comes from a thread holding the processing mutex.

#include <map>
#include <memory>

#include "server/engine/datamodel.h"
#include "server/engine/proccontext.h"

struct UcTelegram;
struct ProductSpec;
class Procedure;
class MetaDataMgr;

class ProcFactory {
public:
    static constexpr int FIRST_NUMBER = 88;
    static constexpr int NUMBER_RANGE = 0x8000;  // numbers stay below it
    static constexpr int MAX_PROCS_PER_TELEGRAM = 1000;

    using Maker = GenericDate::MakeProc;

    // Without images there is nothing to run: a fatal assertion.
    ProcFactory();
    ProcFactory(const ProductSpec* spec, DataModel* ucImage, DataModel* csImage,
                MetaDataMgr* metaDataMgr);
    ~ProcFactory();
    ProcFactory(const ProcFactory&) = delete;
    ProcFactory& operator=(const ProcFactory&) = delete;

    // A client telegram; client is the sender, 0 for the server's own start-up
    // telegrams. Returns the ORed results of the procedures that ran (0 when refused).
    int processCsTelegram(const UcTelegram* telegram, int client);
    // A controller telegram; returns as above.
    int processUcTelegram(const UcTelegram* telegram);

    // Draws a number, calls the maker and registers the new procedure (or null).
    Procedure* create(Maker maker, int index, int address, bool fromClient);
    // The live procedure whose number equals the low 16 bits of the argument, or null.
    Procedure* getProcedure(int number) const;
    // Removes and deletes a finished procedure of the registry; nothing otherwise.
    void cleanup(Procedure* procedure);

    int liveCount() const { return static_cast<int>(_registry.size()); }
    // The context every procedure of this factory works on; the server hands the same
    // to its modules.
    const ProcContext& context() const { return _context; }

private:
    int refuseCs(const UcTelegram* telegram, const char* text);
    int refuseUc(const UcTelegram* telegram, const char* text);
    int runMakers(Maker maker, const UcTelegram* telegram, int client, bool fromClient);

    std::map<int, std::unique_ptr<Procedure>> _registry;
    int _lastNumber = FIRST_NUMBER - 1;
    DataModel* _ucImage = nullptr;
    DataModel* _csImage = nullptr;
    ProcContext _context;
};
