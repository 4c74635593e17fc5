#include "flash/tool/flashoptions.h"

uint8_t FlashOptions::*const* FlashOptions::members() {
    static uint8_t FlashOptions::*const table[Count] = {
        &FlashOptions::detailedVersion,
        &FlashOptions::detailView,
        &FlashOptions::findSimulated,
        &FlashOptions::ignoreProductCode,
        &FlashOptions::deselectUpToDate,
        &FlashOptions::flashAndClose,
        &FlashOptions::alternativeGui,
        &FlashOptions::traceFile,
        &FlashOptions::dspLogging,
        &FlashOptions::flashFx3,
        &FlashOptions::eraseComplete,
        &FlashOptions::allowChipErase,
        &FlashOptions::noProtocolRecognition,
        &FlashOptions::ignoreLocks,
        &FlashOptions::showOptions,
    };
    return table;
}

const FlashOptionRow flashOptionTable[] = {
    {'v', 0, "Display detailed version info"},
    {'d', 4, "Deselect files that are up to date"},
    {'a', 5, "Immediately start flashing and close when finished"},
    {'g', 6, "Use alternative GUI"},
    {'s', 2, "Find simulated device"},
    {'i', 3, "Ignore product code in firmware files"},
    {'t', 7, "Write trace file flashtool.log"},
    {'l', 8, "Enable DSP logging (product specific)"},
    {'u', 9, "Flash firmware in FX3 USB chip"},
    {'e', 10, "Erase complete flash when using the flasherbox"},
    {'c', 11, "Allow chip erase where possible"},
    {'o', 12, "Disable AS protocol recognition (product specific)"},
    {'f', 13, "Ignore lock flags (product specific)"},
    {'h', 14, "Display commandline help and options dialog"},
    {' ', 0, nullptr},
};
