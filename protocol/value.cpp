#include "protocol/value.h"

#include <cstdio>

namespace eb::mp {

namespace {
const std::string kEmptyString;
const Bytes kEmptyBytes;
const Array kEmptyArray;
const Map kEmptyMap;
}  // namespace

Value Value::vectors(const std::vector<Vec3>& vs) {
    Array a;
    a.reserve(vs.size());
    for (auto& v : vs) a.emplace_back(v);
    return Value(std::move(a));
}

bool Value::asBool(bool def) const { return type() == Type::Bool ? std::get<bool>(v_) : def; }

int64_t Value::asInt64(int64_t def) const {
    switch (type()) {
        case Type::Int32: return std::get<int32_t>(v_);
        case Type::Int64: return std::get<int64_t>(v_);
        default: return def;
    }
}

int32_t Value::asInt(int32_t def) const {
    switch (type()) {
        case Type::Int32: return std::get<int32_t>(v_);
        case Type::Int64: {
            int64_t n = std::get<int64_t>(v_);
            return n >= INT32_MIN && n <= INT32_MAX ? static_cast<int32_t>(n) : def;
        }
        default: return def;
    }
}

double Value::asDouble(double def) const {
    switch (type()) {
        case Type::Float: return std::get<float>(v_);
        case Type::Double: return std::get<double>(v_);
        case Type::Int32: return std::get<int32_t>(v_);
        case Type::Int64: return static_cast<double>(std::get<int64_t>(v_));
        default: return def;
    }
}

float Value::asFloat(float def) const { return static_cast<float>(asDouble(def)); }

const std::string& Value::asString() const {
    return type() == Type::String ? std::get<std::string>(v_) : kEmptyString;
}
const Bytes& Value::asBytes() const { return type() == Type::Bytes ? std::get<Bytes>(v_) : kEmptyBytes; }
Vec3 Value::asVec3(Vec3 def) const { return type() == Type::Vec3 ? std::get<Vec3>(v_) : def; }
Quat Value::asQuat(Quat def) const { return type() == Type::Quat ? std::get<Quat>(v_) : def; }
const Array& Value::asArray() const { return type() == Type::Array ? std::get<Array>(v_) : kEmptyArray; }
const Map& Value::asMap() const { return type() == Type::Map ? std::get<Map>(v_) : kEmptyMap; }

std::vector<Vec3> Value::asVectors() const {
    std::vector<Vec3> out;
    for (auto& e : asArray())
        if (e.type() == Type::Vec3) out.push_back(e.asVec3());
    return out;
}

const Value* Value::find(const std::string& key) const {
    if (type() != Type::Map) return nullptr;
    auto& m = std::get<Map>(v_);
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

bool Value::matches(const Value& o) const {
    if (isInteger() && o.isInteger()) return asInt64() == o.asInt64();
    return *this == o;
}

const char* typeName(Value::Type t) {
    static const char* names[] = {"null", "bool", "int32", "int64", "float", "double",
                                  "string", "bytes", "vector", "rotation", "array", "map"};
    return names[static_cast<int>(t)];
}

std::string Value::toString() const {
    char buf[96];
    switch (type()) {
        case Type::Null: return "null";
        case Type::Bool: return asBool() ? "true" : "false";
        case Type::Int32:
        case Type::Int64: return std::to_string(asInt64());
        case Type::Float:
        case Type::Double: std::snprintf(buf, sizeof buf, "%g", asDouble()); return buf;
        case Type::String: return "\"" + asString() + "\"";
        case Type::Bytes: return "bytes[" + std::to_string(asBytes().size()) + "]";
        case Type::Vec3: {
            auto v = asVec3();
            std::snprintf(buf, sizeof buf, "(%g, %g, %g)", v.x, v.y, v.z);
            return buf;
        }
        case Type::Quat: {
            auto q = asQuat();
            std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", q.x, q.y, q.z, q.w);
            return buf;
        }
        case Type::Array: {
            std::string s = "[";
            for (auto& e : asArray()) s += (s.size() > 1 ? ", " : "") + e.toString();
            return s + "]";
        }
        case Type::Map: {
            std::string s = "{";
            for (auto& [k, e] : asMap()) s += (s.size() > 1 ? ", " : "") + k + ": " + e.toString();
            return s + "}";
        }
    }
    return "?";
}

}  // namespace eb::mp
