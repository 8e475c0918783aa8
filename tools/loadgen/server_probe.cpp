#include "tools/loadgen/server_probe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace eb::loadgen {

namespace {

double metricValue(const std::string& body, const std::string& name) {
    auto pos = body.find("\n" + name + " ");
    if (pos == std::string::npos) return -1;
    return std::atof(body.c_str() + pos + name.size() + 2);
}

}  // namespace

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

ServerFigures probeServer(const std::string& host, unsigned short port) {
    ServerFigures f;
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return f;
    int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool connected = fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) == 0;
    ::freeaddrinfo(res);
    if (!connected) {
        if (fd >= 0) ::close(fd);
        return f;
    }
    std::string req = "GET /metrics HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string resp;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (resp.rfind("HTTP/1.1 200", 0) != 0) return f;
    f.ok = true;
    f.rssKb = static_cast<long long>(metricValue(resp, "process_resident_memory_bytes") / 1024);
    f.cpuSeconds = metricValue(resp, "process_cpu_seconds_total");
    f.eventsOut = metricValue(resp, "eightball_events_out_total");
    return f;
}

}  // namespace eb::loadgen
