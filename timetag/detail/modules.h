#pragma once
// The hooks through which the frame makes, frees and selects each analysis
// module's record of a device, and the intake callbacks it registers. Every
// function takes the device's module slots; the Address functions take null when
// no device is current. All run on the caller's thread while no receive thread
// touches the records (connect, disconnect, or a change of the current device).

// Start-stop histograms, slot 1.
void startStopInit(void** slots);
void startStopDeInit(void** slots);
void startStopAddress(void** slots);

// HBT correlation, slot 2.
void hbtInit(void** slots);
void hbtDeInit(void** slots);
void hbtAddress(void** slots);

// Lifetime histograms, slot 3.
void lifetmInit(void** slots);
void lifetmDeInit(void** slots);
void lifetmAddress(void** slots);

// Heralded g2, slot 5.
void hg2Init(void** slots);
void hg2DeInit(void** slots);
void hg2Address(void** slots);

// Demo time-stamp generator, slot 4.
void tsgenInit(void** slots);
void tsgenDeInit(void** slots);

// Intake callbacks (event 3841; 3842 and 3843; 271 and 272).
void timestampCallback(void** slots, int address, int count, int index, const int* data);
void coincCounterCallback(void** slots, int address, int count, int index, const int* data);
void dataLostCallback(void** slots, int address, int count, int index, const int* data);
