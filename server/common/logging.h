#pragma once
// Log set-up of the server: spdlog to stderr, one line per record
// ("2024-05-01T10:00:00.123 info [realtime] joined room=R1 actor=2"),
// level from "log.level" (trace, debug, info, warn, error).
#include <string>

namespace eb {
class Config;
void setupLogging(const Config& config);
}  // namespace eb
