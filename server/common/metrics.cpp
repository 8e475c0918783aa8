#include "server/common/metrics.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace eb {

namespace {
std::string baseName(const std::string& name) { return name.substr(0, name.find('{')); }
}  // namespace

Counter& Metrics::counter(const std::string& name, const std::string& help) {
    std::lock_guard lock(mutex_);
    auto& e = entries_[name];
    if (!e.counter) {
        e.counter = std::make_unique<Counter>();
        e.help = help;
        e.type = "counter";
    }
    return *e.counter;
}

Gauge& Metrics::gauge(const std::string& name, const std::string& help) {
    std::lock_guard lock(mutex_);
    auto& e = entries_[name];
    if (!e.gauge) {
        e.gauge = std::make_unique<Gauge>();
        e.help = help;
        e.type = "gauge";
    }
    return *e.gauge;
}

void Metrics::callbackGauge(const std::string& name, const std::string& help, std::function<double()> read,
                            const std::string& type) {
    std::lock_guard lock(mutex_);
    auto& e = entries_[name];
    e.help = help;
    e.type = type;
    e.read = std::move(read);
}

std::string Metrics::render() const {
    std::ostringstream out;
    std::set<std::string> described;
    std::lock_guard lock(mutex_);
    for (auto& [name, e] : entries_) {
        std::string base = baseName(name);
        if (described.insert(base).second) {
            out << "# HELP " << base << ' ' << e.help << '\n';
            out << "# TYPE " << base << ' ' << e.type << '\n';
        }
        out << name << ' ';
        if (e.counter) out << e.counter->value();
        else if (e.gauge) out << e.gauge->value();
        else if (e.read) out << e.read();
        else out << 0;
        out << '\n';
    }
    return out.str();
}

long long Metrics::residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

double Metrics::cpuSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto paren = stat.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(paren + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Fields after the command: state(3) ... utime(14) stime(15).
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace eb
