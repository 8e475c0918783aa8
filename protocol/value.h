#pragma once
// The typed value carried by realtime events and room properties: null, bool,
// 32- and 64-bit integers, float, double, string, byte array, vector,
// rotation, array of values and string-keyed map of values. Plain C++; the
// wire form (msgpack) is in value_codec.h.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/math.h"

namespace eb::mp {

class Value;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;
using Bytes = std::vector<uint8_t>;
using Properties = Map;  // room properties

class Value {
public:
    enum class Type { Null, Bool, Int32, Int64, Float, Double, String, Bytes, Vec3, Quat, Array, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
    Value(T n) {
        if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) v_ = static_cast<int32_t>(n);
        else v_ = static_cast<int64_t>(n);
    }
    Value(float f) : v_(f) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Vec3 v) : v_(v) {}
    Value(Quat q) : v_(q) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Map m) : v_(std::move(m)) {}
    static Value int64(int64_t n) { Value v; v.v_ = n; return v; }
    static Value vectors(const std::vector<Vec3>& vs);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool is(Type t) const { return type() == t; }
    bool isInteger() const { return type() == Type::Int32 || type() == Type::Int64; }

    // Readers: the value when it has the type (integers and floating values
    // convert among themselves), else the default.
    bool asBool(bool def = false) const;
    int32_t asInt(int32_t def = 0) const;
    int64_t asInt64(int64_t def = 0) const;
    float asFloat(float def = 0) const;
    double asDouble(double def = 0) const;
    const std::string& asString() const;  // empty when not a string
    const Bytes& asBytes() const;
    Vec3 asVec3(Vec3 def = {}) const;
    Quat asQuat(Quat def = {}) const;
    const Array& asArray() const;  // empty when not an array
    const Map& asMap() const;      // empty when not a map
    // The vectors of an array of vectors (other elements are skipped).
    std::vector<Vec3> asVectors() const;
    // Element of a map, or nullptr.
    const Value* find(const std::string& key) const;

    // Same type and same content.
    bool operator==(const Value& o) const { return v_ == o.v_; }
    // As ==, except that integers compare by number whatever their width
    // (used when matching room properties).
    bool matches(const Value& o) const;
    // Short human-readable form for logs and test output.
    std::string toString() const;

private:
    std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, Bytes, Vec3, Quat, Array, Map> v_;
};

const char* typeName(Value::Type t);

}  // namespace eb::mp
