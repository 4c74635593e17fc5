/*
 * Drives a HORIBA spectrometer over a TCP text protocol. The horibaSend functions, connect and
 * disconnect only build a job and put it into a single slot under _mutex; horibaTick takes it out
 * and does the blocking network work without the lock, then returns a HoribaResult code. Commands
 * are answered line by line, and a broken link is closed by a logout job posted from the tick
 * itself. ProcCsHoriba turns client commands and pixel triggers into jobs, and applies the result
 * codes that reach it by telegram to the parameters.
 */
#include "server/modules/spectrolink.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ithread.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"

namespace {

constexpr int JOB_CONNECT = 1;
constexpr int JOB_LOGOUT = 2;
constexpr int JOB_POINT_LIST = 3;
constexpr int JOB_POINT_GRID = 4;
constexpr int JOB_PIXEL = 5;

// Upper limit of an idle tick, so horibaTick returns to its caller regularly even when no job
// comes.
constexpr int TICK_WAIT_MS = 100;
constexpr int DEFAULT_ANSWER_TIMEOUT_MS = 2000;
constexpr int DEFAULT_PIXEL_TIMEOUT_MS = 10000;
constexpr size_t MAX_HOST = 1024;
constexpr int RECV_BUFFER = 1023;          // the longest answer line is one byte shorter
constexpr double UNITS_PER_UM = 100000.0;  // positions come in units of 10 pm

// Parameters of ProcCsHoriba.
constexpr int HOST_WORDS = 32;
constexpr int MSG_SYNC_LOST = 2304;  // "Can't synchronize with HORIBA spectrometer; path aborted"

// One pending job and what it needs; the job owns its lines.
struct JobData {
    std::string line;                 // the command line, empty for a connect
    std::vector<std::string> points;  // the point lines of a point list
    std::string host;                 // connect only
    int port = 0;
};

IMutex _mutex;
IWaitCondition _wc;                              // wakes the tick when a job is posted
int _job = 0;                                    // guarded by _mutex
std::unique_ptr<JobData> _jobData;               // guarded by _mutex
int _horibaCmd = 0;                              // guarded by _mutex
// Pixel number that counts as 0 for the spectrometer; -1 means that the next trigger sets it.
int _pixelOffs = -1;                             // guarded by _mutex
std::vector<std::pair<double, double>> _points;  // guarded by _mutex
std::string _host;                               // guarded by _mutex
uint16_t _port = 0;                              // guarded by _mutex

std::atomic<int> _horibaSock{-1};  // written by the tick only
std::atomic<int> _pixTimeout{DEFAULT_PIXEL_TIMEOUT_MS};
std::atomic<int> _answerTimeout{DEFAULT_ANSWER_TIMEOUT_MS};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    // vsnprintf reports the full length even when it had to cut. 511 characters still fit beside
    // the terminator; from 512 on, the text is formatted again into a buffer of the right size.
    // The argument list is used up by the first pass and has to be started anew.
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(&out[0], out.size(), fmt, ap);
    va_end(ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// REQUIRES: _mutex held.
std::string commandLine(const std::string& command) {
    // Puts a running number in front of the command. Four digits are the minimum width, so number
    // 10000 simply takes five. The command is appended, not formatted, so a percent sign in it
    // does no harm.
    return format("Marlo%04d ", _horibaCmd++) + command;
}

// REQUIRES: _mutex held.
void postLocked(int job, std::unique_ptr<JobData> data) {
    // There is one slot, no queue: a job that the tick hasn't taken yet is replaced by the new
    // one. Job code and data change under the same lock, so the tick gets a matching pair.
    _jobData = std::move(data);
    _job = job;
    _wc.wakeOne();
}

void postLogout() {
    IMutexLocker lock(_mutex);
    auto data = std::make_unique<JobData>();
    data->line = commandLine("Logout\n");
    postLocked(JOB_LOGOUT, std::move(data));
}

void closeSocket() {
    // The swap puts -1 in place before the descriptor is closed, so horibaGetConnected no longer
    // reports it and a second call finds nothing to close.
    int s = _horibaSock.exchange(-1);
    if (s >= 0) ::close(s);
}

// The text for a trace line: the answer less its line break, when it has one.
std::string traceText(const char* data, int len) {
    std::string s(data, static_cast<size_t>(len));
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// Drops whatever the spectrometer sent since the last answer. False on a socket
// failure, a closed connection or an overlong line.
bool discardPending(int sock) {
    char buf[RECV_BUFFER];
    int len = 0;
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        // A timeout of 0 only asks whether data is waiting; once nothing is, the socket is
        // drained.
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        // The trace functions return true when their condition does not hold, so the body of such
        // an if is the failure path.
        if (traceOsError(r >= 0, "Horiba client: select() failed", true)) return false;
        if (r == 0) return true;
        ssize_t n = ::recv(sock, buf + len, static_cast<size_t>(RECV_BUFFER - len), 0);
        if (n < 0 && errno == EINTR) continue;
        if (traceOsError(n >= 0, "Horiba client: recv() failed", true)) return false;
        // A peer that has closed stays readable for ever; it counts as a failure.
        if (traceError(n > 0, "Horiba client: recv() failed")) return false;
        len += static_cast<int>(n);
        const void* lf = nullptr;
        for (int i = len - 1; i >= 0; --i) {
            if (buf[i] == '\n') {
                lf = buf + i;
                break;
            }
        }
        if (lf) {
            // Only the text after the last line break is kept. With "OK\nab" (5 bytes, break at
            // index 2) keep is 5 - 2 - 1 = 2 and "ab" moves to the front.
            int keep = len - static_cast<int>(static_cast<const char*>(lf) - buf) - 1;
            std::memmove(buf, buf + len - keep, static_cast<size_t>(keep));
            len = keep;
        }
        // Leaves at least one free byte for the next recv. With a full buffer recv would be asked
        // for 0 bytes, return 0 and look like a closed connection.
        if (traceError(len <= RECV_BUFFER - 1, "Horiba client: receive buffer overflow")) {
            return false;
        }
    }
}

bool sendAll(int sock, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        // send may take only part of the line, so the loop carries on from done. MSG_NOSIGNAL
        // turns a write to a closed connection into an error return instead of a SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(sock, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Sends one line and judges its answer: true when the answer contains "OK".
// *sent is false when the line never left (no connection or a socket failure).
bool exchange(const std::string& line, int timeoutMs, bool* sent) {
    *sent = false;
    const int sock = _horibaSock.load();
    if (sock < 0) return false;
    // Must come before sending: a late answer to an earlier command that timed out would otherwise
    // be taken for the answer to this one.
    if (!discardPending(sock)) return false;
    traceTrace("Horiba client send: %s",
               traceText(line.data(), static_cast<int>(line.size())).c_str());
    if (traceOsError(sendAll(sock, line), "Horiba client: send() failed", true)) return false;
    *sent = true;

    char buf[RECV_BUFFER];
    int len = 0;
    bool overflow = false;
    bool failed = false;
    // One deadline covers the whole answer; fragments that trickle in don't extend it.
    const double deadline = IThread::monotonicMs() + timeoutMs;
    for (;;) {
        // A single byte does not end the wait, so a lone line break is not taken as an answer.
        if (len > 1 && std::memchr(buf, '\n', static_cast<size_t>(len))) break;
        // An overlong answer has already failed. Emptying the buffer lets the loop go on reading
        // the rest until the line ends or time runs out, and overflow keeps that rest from being
        // judged.
        if (len > RECV_BUFFER - 1) {
            traceError(false, "Horiba client: receive buffer overflow");
            overflow = true;
            len = 0;
        }
        double left = deadline - IThread::monotonicMs();
        pollfd p{sock, POLLIN, 0};
        // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning with a zero timeout. Past
        // the deadline, poll still picks up data that has already arrived.
        int r = ::poll(&p, 1, left > 0 ? static_cast<int>(std::ceil(left)) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (traceOsError(r >= 0, "Horiba client: select() failed", true)) {
            failed = true;
            break;
        }
        if (r == 0) {
            // Text without a line break is still judged when time runs out: a bare "OK" succeeds,
            // only later. Silence or an overlong answer fails.
            failed = len == 0 || overflow;
            break;
        }
        ssize_t n = ::recv(sock, buf + len, static_cast<size_t>(RECV_BUFFER - len), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && len > 0 && !overflow) break;  // closed after part of an answer
        if (traceOsError(n >= 0, "Horiba client: recv() failed", true) ||
            traceError(n > 0, "Horiba client: recv() failed")) {
            failed = true;
            break;
        }
        len += static_cast<int>(n);
    }
    if (failed || overflow) {
        traceError(false, "Horiba client: Response timeout");
        return false;
    }
    const std::string answer(buf, static_cast<size_t>(len));
    const std::string shown = traceText(buf, len);
    traceTrace("Horiba client recv: %s", shown.c_str());
    const bool good = answer.find("OK") != std::string::npos;
    traceError(good, "Horiba client: Bad response: '%s'", shown.c_str());
    return good;
}

int runConnect(const JobData& job) {
    // An open link is kept as it is, and the host and port of the new job are not looked at.
    // Changing the spectrometer therefore takes a disconnect first.
    if (_horibaSock.load() >= 0) return HoribaResult::Connected;
    // horibaConnect cuts a longer name to exactly MAX_HOST characters, which this test refuses, so
    // a shortened name is never looked up.
    if (traceError(!job.host.empty() && job.host.size() < MAX_HOST,
                   "Horiba client: Hostname not initialized")) {
        return HoribaResult::Failed;
    }
    if (traceError(job.port != 0, "Horiba client: Portnumber not initialized")) {
        return HoribaResult::Failed;
    }
    traceTrace("Horiba client: Connecting to %s:%d", job.host.c_str(), job.port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (traceError(::getaddrinfo(job.host.c_str(), nullptr, &hints, &found) == 0 && found,
                   "Horiba client: gethostbyname() failed")) {
        return HoribaResult::Failed;
    }
    sockaddr_in addr{};
    // The AF_INET hint makes the result a sockaddr_in, so the copy has the right size. It must be
    // made before the list is freed. Only the first address found is tried, and the port is filled
    // in afterwards because the lookup had no service name.
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);
    addr.sin_port = htons(static_cast<uint16_t>(job.port));
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (traceOsError(s >= 0, "Horiba client: socket() failed", true)) return HoribaResult::Failed;
    if (traceOsError(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0,
                     "Horiba client: connect() failed", true)) {
        ::close(s);
        return HoribaResult::Failed;
    }
    // Published only after connect succeeded, so other threads don't see a half-open link as
    // connected.
    _horibaSock = s;
    return HoribaResult::Connected;
}

int runLogout(const JobData& job) {
    bool sent = false;
    // The answer doesn't matter: the socket is closed whether or not the spectrometer agrees.
    // Without a connection nothing is sent and the result is still Disconnected.
    exchange(job.line, _answerTimeout.load(), &sent);
    if (_horibaSock.load() >= 0) {
        traceTrace("Horiba client: Disconnecting");
        closeSocket();
    }
    return HoribaResult::Disconnected;
}

// Jobs 3 to 5. A line that could not leave a connected socket means the link is
// broken: the logout that follows closes it.
int runLines(const JobData& job, int timeoutMs, int success) {
    bool sent = false;
    bool good = exchange(job.line, timeoutMs, &sent);
    // Each point line goes out only after the previous line was answered with OK, and the timeout
    // applies to each line. A list of 100 points at 2000 ms can thus hold the tick for up to 101 *
    // 2 = 202 seconds.
    for (size_t i = 0; good && i < job.points.size(); ++i) {
        good = exchange(job.points[i], timeoutMs, &sent);
    }
    // postLogout takes _mutex, so this must run without it, as horibaTick does. An answer that is
    // bad or late leaves sent true, and the link stays open.
    if (!sent && _horibaSock.load() >= 0) postLogout();
    return good ? success : HoribaResult::Failed;
}

}  // namespace

void horibaConnect(const char* host, int port) {
    IMutexLocker lock(_mutex);
    _host.assign(host ? host : "");
    if (_host.size() > MAX_HOST) _host.resize(MAX_HOST);
    _port = static_cast<uint16_t>(port);
    auto data = std::make_unique<JobData>();
    data->host = _host;
    data->port = _port;
    postLocked(JOB_CONNECT, std::move(data));
}

void horibaDisconnect() {
    postLogout();
}

// The sign of count selects the form. A positive count sends that many single points. A negative
// one sends a grid, for which xs and ys must hold three points: the origin, the end of the first
// row and the end of the first column. Zero sends nothing.
void horibaSendPointList(const int* xs, const int* ys, int nx, int ny, int count) {
    if (count == 0) return;
    IMutexLocker lock(_mutex);
    auto data = std::make_unique<JobData>();
    if (count > 0) {
        _points.clear();
        for (int i = 0; i < count; ++i) {
            _points.emplace_back(xs[i] / UNITS_PER_UM, ys[i] / UNITS_PER_UM);
        }
        data->line = commandLine(format("SetPointList %d %d um\n", count, 22 * count));
        for (const auto& p : _points)
            data->points.push_back(format("%.4f %.4f\n", p.first, p.second));
        _pixelOffs = -1;
        postLocked(JOB_POINT_LIST, std::move(data));
        return;
    }
    // Converted to double before subtracting, so that far apart int positions can't overflow.
    const double rowLength = std::hypot(double(xs[1]) - xs[0], double(ys[1]) - ys[0]);
    const double colLength = std::hypot(double(xs[2]) - xs[0], double(ys[2]) - ys[0]);
    // A single column or row has no step; dividing by zero would send "inf".
    const double xStep = nx > 1 ? rowLength / UNITS_PER_UM / (nx - 1) : 0.0;
    // n points have n - 1 gaps: a 10 um column with ny = 11 gives a step of 1.0000.
    const double yStep = ny > 1 ? colLength / UNITS_PER_UM / (ny - 1) : 0.0;
    // Direction of the row in radians; a row along positive x gives 0.
    const double angle = std::atan2(double(ys[1]) - ys[0], double(xs[1]) - xs[0]);
    data->line = commandLine(format("SetPointGrid %.4f %.4f %.4f %.4f %d %d %.4f BOOKWISE um\n",
                                    xs[0] / UNITS_PER_UM, ys[0] / UNITS_PER_UM, xStep, yStep, nx,
                                    ny, angle));
    _pixelOffs = -1;
    postLocked(JOB_POINT_GRID, std::move(data));
}

// Pixel numbers are sent relative to the first trigger after a new list or grid: if 40 comes first
// it goes out as 0, and 41 as 1.
void horibaSendPixelTrigger(int pixel) {
    IMutexLocker lock(_mutex);
    int relative = 0;
    if (_pixelOffs < 0) {
        _pixelOffs = pixel;
    } else {
        relative = pixel - _pixelOffs;
    }
    auto data = std::make_unique<JobData>();
    data->line = commandLine(format("StartRamanMeasurement %d\n", relative));
    postLocked(JOB_PIXEL, std::move(data));
}

// Read when a pixel job starts, so a change doesn't affect a job already running.
void horibaSetPixelTimeout(int ms) {
    _pixTimeout = ms;
}

bool horibaGetConnected() {
    return _horibaSock.load() >= 0;
}

void horibaSetAnswerTimeout(int ms) {
    _answerTimeout = ms;
}

// Drops a pending job without running it and restores the default timeouts. The running command
// number is not reset.
void horibaReset() {
    IMutexLocker lock(_mutex);
    closeSocket();
    _job = 0;
    _jobData.reset();
    _pixelOffs = -1;
    _points.clear();
    _host.clear();
    _port = 0;
    _pixTimeout = DEFAULT_PIXEL_TIMEOUT_MS;
    _answerTimeout = DEFAULT_ANSWER_TIMEOUT_MS;
}

int horibaTick() {
    int job = 0;
    std::unique_ptr<JobData> data;
    {
        IMutexLocker lock(_mutex);
        // The wait gives up _mutex while it sleeps, which lets others post. It is skipped when a
        // job is already there, since its wake-up may have come before this call.
        if (_job == 0) _wc.wait(&_mutex, TICK_WAIT_MS);
        job = _job;
        // Moving the job out lets the lock go before any network call; otherwise a poster could be
        // blocked for a whole answer timeout.
        data = std::move(_jobData);
        _job = 0;
    }
    // The wait ended without a job, by timeout or by a wake-up that brought none.
    if (!data) return HoribaResult::Nothing;
    switch (job) {
        case JOB_CONNECT:
            return runConnect(*data);
        case JOB_LOGOUT:
            return runLogout(*data);
        case JOB_POINT_LIST:
        case JOB_POINT_GRID:
            return runLines(*data, _answerTimeout.load(), HoribaResult::PointsAccepted);
        case JOB_PIXEL:
            return runLines(*data, _pixTimeout.load(), HoribaResult::PixelAccepted);
        default:
            return HoribaResult::Nothing;
    }
}

// ---------------------------------------------------------------------------
// ProcCsHoriba

void ProcCsHoriba::processCsTelegram(const UcTelegram* telegram, int client) {
    if (telegram->OpCode != UC_SET) return refuse(telegram, "unexpected opcode");
    if (telegram->Addr != Param::SpectroCommand && telegram->Addr != UcAddr::SPECTRO_RESULT) {
        return refuse(telegram, "not a spectrometer parameter");
    }
    finish();
    if (traceTelError(ucDataWords(telegram) >= 1, "No data in CS SET", telegram)) {
        postMessage(MSG_IGNORED_COMMAND, -1);
        return;
    }
    _client = client;
    if (telegram->Addr == Param::SpectroCommand) {
        command(telegram);
    } else {
        jobResult(telegram->Data[0]);
    }
}

void ProcCsHoriba::command(const UcTelegram* telegram) {
    const int value = telegram->Data[0];
    if (val(Param::SpectroFeature) == 0) {
        traceError(false, "Horiba client: Feature is not available");
    } else if (value == 1) {
        std::string host;
        const int words = std::min(valueCount(Param::SpectroHost), HOST_WORDS);
        bool end = false;
        for (int i = 0; i < words && !end; ++i) {
            // The host name is packed four characters to a word, highest byte first, and ends at
            // the first zero byte: 0x6C616200 gives "lab". With 32 words at most, it is limited to
            // 128 characters.
            const uint32_t w = static_cast<uint32_t>(val(Param::SpectroHost, i));
            for (int shift = 24; shift >= 0; shift -= 8) {
                const char c = static_cast<char>((w >> shift) & 0xFF);
                if (c == 0) {
                    end = true;
                    break;
                }
                host.push_back(c);
            }
        }
        // A port outside 16 bits would wrap to some other port; refuse it as unset.
        const int port = val(Param::SpectroPort);
        horibaConnect(host.c_str(), port > 0 && port <= 0xFFFF ? port : 0);
    } else if (value == 2) {
        horibaDisconnect();
    } else if (value == -999) {
        traceError(false, "Horiba client: Feature is not available");
    } else if (value != 0) {
        traceError(false, "Horiba client: Invalid command: %d", value);
    }
    // The command reads 0 again, whatever it was.
    store(Param::SpectroCommand, 0, 0, BothSides);
    ackToAll(Param::SpectroCommand, 0, telegram->CNo, 0);
}

void ProcCsHoriba::jobResult(int result) {
    // A failed job aborts the path only while spectrometer sync is switched on; a failed connect
    // outside a path leaves it alone.
    if (result == HoribaResult::Failed && val(Param::PathSpectro) != 0) abortPath();
    if (result == HoribaResult::PixelAccepted) {
        store(Param::SpectroPixelDone, 1, 0, BothSides);
        sendForced(Param::SpectroPixelDone, 0, BothSides);
    }
    // Taken from the socket and not from the result code, because a failed command may leave the
    // link open.
    storeAndSend(Param::SpectroConnected, horibaGetConnected() ? 1 : 0, 0, BothSides);
}

void ProcCsHoriba::abortPath() {
    // A product without the path parameter (Nelko) has no path to abort; its clients
    // still learn that the synchronisation failed.
    if (!traceError(hasValue(Param::PathSpectro),
                    "Spectrometer sync: no row for %d, no path aborted", Param::PathSpectro)) {
        storeAndSend(Param::PathSpectro, 0, 0, BothSides);
    }
    postMessage(MSG_SYNC_LOST, -1);
}

void ProcCsHoriba::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->OpCode != UC_TELL || telegram->Addr != Param::SpectroPixel) {
        return refuse(telegram, "not a pixel trigger");
    }
    finish();
    if (traceTelError(ucDataWords(telegram) >= 1, "No data in UC TELL", telegram)) {
        postMessage(MSG_INVALID_DEVICE, -1);
        return;
    }
    const int pixel = telegram->Data[0];
    // Negative pixels must not reach horibaSendPixelTrigger, where a negative offset means that
    // none is set.
    if (pixel < 0) return;
    if (horibaGetConnected()) {
        horibaSendPixelTrigger(pixel);
    } else {
        // A trigger without a connection can't be measured, so the path stops here instead of
        // going on without spectra.
        abortPath();
    }
}

Procedure* mpCsHoriba(int procNo, int seqIndex) {
    return makeAt0<ProcCsHoriba>(procNo, seqIndex);
}
