#pragma once
// Settings of the built-in simulator that callers outside the library may change,
// for tests: the one sleep function behind every pause of the simulated controller
// (null: the real one) and a reset to its state at process start. Call the reset
// only while no thread is inside the simulator.

void ucQuarnSetSleep(void (*sleepMs)(unsigned long ms));
void ucQuarnReset();
