// Bounds-checked little- and big-endian reads from a byte buffer. Every offset
// that comes from a file goes through these before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zorpa::jet {

using Bytes = std::span<const uint8_t>;

inline bool InRange(Bytes b, size_t offset, size_t length) {
  return offset <= b.size() && length <= b.size() - offset;
}

// These assume InRange(b, off, width) was checked by the caller.
inline uint8_t U8(Bytes b, size_t off) { return b[off]; }
inline uint16_t U16(Bytes b, size_t off) { return uint16_t(b[off] | (b[off + 1] << 8)); }
inline uint32_t U24(Bytes b, size_t off) { return uint32_t(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16)); }
inline uint32_t U32(Bytes b, size_t off) {
  return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) | (uint32_t(b[off + 3]) << 24);
}
inline uint64_t U64(Bytes b, size_t off) { return uint64_t(U32(b, off)) | (uint64_t(U32(b, off + 4)) << 32); }
inline uint32_t U24BE(Bytes b, size_t off) { return (uint32_t(b[off]) << 16) | (uint32_t(b[off + 1]) << 8) | b[off + 2]; }
inline uint32_t U32BE(Bytes b, size_t off) {
  return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
}

inline void PutU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutU24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void PutU32(uint8_t* p, uint32_t v) { PutU16(p, uint16_t(v)); PutU16(p + 2, uint16_t(v >> 16)); }
inline void PutU64(uint8_t* p, uint64_t v) { PutU32(p, uint32_t(v)); PutU32(p + 4, uint32_t(v >> 32)); }
inline void PutU24BE(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void PutU32BE(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }

inline double F64(Bytes b, size_t off) { uint64_t u = U64(b, off); double d; std::memcpy(&d, &u, 8); return d; }
inline float F32(Bytes b, size_t off) { uint32_t u = U32(b, off); float f; std::memcpy(&f, &u, 4); return f; }

}  // namespace zorpa::jet
