#include "util/fpgainterface.h"

#include <cstdio>

FpgaInterface::FpgaInterface()
    : kind(0), targetA(0), targetB(0), targetC(0), address(0), sendAddress(-1), recvAddress(-1) {}

FpgaInterface::FpgaInterface(int kind, int a, int b, int c)
    : kind(kind), targetA(0), targetB(0), targetC(0), address(0), sendAddress(-1), recvAddress(-1) {
    setTarget(a, b, c);
}

FpgaInterface::~FpgaInterface() {}

void FpgaInterface::setTarget(int a, int b, int c) {
    targetA = a;
    targetB = b;
    targetC = c;
    calculateAddress();
}

void FpgaInterface::calculateAddress() {
    targetA &= 15;
    targetB &= 15;
    targetC &= 63;
    address = targetA << 11 | targetB << 7;
    if (kind != cset) address |= targetC << 1;
}

int FpgaInterface::makeSendable(int value) const {
    unsigned word = static_cast<unsigned>(address) << 16;
    word |=
        kind == cset ? static_cast<unsigned>(targetC) : (static_cast<unsigned>(value) & 0xFFFFu);
    return static_cast<int>(word);
}

void FpgaInterface::print() const {
    const char* name = kind == pset   ? "pset"
                       : kind == pget ? "pget"
                       : kind == cset ? "cset"
                                      : "undefined";
    printf("FpgaInterface(%s[%d,%d,%d]) send[0x%04x], recv[0x%04x] -> 0x%04x\n", name, targetA,
           targetB, targetC, static_cast<unsigned>(sendAddress), static_cast<unsigned>(recvAddress),
           static_cast<unsigned>(address));
}
