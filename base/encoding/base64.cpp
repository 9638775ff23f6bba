#include "base/encoding/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define BASE64_HAS_VECTOR_DECODE 1
#endif

namespace base::encoding {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kBad = 0xff;

// The two characters of every 12 bits, so that encoding makes two lookups
// per three bytes in place of four.
struct PairTable {
  char at[4096][2];
};
constexpr PairTable MakePairTable() {
  PairTable t{};
  for (int v = 0; v < 4096; ++v) {
    t.at[v][0] = kAlphabet[v >> 6];
    t.at[v][1] = kAlphabet[v & 63];
  }
  return t;
}
constexpr PairTable kPairs = MakePairTable();

inline char* PutPair(char* o, uint64_t twelve_bits) {
  std::memcpy(o, kPairs.at[twelve_bits & 0xfff], 2);
  return o + 2;
}

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kBad;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// The value of a character already moved to its place in a group of four,
// one table per place, so that a group is four loads and three ors; a
// character outside the alphabet sets a bit above the group's 24. The 24
// bits lie in memory order, first byte lowest, so that one four-byte store
// writes a group's three bytes (the fourth is overwritten by the next).
static_assert(std::endian::native == std::endian::little, "groups are stored as little-endian words");
constexpr uint32_t kBadBit = 1u << 24;
constexpr uint32_t InMemoryOrder(uint32_t v) { return ((v >> 16) & 0xff) | (v & 0xff00) | ((v & 0xff) << 16); }
struct PlacedTables {
  uint32_t at[4][256];
};
constexpr PlacedTables MakePlacedTables() {
  PlacedTables t{};
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t v = kDecode[static_cast<size_t>(c)];
      t.at[place][c] = v == kBad ? kBadBit : InMemoryOrder(uint32_t{v} << (18 - 6 * place));
    }
  }
  return t;
}
constexpr PlacedTables kPlaced = MakePlacedTables();

#ifdef BASE64_HAS_VECTOR_DECODE
// Sixteen characters at a time with SSSE3's byte shuffles, which nearly
// every x86-64 processor has. Each character is judged by its two halves:
// the high half picks a class of character and the low half a set of
// classes in which it has no place, so a character is bad when the two
// meet. The value is the character plus an offset chosen by its high half,
// "/" aside, which shares its half with "+".
struct VectorTables {
  // One bit per class of the high half: "+" and "/" (2), digits (3),
  // letters after "@" or "`" (4, 6), letters up to "Z" or "z" (5, 7), and
  // nothing at all (the rest).
  __m128i hi_class;
  // The classes in which each low half has no place.
  __m128i lo_misfits;
  // What to add, by the high half, with "/" moved to the unused place 1.
  __m128i offsets;
};

// Decodes sixteen characters into twelve bytes (and four of scratch) and
// returns a vector that is zero only when every character was good.
__attribute__((target("ssse3"), always_inline)) inline __m128i DecodeBlock(const VectorTables& t,
                                                                           const uint8_t* in, uint8_t* out) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i hi = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
  const __m128i lo = _mm_and_si128(chars, nibble);
  const __m128i misfit = _mm_and_si128(_mm_shuffle_epi8(t.lo_misfits, lo), _mm_shuffle_epi8(t.hi_class, hi));
  const __m128i place = _mm_add_epi8(hi, _mm_cmpeq_epi8(chars, _mm_set1_epi8('/')));
  const __m128i values = _mm_add_epi8(chars, _mm_shuffle_epi8(t.offsets, place));
  // Six-bit values to 12 bits per pair, 24 per four, then the three bytes
  // of each four in order, the first character's bits highest.
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  const __m128i in_order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, in_order));
  return misfit;
}

// Decodes as far as the text is good, four blocks at a time, and returns
// where it stopped: at the start of four blocks with a bad character in
// them, or where fewer than 64 characters (or 64 bytes of room) are left.
__attribute__((target("ssse3"))) size_t DecodeBlocks(const uint8_t* in, size_t n, uint8_t* out, size_t room) {
  const VectorTables t{
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,  //
                    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  //
                    0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A),
      _mm_setr_epi8(0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0),
  };
  size_t i = 0, o = 0;
  for (; i + 64 <= n && o + 64 <= room; i += 64, o += 48) {
    // In order: each block's scratch bytes are the next one's first.
    __m128i misfits = DecodeBlock(t, in + i, out + o);
    misfits = _mm_or_si128(misfits, DecodeBlock(t, in + i + 16, out + o + 12));
    misfits = _mm_or_si128(misfits, DecodeBlock(t, in + i + 32, out + o + 24));
    misfits = _mm_or_si128(misfits, DecodeBlock(t, in + i + 48, out + o + 36));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(misfits, _mm_setzero_si128())) != 0xffff) break;
  }
  return i;
}

bool HasVectorDecode() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

Error BadAt(size_t offset) {
  return Error(fmt::format("illegal base64 data at input byte {}", offset), ErrorKind::Invalid);
}

}  // namespace

void Base64Append(std::string& out, std::string_view data) {
  const size_t start = out.size();
  out.resize(start + Base64EncodedLen(data.size()));
  Base64EncodeTo(out.data() + start, data);
}

void Base64EncodeTo(char* o, std::string_view data) {
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  size_t i = 0;
  // Six bytes at a time, then what is left by three.
  for (; i + 6 <= n; i += 6) {
    const uint64_t v = (uint64_t{in[i]} << 40) | (uint64_t{in[i + 1]} << 32) | (uint64_t{in[i + 2]} << 24) |
                       (uint64_t{in[i + 3]} << 16) | (uint64_t{in[i + 4]} << 8) | in[i + 5];
    o = PutPair(o, v >> 36);
    o = PutPair(o, v >> 24);
    o = PutPair(o, v >> 12);
    o = PutPair(o, v);
  }
  for (; i + 3 <= n; i += 3) {
    const uint64_t v = (uint64_t{in[i]} << 16) | (uint64_t{in[i + 1]} << 8) | in[i + 2];
    o = PutPair(o, v >> 12);
    o = PutPair(o, v);
  }
  if (n - i == 1) {
    const uint32_t v = uint32_t{in[i]} << 16;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  Base64Append(out, data);
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  const size_t n = text.size();
  std::string out;
  if (n == 0) return out;
  if (n % 4 != 0) {
    // Report where the text stops making sense: the first bad character, or
    // the end when every character is fine but the last group is short.
    for (size_t i = 0; i < n; ++i) {
      if (kDecode[static_cast<uint8_t>(text[i])] == kBad) return BadAt(i);
    }
    return BadAt(n);
  }
  out.resize(n / 4 * 3);
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  // Every group but the last has no padding, and the last has three bytes
  // of room, so each group before it may store four.
  const size_t body = n - 4;
  size_t start = 0;
#ifdef BASE64_HAS_VECTOR_DECODE
  if (HasVectorDecode()) {
    start = DecodeBlocks(in, body, o, out.size());
    o += start / 4 * 3;
  }
#endif
  for (size_t i = start; i < body; i += 4) {
    const uint32_t v = kPlaced.at[0][in[i]] | kPlaced.at[1][in[i + 1]] | kPlaced.at[2][in[i + 2]] |
                       kPlaced.at[3][in[i + 3]];
    if (v & kBadBit) {
      for (size_t j = i; j < i + 4; ++j) {
        if (kDecode[in[j]] == kBad) return BadAt(j);
      }
    }
    std::memcpy(o, &v, 4);
    o += 3;
  }
  // The last group: "xxxx", "xxx=" or "xx==".
  const size_t i = body;
  size_t pad = 0;
  if (in[i + 3] == '=') pad = (in[i + 2] == '=') ? 2 : 1;
  for (size_t j = i; j < i + 4 - pad; ++j) {
    if (kDecode[in[j]] == kBad) return BadAt(j);
  }
  const uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]];
  const uint32_t c = pad < 2 ? kDecode[in[i + 2]] : 0;
  const uint32_t d = pad < 1 ? kDecode[in[i + 3]] : 0;
  const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
  if (pad == 2 && (v & 0xffff) != 0) return BadAt(i + 1);  // bits left over
  if (pad == 1 && (v & 0xff) != 0) return BadAt(i + 2);
  *o++ = static_cast<uint8_t>(v >> 16);
  if (pad < 2) *o++ = static_cast<uint8_t>(v >> 8);
  if (pad < 1) *o++ = static_cast<uint8_t>(v);
  out.resize(out.size() - pad);
  return out;
}

}  // namespace base::encoding
