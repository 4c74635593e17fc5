#include "base/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/telegram.h"

namespace {

TraceParams _localParams;
std::atomic<TraceParams*> _prm{nullptr};

// Ranges larger than this are refused: every address of a range is kept.
constexpr long long MAX_LIST_RANGE = 1 << 20;
// Longer lines of the secondary list are ignored: the pattern matcher recurses
// per character and would run out of stack.
constexpr size_t MAX_LIST_LINE = 2048;

struct Traceable {
    int32_t address;
    int32_t index;
    std::string name;
    bool operator<(const Traceable& o) const {
        return address != o.address ? address < o.address : index < o.index;
    }
};

struct SecondaryParams {
    FILE* output = nullptr;
    IMutex lock;
    std::set<Traceable> list;
};
SecondaryParams _secondaryParams;

double nowSeconds() {
    return IThread::monotonicMs() * 0.001;
}

void writeLine(TraceParams* p, const char* word, const char* fmt, va_list ap) {
    char msg[4096];
    vsnprintf(msg, sizeof msg, fmt, ap);
    IMutexLocker lock(p->lock);
    fprintf(p->output, "%s%s: %s.\n", p->prefix, word, msg);
    if (p->flags & TRACE_FLUSH) fflush(p->output);
}

void writeErrorLine(TraceParams* p, const char* word, const char* msg) {
    IMutexLocker lock(p->lock);
    if (p->flags & TRACE_NO_ERRORS) return;
    fprintf(p->output, "%s%s: %s.\n", p->prefix, word, msg);
    if (p->flags & TRACE_FLUSH) fflush(p->output);
    if (p->output != stderr) {
        fprintf(stdout, "%s%s: %s.\n", p->prefix, word, msg);
        fflush(stdout);
    }
}

void vError(const char* word, const char* fmt, va_list ap) {
    TraceParams* p = _prm.load();
    if (!p) return;
    char msg[4096];
    vsnprintf(msg, sizeof msg, fmt, ap);
    writeErrorLine(p, word, msg);
}

void infoLine(TraceParams* p, const char* msg) {
    double t = nowSeconds() - p->startTime;  // before the lock
    IMutexLocker lock(p->lock);
    fprintf(p->output, "%s[%.3f]: %s.\n", p->prefix, t, msg);
    if (p->flags & TRACE_FLUSH) fflush(p->output);
}

const char* dumpDirection(int opCode) {
    static thread_local char buf[24];
    switch (opCode) {
        case UC_SET:
        case UC_GET:
        case UC_CHRQ:
            return "SEND";
        case UC_ACK:
        case UC_TELL:
            return "RECV";
        default:
            snprintf(buf, sizeof buf, "!!!%x!!!", static_cast<unsigned>(opCode));
            return buf;
    }
}

void readPairs(FILE* f, TraceParams* p) {
    int first, last;
    while (fscanf(f, " %i %i ", &first, &last) == 2) {
        if (static_cast<long long>(last) - first >= MAX_LIST_RANGE) {
            traceError(false, "Trace list range %d..%d too large, ignored", first, last);
            continue;
        }
        for (long long a = first; a <= last; ++a) p->traceList.insert(static_cast<int32_t>(a));
    }
}

std::string trimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool parseInt32(const std::string& s, int base, int32_t* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

void traceInit(const char* path, const char* prefix, int flags) {
    TraceParams* p = &_localParams;
    _prm.store(p);
    {
        IMutexLocker lock(p->lock);
        // A second set-up must not leave the earlier file open.
        if (p->output && p->output != stderr) fclose(p->output);
        p->output = stderr;
        p->prefix[0] = '\0';
        p->flags = 0;
        p->blacklist = true;
        p->secretAddrs.insert(UcAddr::NOOP);
        p->secretAddrs.insert(388);
        p->startTime = nowSeconds();
        if (prefix && *prefix) {
            snprintf(p->prefix, sizeof p->prefix, "%.30s ", prefix);
        }
    }
    traceSetFile(path);
    p->flags = flags;
    traceInitLists();
}

TraceParams* traceGetParamset() {
    return &_localParams;
}

void traceInit(TraceParams* params) {
    _prm.store(params);
}

void traceSetFile(const char* path) {
    TraceParams* p = _prm.load();
    if (!p) return;
    FILE* f = stderr;
    if (path && *path) {
        f = fopen(path, "w");
        if (!f) {
            traceError(false, "Failed to open Logfile %s", path);
            return;
        }
    }
    IMutexLocker lock(p->lock);
    if (p->output && p->output != stderr && p->output != f) fclose(p->output);
    p->output = f;
}

void traceSetFlags(int flags) {
    TraceParams* p = _prm.load();
    if (p) p->flags = flags;
}

int traceGetFlags() {
    TraceParams* p = _prm.load();
    return p ? p->flags.load() : 0;
}

void traceInitLists() {
    TraceParams* p = _prm.load();
    if (!p) return;
    IMutexLocker lock(p->lock);
    p->traceList.clear();
    p->blacklist = true;
    FILE* f = fopen("tracewhitelist.txt", "r");
    if (f) {
        p->blacklist = false;
    } else {
        f = fopen("traceblacklist.txt", "r");
    }
    if (f) {
        readPairs(f, p);
        fclose(f);
    }
}

void traceInitTraceList(bool whitelist) {
    TraceParams* p = _prm.load();
    if (!p) return;
    IMutexLocker lock(p->lock);
    p->traceList.clear();
    p->blacklist = !whitelist;
}

void traceAddTraceList(int first, int last) {
    TraceParams* p = _prm.load();
    if (!p || first > last) return;
    if (static_cast<long long>(last) - first >= MAX_LIST_RANGE) {
        traceError(false, "Trace list range %d..%d too large, ignored", first, last);
        return;
    }
    IMutexLocker lock(p->lock);
    for (long long a = first; a <= last; ++a) p->traceList.insert(static_cast<int32_t>(a));
}

void traceAddSecretAddr(int address) {
    TraceParams* p = _prm.load();
    if (!p) return;
    IMutexLocker lock(p->lock);
    p->secretAddrs.insert(address);
}

bool traceIsSecretAddr(int address) {
    TraceParams* p = _prm.load();
    if (!p) return false;
    IMutexLocker lock(p->lock);
    return p->secretAddrs.count(address) != 0;
}

bool traceError(bool ok, const char* format, ...) {
    if (ok) return false;
    va_list ap;
    va_start(ap, format);
    vError("ERROR", format, ap);
    va_end(ap);
    return true;
}

bool traceFatal(bool ok, const char* format, ...) {
    if (ok) return false;
    va_list ap;
    va_start(ap, format);
    vError("FATAL", format, ap);
    va_end(ap);
    return true;
}

bool traceTelError(bool ok, const char* text, const UcTelegram* t) {
    if (ok) return false;
    TraceParams* p = _prm.load();
    if (!p) return true;
    char msg[512];
    int n = snprintf(msg, sizeof msg, "%s: %s Len=%d Addr=%02x Ind=%d CNo=%d-%d", text,
                     traceOpCodeName(t->OpCode), t->Len, t->Addr, t->Index, t->CNo >> 16,
                     t->CNo & 0xFFFF);
    if (t->OpCode == UC_ACK && t->Len >= 20 && n > 0 && n < static_cast<int>(sizeof msg)) {
        snprintf(msg + n, sizeof msg - n, " Rc=%d", t->Data[0]);
    }
    writeErrorLine(p, "ERROR", msg);
    return true;
}

bool traceOsError(bool ok, const char* text, bool socketError) {
    if (ok) return false;
    int err = errno;
    if (socketError) return traceError(false, "%s - WSA_Error #%d", text, err);
    return traceError(false, "%s - %s", text, strerror(err));
}

void traceAssert(bool ok, const char* file, int line) {
    if (ok) return;
    traceFatal(false, "Assertion failed: %s#%d", file, line);
    // Other threads may still trace: end without running static destructors
    // under their feet, but with every stream written out.
    fflush(nullptr);
    _exit(1);
}

void traceTrace(const char* format, ...) {
    TraceParams* p = _prm.load();
    if (!p || !(p->flags & TRACE_INFO)) return;
    char msg[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    infoLine(p, msg);
}

void traceQuestion(const char* format, ...) {
    TraceParams* p = _prm.load();
    if (!p || !(p->flags & TRACE_INFO)) return;
    va_list ap;
    va_start(ap, format);
    writeLine(p, "QUEST!", format, ap);
    va_end(ap);
}

int traceReply(const char* format, ...) {
    TraceParams* p = _prm.load();
    for (;;) {
        if (p && (p->flags & TRACE_INFO)) {
            va_list ap;
            va_start(ap, format);
            writeLine(p, "QUEST?", format, ap);
            va_end(ap);
            fflush(p->output);
        }
        char line[256];
        if (!fgets(line, sizeof line, stdin)) {
            // End of input: nobody can answer; take the first choice.
            traceError(false, "No answer on standard input, taking 1");
            return 1;
        }
        char* end = nullptr;
        errno = 0;
        long v = strtol(line, &end, 10);
        if (end != line && errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
            traceTrace("Answer = %d", static_cast<int>(v));
            return static_cast<int>(v);
        }
        // Not a number: the line is consumed and the question asked again.
    }
}

const char* tracePrintReason(int code) {
    switch (code) {
        case 0:
            return "ok";
        case 1:
            return "invalid address";
        case 2:
            return "out of range";
        case 99:
            return "unknown error";
        default: {
            static thread_local char buf[16];
            snprintf(buf, sizeof buf, "%d", code);
            return buf;
        }
    }
}

const char* traceOpCodeName(int opCode) {
    static const char* names[] = {"SET ", "GET ", "DO  ", "ACK ", "TELL", "STAT", "CHRQ"};
    if (opCode >= 0 && opCode <= 6) return names[opCode];
    static thread_local char buf[24];
    snprintf(buf, sizeof buf, "!!!%x!!!", static_cast<unsigned>(opCode));
    return buf;
}

void traceTelegram(const char* label, const UcTelegram* t, int cls) {
    TraceParams* p = _prm.load();
    if (!p) return;
    int flags = p->flags;
    if (!(cls & flags & TRACE_CLASS_ALL) || !(flags & TRACE_INFO)) return;
    if (cls != TRACE_CLASS_ALL) {
        if (ucIsDataChannel(t->Addr)) {
            if (!(flags & TRACE_DATA)) return;
        } else if (t->OpCode == UC_TELL && !(flags & TRACE_TELL)) {
            return;
        }
    }
    {
        IMutexLocker lock(p->lock);
        if (p->secretAddrs.count(t->Addr)) return;
        bool listed = p->traceList.count(t->Addr) != 0;
        if (listed == p->blacklist) return;
    }
    int n = t->Len > UC_MIN_LEN ? (t->Len - UC_MIN_LEN) / 4 : 0;
    int shown = (n <= 4 || (flags & TRACE_ALL_WORDS)) ? (n < 128 ? n : 128) : 4;
    if (shown > UC_MAX_DATA_WORDS) shown = UC_MAX_DATA_WORDS;
    char words[1280];
    int pos = 0;
    words[0] = '\0';
    for (int i = 0; i < shown && pos < static_cast<int>(sizeof words) - 10; ++i) {
        pos += snprintf(words + pos, sizeof words - pos, " %x", static_cast<unsigned>(t->Data[i]));
    }
    char msg[1536];
    snprintf(msg, sizeof msg, "%s: %s Len=%d Addr=%02x Ind=%d CNo=%d-%d%s", label,
             traceOpCodeName(t->OpCode), t->Len, t->Addr, t->Index, t->CNo >> 16, t->CNo & 0xFFFF,
             words);
    infoLine(p, msg);
}

void traceInitSecondaryList() {
    std::ifstream in("logwhitelist.txt");
    if (!in) return;
    static const std::regex line_re("0x([0-9a-fA-F]+)(?:\\[(\\d+)(?::(\\d+))?\\])?(?:;(.+))?");
    static const std::regex token_re("([^:=]+)(?:=([^:]*))?");
    IMutexLocker lock(_secondaryParams.lock);
    auto& list = _secondaryParams.list;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.size() > MAX_LIST_LINE) continue;
        std::smatch m;
        if (!std::regex_match(line, m, line_re)) continue;
        errno = 0;
        unsigned long long addr = strtoull(m[1].str().c_str(), nullptr, 16);
        if (errno != 0 || addr > 0xFFFFFFFFull) continue;
        int32_t address = static_cast<int32_t>(static_cast<uint32_t>(addr));
        // The whole line is checked before anything of it is taken, so that a
        // line with a number that does not fit is ignored as a whole.
        int32_t first = -1, last = -1;
        if (m[2].matched) {
            if (!parseInt32(m[2].str(), 10, &first)) continue;
            last = first;
            if (m[3].matched && !parseInt32(m[3].str(), 10, &last)) continue;
            if (static_cast<long long>(last) - first >= MAX_LIST_RANGE) continue;
        }
        std::vector<Traceable> named;
        bool good = true;
        if (m[4].matched) {
            std::string names = m[4].str();
            int32_t counter = 0;
            for (auto it = std::sregex_iterator(names.begin(), names.end(), token_re);
                 it != std::sregex_iterator(); ++it) {
                std::string name = trimBlanks((*it)[1].str());
                if ((*it)[2].matched) {
                    std::string v = trimBlanks((*it)[2].str());
                    if (!v.empty() && !parseInt32(v, 10, &counter)) {
                        good = false;
                        break;
                    }
                }
                named.push_back(Traceable{address, counter, name});
                if (counter == INT32_MAX) break;
                ++counter;
            }
        }
        if (!good) continue;
        // Plain entries leave an existing entry of the same address and index
        // alone; named ones replace it.
        for (long long k = first; k <= last; ++k)
            list.insert(Traceable{address, static_cast<int32_t>(k), ""});
        for (const Traceable& e : named) {
            list.erase(e);
            list.insert(e);
        }
    }
}

void traceInitSecondary(const char* path) {
    traceInitSecondaryList();
    IMutexLocker lock(_secondaryParams.lock);
    if (_secondaryParams.list.empty()) return;
    FILE* f = stderr;
    if (path && *path) {
        f = fopen(path, "w");
        if (!f) {
            traceError(false, "Failed to open Logfile %s", path);
            return;
        }
    }
    if (_secondaryParams.output && _secondaryParams.output != stderr &&
        _secondaryParams.output != f)
        fclose(_secondaryParams.output);
    _secondaryParams.output = f;
    fputs("Name:Address:Index:Type:Data.\n", f);
    fflush(f);
}

bool traceSecondaryRow(const char* name, const UcTelegram* t, std::string* out) {
    IMutexLocker lock(_secondaryParams.lock);
    const auto& list = _secondaryParams.list;
    auto exact = list.find(Traceable{t->Addr, t->Index, ""});
    if (exact == list.end() && list.find(Traceable{t->Addr, -1, ""}) == list.end()) return false;
    if (traceIsSecretAddr(t->Addr)) return false;
    const char* rowName =
        (exact != list.end() && !exact->name.empty()) ? exact->name.c_str() : (name ? name : "");
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    char head[512];
    snprintf(head, sizeof head, "[%04d-%02d-%02d %02d:%02d:%02d]%s:0x%04X:%02i:%s",
             lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
             rowName, static_cast<unsigned>(t->Addr), t->Index, dumpDirection(t->OpCode));
    *out = head;
    if (t->Len > UC_MIN_LEN) {
        int n = (t->Len - UC_MIN_LEN) / 4;
        if (n > UC_MAX_DATA_WORDS) n = UC_MAX_DATA_WORDS;
        int first = -1;
        if (t->OpCode == UC_SET || t->OpCode == UC_TELL) first = 0;
        if (t->OpCode == UC_ACK) first = 1;
        if (first >= 0) {
            char w[16];
            for (int i = first; i < n; ++i) {
                snprintf(w, sizeof w, ":%08X", static_cast<unsigned>(t->Data[i]));
                *out += w;
            }
        }
    }
    *out += ".\n";
    return true;
}

void traceSecondary(const char* name, const UcTelegram* t) {
    IMutexLocker lock(_secondaryParams.lock);
    if (!_secondaryParams.output) return;
    std::string row;
    if (!traceSecondaryRow(name, t, &row)) return;
    fputs(row.c_str(), _secondaryParams.output);
    fflush(_secondaryParams.output);
}
