#pragma once
// The spectrometer link: a small client of the spectrometer's remote-control
// server that sends one text line at a time and expects a one-line answer
// containing "OK". All socket work runs in horibaTick on the spectrometer thread;
// every other function only posts a job (one pending job at most, a newer one
// replaces it) and may be called from any thread. ProcCsHoriba ties the link to
// the parameters: the client's connect and disconnect commands, the controller's
// pixel triggers and the job results the spectrometer thread hands back.

#include <cstdint>

#include "server/engine/procgeneric.h"

// Job results, as horibaTick returns them and the spectrometer thread delivers
// them as a client SET of 4484.
namespace HoribaResult {
constexpr int Nothing = 0;
constexpr int Failed = 1;
constexpr int Connected = 2;
constexpr int Disconnected = 3;
constexpr int PointsAccepted = 4;
constexpr int PixelAccepted = 5;
}  // namespace HoribaResult

// Keeps host (up to 1024 characters) and port for the connect job and posts it.
void horibaConnect(const char* host, int port);
// Builds the logout line and posts it; the tick closes the socket afterwards.
void horibaDisconnect();
// Positions in units of 10 pm. count > 0: a list of the first count points;
// count < 0: a grid of nx by ny points from origin, end of first row and end of
// first column; count 0: nothing. The next pixel trigger counts from 0 again.
// REQUIRES: xs and ys hold at least count values (three for a grid).
void horibaSendPointList(const int* xs, const int* ys, int nx, int ny, int count);
// The first trigger after a point list is measurement 0; later ones count from it.
void horibaSendPixelTrigger(int pixel);
void horibaSetPixelTimeout(int ms);
bool horibaGetConnected();
// Runs at most one job, waiting up to 100 ms for one; returns its HoribaResult.
// REQUIRES: called on the spectrometer thread only.
int horibaTick();

// Test seams: the answer time-out of the logout, list and grid lines (2000 ms),
// and a reset to the state at process start (closes the socket, drops the job).
void horibaSetAnswerTimeout(int ms);
void horibaReset();

// SETs of 4482 (client command) and 4484 (job result) and the controller's TELL
// of 633 (pixel trigger). Runs under the processing mutex.
class ProcCsHoriba : public ProcCsSet {
public:
    explicit ProcCsHoriba(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

private:
    void command(const UcTelegram* telegram);
    void jobResult(int result);
    void abortPath();
};
