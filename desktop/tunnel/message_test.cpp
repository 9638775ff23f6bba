#include "desktop/tunnel/message.h"

#include <gtest/gtest.h>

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
  m.RangeStart = -1;
  m.RangeEnd = 9;
  m.TotalSize = 10;
  m.Payload = "{\"error\":\"x\",\"n\":[1,2]}";
  m.Data = std::string("\x00\xff" "a", 3);
  EXPECT_EQ(EncodeMessage(m),
            "{\"type\":\"stream_data\",\"request_id\":\"r1\",\"device_id\":\"d\",\"resource_id\":\"res_1\","
            "\"path\":\"C:\\\\Music\\\\\\\"a\\\"\\u2028.mp3\",\"range_start\":-1,\"range_end\":9,\"total_size\":10,"
            "\"payload\":{\"error\":\"x\",\"n\":[1,2]},\"data\":\"AP9h\"}\n");
}

TEST(TunnelMessage, DecodeReadsTheFormatLoosely) {
  base::Result<TunnelMessage> m = DecodeMessage(
      "{\"TYPE\":\"upload_chunk\",\"Request_ID\":\"r\",\"path\":null,\"range_end\":7,\"extra\":{\"x\":1},"
      "\"payload\":{\"category\":\"audio\", \"filename\":\"a.mp3\"},\"data\":\"aGk=\"}");
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_EQ(m->Type, "upload_chunk");
  EXPECT_EQ(m->RequestID, "r");
  EXPECT_EQ(m->Path, "");
  EXPECT_EQ(m->RangeEnd, 7);
  EXPECT_EQ(m->RangeStart, 0);
  EXPECT_EQ(m->Payload, "{\"category\":\"audio\",\"filename\":\"a.mp3\"}");
  EXPECT_EQ(m->Data, "hi");

  // Round trip of what the client writes.
  TunnelMessage out = NewMessage("lyric_response", "q");
  out.Payload = TextPayload("lyric", "[00:01.00]\xe4\xb8\xad\n");
  base::Result<TunnelMessage> back = DecodeMessage(EncodeMessage(out));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->Payload, out.Payload);
}

TEST(TunnelMessage, DecodeRefusesWhatIsNotThisFormat) {
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      "\"text\"",
      "{\"type\":5}",
      "{\"type\":\"stream_request\",\"range_start\":\"5\"}",
      "{\"type\":\"stream_request\",\"range_end\":1.5}",
      "{\"type\":\"stream_request\",\"range_end\":18446744073709551615}",
      "{\"type\":\"upload_chunk\",\"data\":\"!!!!\"}",
      "{\"type\":\"upload_chunk\",\"data\":\"aGk\"}",
      "{\"type\":\"upload_chunk\",\"data\":[1]}",
      "{\"type\":\"x\"} {}",
  };
  for (const char* c : cases) EXPECT_FALSE(DecodeMessage(c).ok()) << c;
}

}  // namespace
}  // namespace desktop::tunnel
