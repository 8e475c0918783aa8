#pragma once
// Internal to protocol/: msgpack writing into a std::string and checked
// reading of msgpack objects. Brings in msgpack-cxx; include only from
// protocol/*.cpp.
#include <msgpack.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace eb::mp::detail {

struct StringWriter {
    std::string& out;
    void write(const char* p, size_t n) { out.append(p, n); }
};
using Packer = msgpack::packer<StringWriter>;

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void putBE32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24); p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8); p[3] = static_cast<char>(v);
}
inline uint32_t getBE32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void packValue(Packer& pk, const class eb::mp::Value& v);
eb::mp::Value readValue(const msgpack::object& o, int depth);

// Limits for untrusted input: no element count past what a frame can hold.
inline msgpack::unpack_limit inputLimits() { return msgpack::unpack_limit(65536, 65536, 65536, 65536, 65536, 32); }
// A zone per thread, cleared after each use, so that decoding does not
// allocate a fresh 8 KiB chunk for every message.
inline msgpack::zone& scratchZone() {
    thread_local msgpack::zone zone;
    return zone;
}
struct ZoneReset {
    ~ZoneReset() { scratchZone().clear(); }
};

// Strings, bins and exts are referenced in place (not copied into the zone).
inline bool referenceAll(msgpack::type::object_type, std::size_t, void*) { return true; }

}  // namespace eb::mp::detail
