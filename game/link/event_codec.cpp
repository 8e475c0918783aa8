#include "game/link/event_codec.h"

#include <charconv>
#include <cmath>

#include "game/link/event_codes.h"

namespace eb::game {

namespace {

using mp::Value;
using Type = Value::Type;

bool saneNumber(float f) { return std::isfinite(f) && std::fabs(f) <= ev::kMaxMagnitude; }
bool saneVector(Vec3 v) { return saneNumber(v.x) && saneNumber(v.y) && saneNumber(v.z); }

DecodedPayload refuse(std::string why) { return DecodedPayload{std::nullopt, std::move(why)}; }
DecodedPayload accept(EventPayload p) { return DecodedPayload{std::move(p), {}}; }

std::string expected(const char* what, const Value& got) {
    return std::string("expected ") + what + ", got " + mp::typeName(got.type());
}

DecodedPayload decodeVectors(const Value& value, int count) {
    if (!value.is(Type::Array)) return refuse(expected("an array of vectors", value));
    const auto& items = value.asArray();
    if (int(items.size()) != count)
        return refuse("expected " + std::to_string(count) + " vectors, got " + std::to_string(items.size()));
    std::vector<Vec3> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is(Type::Vec3)) return refuse("element " + std::to_string(i) + ": " + expected("a vector", items[i]));
        Vec3 v = items[i].asVec3();
        if (!saneVector(v)) return refuse("element " + std::to_string(i) + " is not a finite vector of sane size");
        out.push_back(v);
    }
    return accept(std::move(out));
}

DecodedPayload decodeShape(const ev::EventSpec& spec, const Value& value) {
    switch (spec.kind) {
        case ev::PayloadKind::None:
            if (!value.isNull()) return refuse(expected("no payload", value));
            return accept(std::monostate{});
        case ev::PayloadKind::Int: {
            if (!value.isInteger()) return refuse(expected("an integer", value));
            const std::int64_t n = value.asInt64();
            if (n < INT32_MIN || n > INT32_MAX) return refuse("integer out of the 32-bit range");
            return accept(std::int32_t(n));
        }
        case ev::PayloadKind::Bool:
            if (!value.is(Type::Bool)) return refuse(expected("a boolean", value));
            return accept(value.asBool());
        case ev::PayloadKind::Text:
            if (!value.is(Type::String)) return refuse(expected("a text", value));
            if (int(value.asString().size()) > spec.count) return refuse("text longer than " + std::to_string(spec.count));
            return accept(value.asString());
        case ev::PayloadKind::Vector: {
            if (!value.is(Type::Vec3)) return refuse(expected("a vector", value));
            Vec3 v = value.asVec3();
            if (!saneVector(v)) return refuse("not a finite vector of sane size");
            return accept(v);
        }
        case ev::PayloadKind::Rotation: {
            if (!value.is(Type::Quat)) return refuse(expected("a rotation", value));
            Quat q = value.asQuat();
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
                return refuse("not a finite rotation");
            const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            // A rotation is a unit quaternion; rounding on the way may move it a
            // little, anything far from unit length is not a rotation.
            if (!(norm > 0.9f && norm < 1.1f)) return refuse("not a unit rotation");
            return accept(Quat{q.x / norm, q.y / norm, q.z / norm, q.w / norm});
        }
        case ev::PayloadKind::VectorArray:
            return decodeVectors(value, spec.count);
        case ev::PayloadKind::RackOrNone:
            if (value.isNull()) return accept(std::vector<Vec3>{});
            return decodeVectors(value, spec.count);
    }
    return refuse("unknown payload kind");
}

bool parseInt(std::string_view s, std::int32_t& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

Value encodePayload(const EventPayload& payload) {
    struct Visitor {
        Value operator()(std::monostate) const { return Value(); }
        Value operator()(std::int32_t n) const { return Value(n); }
        Value operator()(bool b) const { return Value(b); }
        Value operator()(const std::string& s) const { return Value(s); }
        Value operator()(Vec3 v) const { return Value(v); }
        Value operator()(Quat q) const { return Value(q); }
        Value operator()(const std::vector<Vec3>& vs) const { return Value::vectors(vs); }
    };
    return std::visit(Visitor{}, payload);
}

DecodedPayload decodePayload(std::uint8_t code, const Value& value) {
    const ev::EventSpec* spec = ev::findEvent(code);
    if (!spec) return refuse("unknown event code");
    DecodedPayload d = decodeShape(*spec, value);
    if (!d) return d;
    if (code == ev::PocketCalled) {
        const std::int32_t i = std::get<std::int32_t>(*d.payload);
        if (i < 0 || i > 5) return refuse("pocket index " + std::to_string(i) + " is not 0..5");
    } else if (code == ev::Ready) {
        if (!parseReady(std::get<std::string>(*d.payload))) return refuse("not \"index-time\" in decimal");
    }
    return d;
}

std::string formatReady(std::int32_t cueIndex, std::int32_t cueTime) {
    return std::to_string(cueIndex) + "-" + std::to_string(cueTime);
}

std::optional<ReadyInfo> parseReady(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    ReadyInfo r;
    if (!parseInt(text.substr(0, dash), r.cueIndex) || !parseInt(text.substr(dash + 1), r.cueTime)) return std::nullopt;
    // A cue index selects a picture and the time bonus lengthens a clock: neither is negative.
    if (r.cueIndex < 0 || r.cueTime < 0 || r.cueTime > 3600) return std::nullopt;
    return r;
}

}  // namespace eb::game
