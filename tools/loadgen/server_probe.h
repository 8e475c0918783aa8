#pragma once
// Reads the figures the load generator reports about the server from its
// GET /metrics: resident memory, CPU time and events delivered.
#include <string>

namespace eb::loadgen {

struct ServerFigures {
    bool ok = false;
    long long rssKb = 0;
    double cpuSeconds = 0;
    double eventsOut = 0;
};

ServerFigures probeServer(const std::string& host, unsigned short port);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string& host);

}  // namespace eb::loadgen
