#pragma once
// The option flags of the flashing program: fifteen one-byte flags, all false
// at first, set from single-letter command-line options and the options
// dialog, addressed by name or by index 0 to 14. A plain record; copies are
// independent.

#include <cstdint>

struct FlashOptions {
    uint8_t detailedVersion = 0;        // 0  v
    uint8_t detailView = 0;             // 1  copied from 0 after the options dialog
    uint8_t findSimulated = 0;          // 2  s
    uint8_t ignoreProductCode = 0;      // 3  i
    uint8_t deselectUpToDate = 0;       // 4  d
    uint8_t flashAndClose = 0;          // 5  a
    uint8_t alternativeGui = 0;         // 6  g
    uint8_t traceFile = 0;              // 7  t
    uint8_t dspLogging = 0;             // 8  l
    uint8_t flashFx3 = 0;               // 9  u
    uint8_t eraseComplete = 0;          // 10 e
    uint8_t allowChipErase = 0;         // 11 c
    uint8_t noProtocolRecognition = 0;  // 12 o
    uint8_t ignoreLocks = 0;            // 13 f
    uint8_t showOptions = 0;            // 14 h

    static constexpr int Count = 15;

    // REQUIRES: 0 <= index < Count.
    uint8_t& flag(int index) { return this->*members()[index]; }
    uint8_t flag(int index) const { return this->*members()[index]; }

private:
    static uint8_t FlashOptions::*const* members();
};

// One row of the option table: the letter, the flag it sets and its text.
struct FlashOptionRow {
    int32_t letter;  // a blank closes the table
    int32_t index;
    const char* text;
};

// In the order of the options dialog, closed by a row with a blank letter.
extern const FlashOptionRow flashOptionTable[];
