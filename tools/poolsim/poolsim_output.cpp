// poolsim's output: one JSON object.
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tools/poolsim/poolsim.h"

namespace eb::poolsim {

using nlohmann::json;

namespace {
// Numbers as precise as they are: 7 significant digits for the game's floats
// (0.19, not 0.1899999976158142), 9 for times.
double digits(double v, int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", n, v);
    return std::strtod(buf, nullptr);
}
double f7(float v) { return digits(double(v), 7); }
double t9(double v) { return digits(v, 9); }
json xy(Vec2 v) { return json::array({f7(v.x), f7(v.y)}); }
json xyz(Vec3 v) { return json::array({f7(v.x), f7(v.y), f7(v.z)}); }
}  // namespace

json toJson(const Result& r) {
    json out;
    json pockets = json::array();
    for (const auto& p : r.units.pockets) pockets.push_back({{"id", p.id}, {"pos", xy(p.pos)}});
    out["units"] = {
        {"ball_radius", f7(r.units.ballRadius)},
        {"metres_per_unit", f7(r.units.metresPerUnit)},
        {"table", {{"x_min", f7(r.units.xMin)}, {"x_max", f7(r.units.xMax)}, {"y_min", f7(r.units.yMin)},
                   {"y_max", f7(r.units.yMax)}}},
        {"pockets", pockets},
    };
    out["step_seconds"] = t9(r.stepSeconds);
    out["steps"] = r.steps;
    out["sim_seconds"] = t9(r.simSeconds);
    out["wall_seconds"] = digits(r.wallSeconds, 6);
    out["steps_per_second"] = digits(r.stepsPerSecond, 6);
    out["rest"] = r.rest;

    json events = json::array();
    for (const auto& e : r.events) {
        switch (e.type) {
        case Event::Type::Ball: events.push_back({{"t", t9(e.t)}, {"type", "ball"}, {"a", e.a}, {"b", e.b}}); break;
        case Event::Type::Cushion: events.push_back({{"t", t9(e.t)}, {"type", "cushion"}, {"ball", e.a}}); break;
        case Event::Type::Pot: events.push_back({{"t", t9(e.t)}, {"type", "pot"}, {"ball", e.a}, {"pocket", e.b}}); break;
        }
    }
    out["events"] = events;

    json samples = json::array();
    for (const auto& s : r.samples) {
        json balls = json::array();
        for (const auto& b : s.balls)
            balls.push_back({{"ball", b.ball}, {"pos", xy(b.pos)}, {"vel", xy(b.vel)}, {"ang", xyz(b.ang)}});
        samples.push_back({{"t", t9(s.t)}, {"balls", balls}});
    }
    out["samples"] = samples;

    json finals = json::array();
    for (const auto& f : r.finals)
        finals.push_back({{"ball", f.ball}, {"pos", xy(f.pos)}, {"potted", f.potted},
                          {"pocket", f.potted ? json(f.pocket) : json(nullptr)}});
    out["final"] = finals;
    return out;
}

}  // namespace eb::poolsim
