#pragma once
// The hooks through which the frame makes, frees and selects each analysis
// module's record of a device, and the intake callbacks it registers. Every
// function takes the device's module slots; the Address functions take null when
// no device is current. All run on the caller's thread while no receive thread
// touches the records (connect, disconnect, or a change of the current device).

#include "base/tdc56.h"

using Timestamp = PpTimest;

// Processing's entries: each takes a batch of the device whose slots are given,
// under that device's time-stamp lock, and does nothing while switched off.
void startStopAddTimestamps(void** slots, const Timestamp* stamps, int count);
void lifetmAddTimestamps(void** slots, const Timestamp* stamps, int count);
void hbtAddTimestamps(void** slots, const Timestamp* stamps, int count);
void hg2AddTimestamps(void** slots, const Timestamp* stamps, int count);
// The file writer: writes the batch when the device has a file open.
void writeTimestampsToFile(void** slots, const Timestamp* stamps, int count);

// Start-stop histograms, slot 1.
void startStopInit(void** slots);
void startStopDeInit(void** slots);
void startStopAddress(void** slots);

// HBT correlation, slot 2.
void hbtInit(void** slots);
void hbtDeInit(void** slots);
void hbtAddress(void** slots);
// Forgets a running correlation demo (its tick thread is about to be replaced).
void hbtClearDemo(void** slots);

// Lifetime histograms, slot 3.
void lifetmInit(void** slots);
void lifetmDeInit(void** slots);
void lifetmAddress(void** slots);
// Forgets a running lifetime demo (its tick thread is about to be replaced).
void lifetmClearDemo(void** slots);

// Heralded g2, slot 5.
void hg2Init(void** slots);
void hg2DeInit(void** slots);
void hg2Address(void** slots);

// Demo time-stamp generator, slot 4.
void tsgenInit(void** slots);
void tsgenDeInit(void** slots);
// count stamps with flat (p[0] mean, p[1] half width) or Gaussian (p[1] standard
// deviation) intervals on the inputs 1..8 whose bits the mask sets: 0 or 10.
int tsgenFlat(void** slots, const double* p, int count, int channelMask);
int tsgenGauss(void** slots, const double* p, int count, int channelMask);
// Uniform on [a - b, a + b) and normal (mean a, deviation b).
double tsgenRandConst(double a, double b);
double tsgenRandNormal(double a, double b);
// The library's one random source: 0..32767, any thread; seeded once from the
// clock unless a test seeds it first.
int tsgenRand();
void tsgenSeed(unsigned seed);

// Intake callbacks (event 3841; 3842 and 3843; 271 and 272).
void timestampCallback(void** slots, int address, int count, int index, const int* data);
void coincCounterCallback(void** slots, int address, int count, int index, const int* data);
void dataLostCallback(void** slots, int address, int count, int index, const int* data);
