/*
 * Checks how FpgaInterface packs a kind and three targets into an address and combines that with a
 * value into one 32-bit word. It also covers recalculating the address after a change and the
 * printed description.
 */
#include "util/fpgainterface.h"

#include <gtest/gtest.h>

#include <string>

// The targets are masked to 4, 4 and 6 bits and shifted by 11, 7 and 1, so 17, 18 and 67 act like
// 1, 2 and 3 and give 0x906. The word to send holds the address in its upper half and the low 16
// bits of the value below.
TEST(FpgaInterface, PacksMaskedTargetsIntoTheAddressWord) {
    struct Case {
        int kind, a, b, c;
        int address;
        int value;
        unsigned sendable;
    } cases[] = {
        {FpgaInterface::pset, 1, 2, 3, 1 << 11 | 2 << 7 | 3 << 1, 0x1234, 0x09060000u | 0x1234},
        {FpgaInterface::pset, 17, 18, 67, 1 << 11 | 2 << 7 | 3 << 1, 0x1234, 0x09060000u | 0x1234},
        {FpgaInterface::pset, 15, 15, 63, 0x7FFE, -1, 0x7FFEFFFFu},
        {FpgaInterface::pget, 0, 1, 5, 1 << 7 | 5 << 1, 0x10000, 0x008A0000u},
        // cset leaves bits 6..1 clear and sends target c as the value.
        {FpgaInterface::cset, 3, 0, 45, 3 << 11, 999, 0x1800002Du},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.a) + " " +
                     std::to_string(c.c));
        FpgaInterface f(c.kind, c.a, c.b, c.c);
        EXPECT_EQ(c.address, f.getAddress());
        EXPECT_EQ(c.sendable, static_cast<unsigned>(f.makeSendable(c.value)));
        EXPECT_EQ(-1, f.sendAddress);
        EXPECT_EQ(-1, f.recvAddress);
    }
}

TEST(FpgaInterface, RecalculatesAfterTargetsChange) {
    FpgaInterface f(FpgaInterface::pget, 0, 0, 0);
    f.setTarget(2, 3, 4);
    EXPECT_EQ(2 << 11 | 3 << 7 | 4 << 1, f.getAddress());
    // setTarget updates the address itself, but a direct write to a target needs calculateAddress,
    // which also masks the stored target: 21 becomes 5.
    f.targetA = 16 + 5;
    f.calculateAddress();
    EXPECT_EQ(5, f.targetA);
    EXPECT_EQ(5 << 11 | 3 << 7 | 4 << 1, f.getAddress());
}

TEST(FpgaInterface, PrintsItsDescription) {
    struct Case {
        FpgaInterface f;
        const char* text;
    } cases[] = {
        {FpgaInterface(),
         "FpgaInterface(undefined[0,0,0]) send[0xffffffff], recv[0xffffffff] -> 0x0000\n"},
        {FpgaInterface(FpgaInterface::cset, 1, 1, 9),
         "FpgaInterface(cset[1,1,9]) send[0x0120], recv[0x0121] -> 0x0880\n"},
    };
    // Addresses that are not set are -1 and print as 0xffffffff.
    cases[1].f.sendAddress = 0x120;
    cases[1].f.recvAddress = 0x121;
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        c.f.print();
        EXPECT_EQ(c.text, testing::internal::GetCapturedStdout());
    }
}
