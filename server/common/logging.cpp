#include "server/common/logging.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "server/common/config.h"

namespace eb {

void setupLogging(const Config& config) {
    auto logger = spdlog::stderr_logger_mt("eightball");
    spdlog::set_default_logger(logger);
    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
    spdlog::set_level(spdlog::level::from_str(config.get("log.level", "info")));
    spdlog::flush_on(spdlog::level::warn);
    spdlog::flush_every(std::chrono::seconds(1));
}

}  // namespace eb
