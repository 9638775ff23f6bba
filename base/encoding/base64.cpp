#include "base/encoding/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

Error BadAt(size_t offset) {
  return Error(fmt::format("illegal base64 data at input byte {}", offset), ErrorKind::Invalid);
}

}  // namespace

void Base64Append(std::string& out, std::string_view data) {
  const size_t start = out.size();
  out.resize(start + Base64EncodedLen(data.size()));
  char* o = out.data() + start;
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
  for (size_t i = 0; i < body; i += 4) {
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
