#include "protocol/value_codec.h"

#include <cstring>

#include "protocol/msgpack_io.h"

namespace eb::mp {

namespace detail {

namespace {
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// Appends bytes as they are (pack_str_body writes its bytes without a header).
void appendRaw(Packer& pk, const char* p, uint32_t n) { pk.pack_str_body(p, n); }
float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

void packValue(Packer& pk, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: pk.pack_nil(); break;
        case Value::Type::Bool: v.asBool() ? pk.pack_true() : pk.pack_false(); break;
        case Value::Type::Int32: pk.pack(v.asInt()); break;
        case Value::Type::Int64: {
            char b[8];
            uint64_t u = static_cast<uint64_t>(v.asInt64());
            putBE32(b, static_cast<uint32_t>(u >> 32));
            putBE32(b + 4, static_cast<uint32_t>(u));
            pk.pack_ext(8, kExtInt64);
            pk.pack_ext_body(b, 8);
            break;
        }
        // Written by hand: msgpack-cxx packs integral floats as integers,
        // which would lose the type (2.0f must stay a float).
        case Value::Type::Float: {
            char b[5] = {'\xca'};
            putBE32(b + 1, floatBits(v.asFloat()));
            appendRaw(pk, b, 5);
            break;
        }
        case Value::Type::Double: {
            double d = v.asDouble();
            uint64_t u;
            std::memcpy(&u, &d, 8);
            char b[9] = {'\xcb'};
            putBE32(b + 1, static_cast<uint32_t>(u >> 32));
            putBE32(b + 5, static_cast<uint32_t>(u));
            appendRaw(pk, b, 9);
            break;
        }
        case Value::Type::String: {
            auto& s = v.asString();
            pk.pack_str(static_cast<uint32_t>(s.size()));
            pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
            break;
        }
        case Value::Type::Bytes: {
            auto& b = v.asBytes();
            pk.pack_bin(static_cast<uint32_t>(b.size()));
            pk.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()));
            break;
        }
        case Value::Type::Vec3: {
            auto p = v.asVec3();
            char b[12];
            putBE32(b, floatBits(p.x));
            putBE32(b + 4, floatBits(p.y));
            putBE32(b + 8, floatBits(p.z));
            pk.pack_ext(12, kExtVec3);
            pk.pack_ext_body(b, 12);
            break;
        }
        case Value::Type::Quat: {
            auto q = v.asQuat();
            char b[16];
            putBE32(b, floatBits(q.x));
            putBE32(b + 4, floatBits(q.y));
            putBE32(b + 8, floatBits(q.z));
            putBE32(b + 12, floatBits(q.w));
            pk.pack_ext(16, kExtQuat);
            pk.pack_ext_body(b, 16);
            break;
        }
        case Value::Type::Array: {
            auto& a = v.asArray();
            pk.pack_array(static_cast<uint32_t>(a.size()));
            for (auto& e : a) packValue(pk, e);
            break;
        }
        case Value::Type::Map: {
            auto& m = v.asMap();
            pk.pack_map(static_cast<uint32_t>(m.size()));
            for (auto& [k, e] : m) {
                pk.pack_str(static_cast<uint32_t>(k.size()));
                pk.pack_str_body(k.data(), static_cast<uint32_t>(k.size()));
                packValue(pk, e);
            }
            break;
        }
    }
}

Value readValue(const msgpack::object& o, int depth) {
    if (depth > kMaxValueDepth) throw DecodeError("value nested too deep");
    switch (o.type) {
        case msgpack::type::NIL: return Value();
        case msgpack::type::BOOLEAN: return Value(o.via.boolean);
        case msgpack::type::POSITIVE_INTEGER:
            if (o.via.u64 <= static_cast<uint64_t>(INT32_MAX)) return Value(static_cast<int32_t>(o.via.u64));
            if (o.via.u64 <= static_cast<uint64_t>(INT64_MAX)) return Value::int64(static_cast<int64_t>(o.via.u64));
            throw DecodeError("integer out of range");
        case msgpack::type::NEGATIVE_INTEGER:
            if (o.via.i64 >= INT32_MIN) return Value(static_cast<int32_t>(o.via.i64));
            return Value::int64(o.via.i64);
        case msgpack::type::FLOAT32: return Value(static_cast<float>(o.via.f64));
        case msgpack::type::FLOAT64: return Value(o.via.f64);
        case msgpack::type::STR: return Value(std::string(o.via.str.ptr, o.via.str.size));
        case msgpack::type::BIN:
            return Value(Bytes(reinterpret_cast<const uint8_t*>(o.via.bin.ptr),
                               reinterpret_cast<const uint8_t*>(o.via.bin.ptr) + o.via.bin.size));
        case msgpack::type::EXT: {
            const char* d = o.via.ext.data();
            uint32_t n = o.via.ext.size;
            switch (o.via.ext.type()) {
                case kExtVec3:
                    if (n != 12) break;
                    return Value(Vec3{bitsFloat(getBE32(d)), bitsFloat(getBE32(d + 4)), bitsFloat(getBE32(d + 8))});
                case kExtQuat:
                    if (n != 16) break;
                    return Value(Quat{bitsFloat(getBE32(d)), bitsFloat(getBE32(d + 4)), bitsFloat(getBE32(d + 8)),
                                      bitsFloat(getBE32(d + 12))});
                case kExtInt64:
                    if (n != 8) break;
                    return Value::int64(
                        static_cast<int64_t>(static_cast<uint64_t>(getBE32(d)) << 32 | getBE32(d + 4)));
                default: throw DecodeError("unknown ext type " + std::to_string(o.via.ext.type()));
            }
            throw DecodeError("ext type " + std::to_string(o.via.ext.type()) + " of wrong size");
        }
        case msgpack::type::ARRAY: {
            Array a;
            a.reserve(o.via.array.size);
            for (uint32_t i = 0; i < o.via.array.size; ++i) a.push_back(readValue(o.via.array.ptr[i], depth + 1));
            return Value(std::move(a));
        }
        case msgpack::type::MAP: {
            Map m;
            for (uint32_t i = 0; i < o.via.map.size; ++i) {
                auto& kv = o.via.map.ptr[i];
                if (kv.key.type != msgpack::type::STR) throw DecodeError("map key is not a string");
                m[std::string(kv.key.via.str.ptr, kv.key.via.str.size)] = readValue(kv.val, depth + 1);
            }
            return Value(std::move(m));
        }
    }
    throw DecodeError("unknown msgpack type");
}

}  // namespace detail

void encodeValue(const Value& v, std::string& out) {
    detail::StringWriter w{out};
    detail::Packer pk(w);
    detail::packValue(pk, v);
}

std::string encodeValue(const Value& v) {
    std::string out;
    encodeValue(v, out);
    return out;
}

bool decodeValue(std::string_view bytes, Value& out, std::string* error) {
    try {
        size_t offset = 0;
        bool referenced = false;
        detail::ZoneReset reset;
        msgpack::object o = msgpack::unpack(detail::scratchZone(), bytes.data(), bytes.size(), offset, referenced,
                                            detail::referenceAll, nullptr, detail::inputLimits());
        if (offset != bytes.size()) throw detail::DecodeError("bytes after the value");
        out = detail::readValue(o, 0);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace eb::mp
