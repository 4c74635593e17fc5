#pragma once
// Number and unit helpers shared by the server, the client, the displays and
// the time-tagger library: rounding, logarithms and digit counts, SI prefixes,
// packed unit codes, axis ticks, version texts, a binary-number scanner and the
// text form of device serial numbers. Stateless apart from constant tables, so
// any thread may call any function.
//
// Rounding ("nearest") takes halves away from zero. Arithmetic is carried out in
// long double from double inputs.
//
// A unit code is unit << 8 | (128 + power of 1000 of the SI prefix): 0x380 is Hz,
// 0x381 kHz, 0x37F mHz. The code 128 alone means no unit. Units 1..17 are
// m, V, Hz, s, A, W, T, K, deg, [cos], [dB], [LSB], m/s, steps, %, °C, c/s.
//
// SI prefix letters: Y Z E P T G M k ' ' m µ(0xB5, also 'u') n p f a z y, plus
// 'X' for a value that must not be scaled.

#include <string>

// Rounding. Values beyond the result's range are clamped, NaN gives 0.
int algoNearest(double x);
// 0 for x <= 0; otherwise x + 0.5 truncated to 64 bits, low 32 bits kept.
unsigned algoNearestU(double x);
long long algoNearestLongLong(double x);
// 0 for x <= 0; values from 2^63 on are handled.
unsigned long long algoNearestLongLongU(double x);

// Index of the highest set bit; -1 for 0.
int algoLogb(unsigned value);
// floor(log10 x) for x > 0; 0 for x <= 0 and NaN; 308 for +infinity.
int algoLogd(double x);
// Significant digits needed to show value at the given resolution.
int algoDigits(double value, double resolution);
// first / second approximates a within the relative tolerance; the sign goes on
// second. a = 0 (and a non-finite a) gives first = 0 and leaves second alone.
void algoApproxByRatio(double a, double tolerance, int* first, int* second);

// SI prefixes.
char algoGetPrefixFromMagnitude(int power);         // 0 when no prefix has that power
double algoGetPrefixFactor(char prefix);            // 0 for a letter that is no prefix
const char* algoGetPrintablePrefixL1(char prefix);  // UTF-8; "?" for no prefix
// Rescales *value (given in prefix) by steps of 1000 into
// [1 - 0.5 * 10^-digits, 1000) and returns the new prefix letter; *factor (when
// given) receives the multiplier applied. Non-scalable prefixes are returned
// unchanged with the value untouched.
char algoNormalize(double* value, char prefix, double* factor, int digits);
// value * factor(from) / factor(to) when both are scalable; returns to, else from.
char algoNormalizeFixed(double* value, char from, char to);

// Units.
int algoParseUnit(const char* name);    // 128 for an unknown name
int algoConvertLegacyUnit(int legacy);  // 128 outside 0..44
// The prefix range of the code's unit: lower is the offset (from the code with
// low byte 128) of its largest prefixed form, upper the number of forms.
void algoGetUnitRange(int code, int* lower, int* upper);
// The unit's name, and (when given) the prefix letter and factor of the code's
// low byte; 'X' as letter for a unit that takes no prefix.
const char* algoGetBaseUnit(int code, char* prefix, double* factor);
// Steps *value by 1000 into (1e6, 1e9] and the code's prefix with it (the other
// way round with reverse); returns the factor applied. 0, NaN and infinities
// are left as they are (factor 1).
long double algoRescaleUnit(double* value, int* code, bool reverse);
// The same on a copy of value; returns the stepped value rounded.
int algoRescaleUnitInt(double value, int* code, bool reverse);
// The X metadata of a line of count bins of step seconds each, the first
// beginning at first seconds: *phys the span (count x step) and *offset its
// centre, in the unit *unit (seconds with the prefix that brings the span into
// (1e6, 1e9], coarser where the centre would not fit an int32).
void algoTimeAxis(double first, double step, int count, int* unit, int* phys, int* offset);

// Axis ticks for start..end with about count ticks: first tick, step and (when
// factor is given) the power of 1000 that suits the range. A zero span gets a
// step from the magnitude of start (1 for 0); a non-finite range gives NaN first
// tick and step, so every tick loop of a caller ends at once.
void algoCalcScaleTics(double start, double end, int count, double* firstTick, double* step,
                       double* factor);
// Tick spacing in pixels, tick value and tick prefix for a gauge bar of length
// pixels showing fullScale in units of prefix.
void algoCalcGaugeDisplay(int length, int fullScale, char prefix, int* tickSpacing, int* tickValue,
                          char* tickPrefix);

// Texts.
int algoCalcBuildNumber(const char* version);
// "$Revision: 1.23 $" gives "1.23"; empty when the text has no ':'.
std::string algoExtractCvsHeader(const char* text);
// Scans text with format, whose first "%b" reads binary digits; 1 and *value set
// when one item was read, else 0.
int algoScanBinary(const char* text, const char* format, int* value);
// Display text of a device serial number; "inv. (%X)" for a number of no layout.
std::string algoRenderSerial(unsigned serial);
