#pragma once
// An FpgaInterface describes one indirect access to a register of the device's
// programmable logic: a register address and a value packed into one 32-bit
// word that travels through a carrier parameter (the send address), answered in
// the same packed form through the receive address. It only builds the words;
// the panel control that owns it sends them and matches the replies.

#include "util/marloutil_export.h"

class MARLOUTIL_EXPORT FpgaInterface {
public:
    enum { pset = 1, pget = 2, cset = 3 };

    FpgaInterface();
    FpgaInterface(int kind, int a, int b, int c);
    virtual ~FpgaInterface();

    int getAddress() const { return address; }
    // The address word in the upper 16 bits, the value's low 16 bits (or, for
    // cset, target c) in the lower ones.
    int makeSendable(int value) const;
    void setTarget(int a, int b, int c);
    // Masks the targets again after they were changed directly.
    void calculateAddress();
    void print() const;

    int kind;
    int targetA;
    int targetB;
    int targetC;
    int address;
    int sendAddress;
    int recvAddress;
};
