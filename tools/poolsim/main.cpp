// poolsim: reads one JSON object on standard input, simulates the shot on the
// game's table and writes one JSON object on standard output. A refused input
// gives one line on standard error naming the field, exit status 2, and
// nothing on standard output.
#include <iostream>
#include <iterator>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "tools/poolsim/poolsim.h"

int main() {
    // Standard output carries the result only: the engine's log goes to
    // standard error, errors only.
    auto logger = spdlog::stderr_color_mt("poolsim");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::err);

    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto parsed = eb::poolsim::parseInput(text);
    if (auto* error = std::get_if<eb::poolsim::InputError>(&parsed)) {
        std::cerr << "poolsim: " << error->line() << "\n";
        return 2;
    }
    eb::poolsim::Result result = eb::poolsim::simulate(std::get<eb::poolsim::Input>(parsed));
    std::cout << eb::poolsim::toJson(result).dump() << "\n";
    return 0;
}
