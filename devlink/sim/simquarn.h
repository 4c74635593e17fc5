#pragma once
// The simulated controller behind SimConnector: a process-wide parameter store
// answered with ACKs, the reactions of a fixed set of addresses, and at most one
// running data generator, chosen by the product code of the loaded product file
// (ProductSpec). Everything here is process-wide and lives until process end.
//
// Threads: ucQuarnGet and ucQuarnSet run on the one sending thread, ucQuarnRecv
// on the one receiving thread; the generator threads push their own telegrams.
// The store has a lock of its own, so the generators may store too.

#include <cstdint>

#include "devlink/simsettings.h"

struct ProductSpec;
struct UcTelegram;
struct SimProductRow;

// Rows of the simulated products; the last row has the code -1.
extern const SimProductRow simProductTable[];

// Borrowed; in place before the first GET or SET reaches the simulator.
void ucQuarnSetProductSpec(const ProductSpec* spec);
// The next reply, waiting at most 100 ms; null when none came. The caller frees
// it with free().
UcTelegram* ucQuarnRecv();
void ucQuarnGet(int address, int index, int cno);
void ucQuarnSet(int address, int index, int cno, int dataLength, const void* data);
// data null: stores the int32 value (a 4-byte cell); else a copy of value bytes.
void ucQuarnStore(int address, int index, int value, const void* data);
// The first word of the cell; 0 when it is absent.
int ucQuarnRetrieveInt(int address, int index);

// Product code of the chosen row, 0 before initialisation or without a match.
int32_t ucQuarnProductCode();

// Test seams (devlink/simsettings.h): all simulator pauses go through one sleep
// function; ucQuarnReset stops the running generator and returns the simulator to
// its state at process start.

// The simulator's pause, through the sleep seam.
void simSleep(unsigned long ms);

// Largest stored cell: a GET answer of it still fits the 4096-byte receive buffer.
constexpr int SIM_MAX_CELL_BYTES = 4096 - 24;
