#pragma once
// Cover art of a media file: the picture embedded in an MP3's ID3v2 tag, or
// an image file beside the media file.

#include "base/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace desktop::service {

struct Cover {
  std::string data;  // the image bytes
  std::string mime;  // "image/jpeg" or "image/png"
  bool found = false;
};

// Says whether a file may be read: the real path to open, or the refusal.
using AllowFunc = std::function<base::Result<std::string>(const std::string& path)>;

// The cover of the media file at `path` (already allowed by the caller):
// the embedded picture of an .mp3, else the first usable image beside it
// (<stem>.jpg, <stem>.png, cover.jpg, cover.png, folder.jpg, album.jpg),
// each of which must pass `allow` as well.
Cover ExtractAudioCover(const std::string& path, const AllowFunc& allow);

// The first picture frame with an image in the file's ID3v2 tag (versions 2
// to 4; tags of at most 16 MiB).
Cover extractID3v2Cover(const std::string& path);
// The image of an "APIC" frame body; bodies of 15 bytes or less hold none.
Cover parseAPICFrame(std::string_view body);
// The image found by its JPEG (else PNG) signature within the first 256
// bytes of a frame body, up to the end of the body.
Cover locateImageBytes(std::string_view body);

}  // namespace desktop::service
