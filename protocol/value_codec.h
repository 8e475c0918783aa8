#pragma once
// msgpack form of mp::Value. Integers of 32 bits and less, floats, doubles,
// strings, byte arrays (bin), arrays and string-keyed maps use msgpack's own
// types; three ext types keep the rest exact:
//   ext 1: vector, 3 float32 big-endian (x, y, z)
//   ext 2: rotation, 4 float32 big-endian (x, y, z, w)
//   ext 3: int64, 8 bytes big-endian two's complement
#include <string>
#include <string_view>

#include "protocol/value.h"

namespace eb::mp {

inline constexpr int8_t kExtVec3 = 1;
inline constexpr int8_t kExtQuat = 2;
inline constexpr int8_t kExtInt64 = 3;
inline constexpr int kMaxValueDepth = 32;

void encodeValue(const Value& v, std::string& out);  // appends
std::string encodeValue(const Value& v);
// Decodes exactly one value filling all of bytes. On failure returns false
// and, when error is given, says why (bad data, too deep, non-string map key).
bool decodeValue(std::string_view bytes, Value& out, std::string* error = nullptr);

}  // namespace eb::mp
