#pragma once
// The trace log: the one diagnostic output of every program and library that
// contains the base library. Lines go to one sink per module (stderr or a file);
// a module may bind itself to another module's sink so that a program and its
// libraries share one file, one lock and one set of flags. Any thread may call
// any function; each sink's recursive lock is held while a line is written.
//
// Error functions take the condition that should hold and return true exactly
// when it does not (also when no sink is bound or errors are silenced).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "base/ithread.h"

struct UcTelegram;

// Trace flags.
enum TraceFlag : int {
    TRACE_ALL_WORDS = 0x0001,  // telegram lines show every data word (at most 128)
    TRACE_FLUSH = 0x0002,      // flush after every line
    TRACE_INFO = 0x0004,       // information lines, questions, telegram lines
    TRACE_CS_RECV = 0x0008,
    TRACE_CS_SEND = 0x0010,
    TRACE_UC_RECV = 0x0020,
    TRACE_UC_SEND = 0x0040,
    TRACE_DATA = 0x0080,       // also data-channel telegrams
    TRACE_TELL = 0x0100,       // also TELLs outside the data channels
    TRACE_CLASS_ALL = 0x01FC,  // as a telegram class: every class
    TRACE_NO_ERRORS = 0x1000,  // silence ERROR and FATAL lines
};

// The state of one sink. Each module owns one; others may bind to it.
struct TraceParams {
    FILE* output = stderr;          // guarded by lock
    char prefix[32] = {0};          // guarded by lock
    std::atomic<int32_t> flags{0};  // read by every tracing thread
    IMutex lock;
    bool blacklist = true;          // guarded by lock
    double startTime = 0.0;         // seconds on the monotonic clock
    std::set<int32_t> traceList;    // guarded by lock
    std::set<int32_t> secretAddrs;  // guarded by lock
};

// Binding and set-up.
void traceInit(const char* path, const char* prefix, int flags);
TraceParams* traceGetParamset();
void traceInit(TraceParams* params);
void traceSetFile(const char* path);
void traceSetFlags(int flags);
int traceGetFlags();
void traceInitLists();
void traceInitTraceList(bool whitelist);
void traceAddTraceList(int first, int last);
void traceAddSecretAddr(int address);
bool traceIsSecretAddr(int address);

// Lines.
bool traceError(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool traceFatal(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool traceTelError(bool ok, const char* text, const UcTelegram* telegram);
bool traceOsError(bool ok, const char* text, bool socketError);
// Ends the program with exit code 1 when ok is false.
void traceAssert(bool ok, const char* file, int line);
void traceTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceQuestion(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Asks on the prompt line and reads a decimal answer from standard input; a line
// that is not a number is asked again. At the end of input it answers 1.
int traceReply(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* tracePrintReason(int code);
const char* traceOpCodeName(int opCode);
void traceTelegram(const char* label, const UcTelegram* telegram, int telegramClass);

// Secondary (parameter) log.
void traceInitSecondary(const char* path);
void traceInitSecondaryList();
void traceSecondary(const char* name, const UcTelegram* telegram);
// Formats one secondary row into out (for tests); false when not logged.
bool traceSecondaryRow(const char* name, const UcTelegram* telegram, std::string* out);

#define TRACE_ASSERT(cond) traceAssert((cond), __FILE__, __LINE__)
