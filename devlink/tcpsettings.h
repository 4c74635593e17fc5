#pragma once
// Settings of the TCP transport that callers outside the library may change: where
// discovery goes, the port controllers listen on, the fixed addresses and the stream
// drain times. Tests point discovery and the data port at loopback. Call them before a
// device search, not while one runs.

// Where discovery datagrams go and which TCP port controllers listen on. Read once
// from the environment on first use:
//   QZC_DISCOVERY_TARGET="a.b.c.d:port"  every discovery method sends there instead of
//                                        its group, from the loopback interface only;
//   QZC_TCP_PORT=n                       controllers are reached on port n.
// The setters override the environment.
void tcpSetDiscoveryTarget(const char* address, unsigned short port);  // null: the groups
void tcpSetDataPort(unsigned short port);                              // 0: 2101

// Quiet time and limit of the stream drain (500 and 2000 ms); tests shorten them.
void tcpSetSyncTimes(int quietMs, int maxMs);
// Forgets the fixed addresses, so that a search starts from none.
void tcpClearFixedAddresses();
