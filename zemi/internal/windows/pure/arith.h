#pragma once
// Exact integer arithmetic for pixel and DIP coordinates. Products of
// coordinates and DPIs, and squared gaps, are taken in 128 bits so that no
// rectangle the framework can name overflows; results saturate to 64 bits,
// and to 32 bits where a Win32 call takes them.

#include <cstdint>

namespace zemi::windows::pure {

using wide = __int128;

inline constexpr int kBaseDPI = 96;

// Floor division (toward negative infinity); d must be above 0.
constexpr wide floorDiv(wide n, wide d) {
  wide q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}

constexpr std::int64_t clamp64(wide v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// A pixel coordinate or length as a Win32 call takes it.
constexpr std::int32_t clamp32(wide v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// The nearest integer to n / d, halves toward positive infinity: the floor
// of (2n + d) / 2d. d must be above 0.
constexpr std::int64_t halfUp(wide n, wide d) { return clamp64(floorDiv(2 * n + d, 2 * d)); }

// n / d rounded toward negative infinity.
constexpr std::int64_t roundDown(wide n, wide d) { return clamp64(floorDiv(n, d)); }

// A DIP length in pixels at `dpi`: (dpi × length + 48) / 96, halves up.
constexpr std::int64_t scaleToDPI(std::int64_t length, int dpi) {
  return halfUp(static_cast<wide>(length) * dpi, kBaseDPI);
}

}  // namespace zemi::windows::pure
