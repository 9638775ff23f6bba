#pragma once
// Media elements ask for open ranges ("bytes=N-") and would make a handler
// send the rest of a large file in one response. ClampRange closes such a
// range at `limit` bytes, so each answer stays bounded and the element asks
// again for what follows. Every other Range value passes unchanged.
//
// Thread rule: a pure function, any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace zemi::schemestream {

std::string ClampRange(std::string_view value, std::int64_t limit);

}  // namespace zemi::schemestream
