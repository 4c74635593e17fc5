#pragma once
// Register conversions shared by the regulator, lock-in, cross-link and ADC procedures:
// 64-bit registers as two parameters, saturated display values, and the coupled change of a
// PI pair's gains.

#include <cstdint>
#include <functional>

class Procedure;

// Shared by the regulator, lock-in and ADC procedures.
namespace regconv {
inline int lowWord(long long r) {
    return static_cast<int32_t>(static_cast<uint64_t>(r));
}
inline int highWord(long long r) {
    return static_cast<int32_t>(static_cast<uint64_t>(r) >> 32);
}
// Store in both images and send on unconditionally.
void publish(Procedure* p, int address, int value, int index = 0);
// A 64-bit register as two addresses, low word first.
void publish64(Procedure* p, int lowAddress, int highAddress, long long value, int index = 0);
// Whether a conversion factor can be used; a trace line names what when not.
bool usable(long double factor, const char* what);
// A display value in 32 bits, saturated.
int display32(long long value);
// The base-unit factor of a unit code; 1 when the code names no prefix.
long double unitFactor(int code);

// The other gain of a coupled PI pair (Ki and Kp), as it follows a change of its partner.
struct CoupledGain {
    int address;                               // the gain's display parameter
    int index;                                 // where it is stored
    long long maxDisplay;                      // the display values it may take are 0..maxDisplay
    std::function<long long(int)> toRegister;  // wanted display value -> register
    std::function<long long(long long)> toDisplay;  // register -> the display value it gives
    std::function<void(long long)> publishRegister;
};
// With coupling on, a changed gain moves the other one to wanted (the changed gain's display
// value times or divided by the coupling ratio). False, with nothing changed, when the other
// gain would leave its range or fall to 0 from a positive value: the change is refused.
bool followCoupledGain(Procedure* p, const CoupledGain& other, double wanted);
// Switching coupling on sets the ratio (Kp / Ki) from the present gains; coupling needs both,
// so with either at 0 the coupling flag falls back to 0.
void coupleGains(Procedure* p, int flag, int ratio, int ki, int kp, int index, int ratioIndex = 0);
}  // namespace regconv
