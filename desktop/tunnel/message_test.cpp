/*
 * Checks how tunnel frames are written, read and refused, and that decoding holds little memory
 * beyond what it returns. The format tests compare frames and fields with literals or with a
 * second encoding. The memory test builds its large frames first, then opens a HeapWatch, which
 * registers itself in a thread-local pointer; the replaced operator new and delete look there and
 * add or subtract a block's size. Those operators serve the whole program, so blocks made while no
 * watch is open carry the size header too.
 */
#include "desktop/tunnel/message.h"

#include "base/encoding/base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace desktop::tunnel {
namespace {

TEST(TunnelMessage, EncodeLeavesOutEmptyKeysAndEndsWithALineFeed) {
  EXPECT_EQ(EncodeMessage(NewMessage("ping")), "{\"type\":\"ping\"}\n");

  TunnelMessage m;
  m.Type = "stream_data";
  m.RequestID = "r1";
  m.DeviceID = "d";
  m.ResourceID = "res_1";
  m.Path = "C:\\Music\\\"a\"\xe2\x80\xa8.mp3";
  // Only 0 is left out of a frame, so a negative number must still be written.
  m.RangeStart = -1;
  m.RangeEnd = 9;
  m.TotalSize = 10;
  m.Payload = "{\"error\":\"x\",\"n\":[1,2]}";
  // The literal is split because "\xffa" would read as one hex escape, and the length is given
  // because the leading NUL would end the string. The bytes 00 ff 61 make the sextets 0, 15, 61
  // and 33, which are "AP9h".
  m.Data = std::string("\x00\xff" "a", 3);
  EXPECT_EQ(EncodeMessage(m),
            "{\"type\":\"stream_data\",\"request_id\":\"r1\",\"device_id\":\"d\",\"resource_id\":\"res_1\","
            "\"path\":\"C:\\\\Music\\\\\\\"a\\\"\\u2028.mp3\",\"range_start\":-1,\"range_end\":9,\"total_size\":10,"
            "\"payload\":{\"error\":\"x\",\"n\":[1,2]},\"data\":\"AP9h\"}\n");
}

// A stream lays each frame over the one before in the same buffer: a frame
// as long, a shorter last one, one without data and a longer one all come
// out as if made anew.
TEST(TunnelMessage, SetMessageOverwritesWhatTheFrameHeld) {
  TunnelMessage m = NewMessage("stream_data", "r");
  m.ResourceID = "res_1";
  std::string frame;
  // 48 bytes become 64 Base64 characters, so the second frame has the first one's length and old
  // bytes would show. "xyz" shrinks the text to 4 characters, the empty string takes the branch
  // that writes no "data" key, and 5000 bytes grow it to 6668.
  for (const std::string& data : {std::string(48, 'a'), std::string(48, 'b'), std::string("xyz", 3),
                                  std::string(), std::string(5000, '\xfe')}) {
    SetMessage(frame, m, data);
    TunnelMessage fresh = m;
    fresh.Data = data;
    EXPECT_EQ(frame, EncodeMessage(fresh)) << data.size();
  }
}

TEST(TunnelMessage, DecodeReadsTheFormatLoosely) {
  base::Result<TunnelMessage> m = DecodeMessage(
      " {\"TYPE\":\"upload_start\",\"Request_ID\":\"r\",\"path\":null,\"range_end\":7,\"extra\":{\"x\":[1,-2.5e3,true]},"
      "\"total_size\":1,\"total_size\":-0,\"total_size\":12,\"payload\":{\"category\":\"audio\", \"filename\":\"a.mp3\"},"
      "\"data\":\"aGk=\"}\n");
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->Type, "upload_start");
  EXPECT_EQ(m->RequestID, "r");
  EXPECT_EQ(m->TotalSize, 12);  // the last of a repeated key
  EXPECT_EQ(m->Payload, "{\"category\":\"audio\", \"filename\":\"a.mp3\"}");  // as it came
  // Fields an upload's start does not use are not decoded.
  EXPECT_EQ(m->RangeEnd, 0);
  EXPECT_EQ(m->Data, "");

  m = DecodeMessage("{\"type\":\"upload_chunk\",\"request_id\":\"\\u0072\\n\\ud83d\\ude00\",\"data\":\"aG\\u006b=\"}");
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->RequestID, "r\n\xf0\x9f\x98\x80");
  EXPECT_EQ(m->Data, "hi");

  m = DecodeMessage("{\"type\":\"stream_request\",\"request_id\":\"s\",\"resource_id\":\"res_1\",\"path\":\"C:\\\\\xe4\xb8\xad\","
                    "\"range_start\":-9223372036854775808,\"range_end\":9223372036854775807}");
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->Path, "C:\\\xe4\xb8\xad");
  EXPECT_EQ(m->ResourceID, "res_1");
  EXPECT_EQ(m->RangeStart, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(m->RangeEnd, std::numeric_limits<int64_t>::max());

  // Round trip of what the client writes.
  TunnelMessage out = NewMessage("lyric_request", "q");
  out.Path = "/a/\xe2\x80\xa8\"b\".mp3";
  base::Result<TunnelMessage> back = DecodeMessage(EncodeMessage(out));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->Path, out.Path);
  // A missing type is no error: Type stays empty and no other field is decoded.
  EXPECT_TRUE(DecodeMessage("{}").ok());
}

TEST(TunnelMessage, DecodeRefusesWhatIsNotThisFormat) {
  // 1.5 and 1e3 are valid JSON numbers, but an integer field refuses a point or an exponent, even
  // where the value is whole. 18446744073709551615 is 2^64 - 1, too large for int64_t. "aGk" fails
  // only for its missing padding.
  const std::string cases[] = {
      "",
      "not json",
      "[1,2]",
      "\"text\"",
      "\xef\xbb\xbf{}",
      "{\"type\":5}",
      "{\"type\":\"stream_request\",\"range_start\":\"5\"}",
      "{\"type\":\"stream_request\",\"range_end\":1.5}",
      "{\"type\":\"stream_request\",\"range_end\":1e3}",
      "{\"type\":\"stream_request\",\"range_end\":18446744073709551615}",
      "{\"type\":\"pong\",\"path\":[]}",  // a known key of the wrong type, whatever the type uses
      "{\"type\":\"upload_chunk\",\"data\":\"!!!!\"}",
      "{\"type\":\"upload_chunk\",\"data\":\"aGk\"}",
      "{\"type\":\"upload_chunk\",\"data\":[1]}",
      "{\"type\":\"x\"} {}",
      "{\"type\":\"x\",}",
      "{\"type\" \"x\"}",
      "{\"type\":\"x\"",
      "{\"x\":[1,]}",
      "{\"x\":[1 2]}",
      "{\"x\":{\"a\"}}",
      "{\"x\":{1:2}}",
      "{\"x\":01}",
      "{\"x\":-}",
      "{\"x\":1.}",
      "{\"x\":tru}",
      "{\"x\":\"\\x\"}",
      "{\"x\":\"\\u12g4\"}",
      std::string("{\"x\":\"a\x01\"}"),
      "{\"x\":\"\xff\"}",
      "{\"x\":\"unterminated}",
      "{\"type\":\"\\ud800\"}",
      "{\"x\":\"\\udc00\"}",
      "{\"x\":\"\\ud800\\u0041\"}",
      "{\"x\":" + std::string(10001, '[') + std::string(10001, ']') + "}",
  };
  for (const std::string& c : cases) {
    base::Result<TunnelMessage> m = DecodeMessage(c);
    EXPECT_FALSE(m.ok()) << c.substr(0, 80);
    // Short frames are left out because their text could turn up in a message by chance; the empty
    // one would be found in any string.
    if (!m.ok() && c.size() > 20) {
      EXPECT_EQ(m.error().Text().find(c.substr(0, 20)), std::string::npos);
    }
  }
  // The depth is counted from the member's value, not from the frame's own braces: at the 10001st
  // bracket above, 10000 are already open and the scan stops, while 9999 stay within the limit.
  EXPECT_TRUE(DecodeMessage("{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}").ok());
}

TEST(TunnelMessage, UploadInfoOfThePayload) {
  const struct {
    std::string payload, category, filename;
  } cases[] = {
      {"{\"category\":\"audio\",\"filename\":\"a.mp3\",\"x\":[{}]}", "audio", "a.mp3"},
      {"{\"CATEGORY\":\"video\",\"filename\":5}", "video", ""},
      {"{\"category\":null,\"filename\":\"b\\u00e9\"}", "", "b\xc3\xa9"},
      {"{\"category\":\"audio\",\"filename\":\"a\"", "", ""},
      {"[\"audio\"]", "", ""},
      {"", "", ""},
  };
  // In the truncated payload both members are read before the closing brace is found missing, so
  // the empty result shows that a failed scan discards what it had gathered.
  for (const auto& c : cases) {
    UploadInfo info = DecodeUploadInfo(c.payload);
    EXPECT_EQ(info.category, c.category) << c.payload;
    EXPECT_EQ(info.filename, c.filename) << c.payload;
  }
}

// Counts what this thread holds on the heap while a HeapWatch lives.
struct HeapWatch {
  HeapWatch();
  ~HeapWatch();
  // Counted from the start of the watch, so it can fall below zero when a block made earlier is
  // released; peak starts at 0 and never does.
  int64_t live = 0;
  int64_t peak = 0;
};
thread_local HeapWatch* t_watch = nullptr;
HeapWatch::HeapWatch() { t_watch = this; }
// Clears the pointer instead of restoring an earlier one, so a thread can have only one watch at a
// time.
HeapWatch::~HeapWatch() { t_watch = nullptr; }

TEST(TunnelMessage, AFrameCostsNoMoreThanItsOwnSize) {
  constexpr size_t kFrame = 64 << 20;
  // `unit` repeated to fill `size` bytes, built by doubling.
  auto repeat = [](std::string_view unit, size_t size) {
    std::string out(unit);
    out.reserve(size);
    while (out.size() * 2 <= size) out.append(out.data(), out.size());
    // Fills the rest with whole units, so the result may fall short of `size`: "[]," for 10 bytes
    // doubles from 3 to 6, then gains 3 and ends at 9. `size` must be at least the unit's length,
    // as the subtraction is unsigned.
    out.append(out.data(), (size - out.size()) / unit.size() * unit.size());
    return out;
  };
  // Each unit ends in a comma, so the tails below start with one more "[]" to keep the array
  // valid.
  const std::string empties = repeat("[],", kFrame - 16);
  const std::string bytes = repeat("\x01\xfe", kFrame / 4 * 3 - 64);
  const std::string base64 = base::encoding::Base64Encode(bytes);
  const struct {
    const char* name;
    std::string_view head, body, tail;  // the frame, in three parts
    bool ok;
    // An upload's chunk may hold its decoded bytes once; the 4096 on top is far too small for a
    // second copy.
    int64_t most;  // bytes the decoding may hold at once
  } cases[] = {
      {"an array of arrays", "[", empties, "[]]", false, 4096},
      {"an object's unknown member", "{\"type\":\"pong\",\"x\":[", empties, "[]]}", true, 4096},
      {"data of a type without data", "{\"type\":\"pong\",\"data\":\"", base64, "\"}", true, 4096},
      {"an upload's chunk", "{\"type\":\"upload_chunk\",\"data\":\"", base64, "\"}", true,
       static_cast<int64_t>(bytes.size()) + 4096},
  };
  std::string frame;
  for (const auto& c : cases) {
    frame.assign(c.head).append(c.body).append(c.tail);
    // Opened after the frame is built, so the frame itself is not counted.
    HeapWatch watch;
    base::Result<TunnelMessage> m = DecodeMessage(frame);
    EXPECT_EQ(m.ok(), c.ok) << c.name;
    EXPECT_LE(watch.peak, c.most) << c.name << ": a frame of " << frame.size() << " bytes";
    if (m.ok() && m->Type == "upload_chunk") {
      // Compared as a bool, so that a mismatch does not print some 48 MiB of bytes.
      EXPECT_TRUE(m->Data == bytes) << c.name;
    }
  }
}

}  // namespace
}  // namespace desktop::tunnel

// Every allocation of the test program carries its size, so that HeapWatch
// can follow what a thread holds.
namespace {

constexpr size_t kHeader = 16;  // keeps the alignment operator new promises

// Stores the requested size at the start of the block and returns the address just past the
// header. Only the requested size is counted, and a failed malloc gives null and counts nothing.
void* Allocate(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) return nullptr;
  *static_cast<size_t*>(block) = size;
  if (desktop::tunnel::t_watch) {
    desktop::tunnel::t_watch->live += static_cast<int64_t>(size);
    desktop::tunnel::t_watch->peak = std::max(desktop::tunnel::t_watch->peak, desktop::tunnel::t_watch->live);
  }
  return static_cast<char*>(block) + kHeader;
}

// `p` must come from Allocate, since the size is read from the 16 bytes before it, and it is read
// before the block is freed.
void Release(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  if (desktop::tunnel::t_watch) desktop::tunnel::t_watch->live -= static_cast<int64_t>(*static_cast<size_t*>(block));
  std::free(block);
}

void* AllocateOrThrow(size_t size) {
  void* p = Allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// These forms must be replaced together: a block from another allocator has no header for Release
// to step back to.
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
// The nothrow forms hand on Allocate's null instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size passed in is ignored, as the header already holds it.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
