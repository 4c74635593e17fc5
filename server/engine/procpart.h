#pragma once
// ProcPart: the base of the pieces of instrument logic that many procedures share (data
// scaling, set points and units, output limits, FFT and step-scan metadata). A part lives for
// one call on one procedure and works through that procedure's value services and images, so
// what it stores and sends goes out as the procedure's own, and two factories on two images
// each reach their own.

#include "server/engine/procedure.h"

class ProcPart {
public:
    static constexpr Procedure::ServerInterface CsSide = Procedure::CsSide;
    static constexpr Procedure::ServerInterface UcSide = Procedure::UcSide;
    static constexpr Procedure::ServerInterface BothSides = Procedure::BothSides;

    const ProductSpec* productSpec() const { return _productSpec; }
    DataModel* csImage() const { return _csImage; }
    DataModel* ucImage() const { return _ucImage; }
    MetaDataMgr* metaDataMgr() const { return _metaDataMgr; }

protected:
    explicit ProcPart(Procedure& host)
        : _host(host),
          _productSpec(host._productSpec),
          _csImage(host._csImage),
          _ucImage(host._ucImage),
          _metaDataMgr(host._metaDataMgr) {}
    // For the reads of a const procedure member; such a part is only asked, never told to
    // store or send.
    explicit ProcPart(const Procedure& host) : ProcPart(const_cast<Procedure&>(host)) {}

    Procedure& host() const { return _host; }
    int number() const { return _host.number(); }
    void finish() { _host.finish(); }

    int val(int address, int index = 0) const { return _host.val(address, index); }
    bool hasValue(int address) const { return _host.hasValue(address); }
    int valueCount(int address) const { return _host.valueCount(address); }
    void store(int address, int value, int index, Procedure::ServerInterface side) {
        _host.store(address, value, index, side);
    }
    void storeAndSend(int address, int value, int index, Procedure::ServerInterface side,
                      const MetaDataSet& metadata = MetaDataSet(255), bool withNumber = false) {
        _host.storeAndSend(address, value, index, side, metadata, withNumber);
    }
    void send(int address, int index, Procedure::ServerInterface side,
              const MetaDataSet& metadata = MetaDataSet(255)) {
        _host.send(address, index, side, metadata);
    }
    void sendForced(int address, int index, Procedure::ServerInterface side,
                    const MetaDataSet& metadata = MetaDataSet(255)) {
        _host.sendForced(address, index, side, metadata);
    }
    void sendInt(int address, int index, Procedure::ServerInterface side, bool force,
                 const MetaDataSet& metadata = MetaDataSet(255)) {
        _host.sendInt(address, index, side, force, metadata);
    }
    void postMessage(int code, int argument) { _host.postMessage(code, argument); }
    void setForced(int address, int value, const MetaDataSet& metadata = MetaDataSet(255)) {
        _host.setForced(address, value, metadata);
    }
    void correct(int address, int index, int value) { _host.correct(address, index, value); }
    void sendAt(int address, int value, int index = 0) { _host.sendAt(address, value, index); }
    double zScale() const { return _host.zScale(); }
    GenericDate* checkedElement(DataModel* image, int address, int index, const char* caller) {
        return _host.checkedElement(image, address, index, caller);
    }

    // A failed internal check: message 16 to the clients, as the procedure posts it.
    void internalCheckFailure() { _host.internalCheckFailure(); }

private:
    Procedure& _host;

protected:
    // Copies of the procedure's context pointers, for the parts' own code.
    const ProductSpec* _productSpec;
    DataModel* _csImage;
    DataModel* _ucImage;
    MetaDataMgr* _metaDataMgr;
};
