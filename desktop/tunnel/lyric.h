#pragma once
// Lyrics beside a media file: an LRC file as it is stored, or SRT subtitles
// turned into LRC lines. The relay tunnel answers a phone's lyric request
// with this, and the local media server its "/media/lyric" route.

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <string>

namespace desktop::tunnel {

// The largest lyric file read. A relay party or a page can ask for the
// lyrics of any shared file, and whatever lies beside it named like its
// lyrics would be read whole and sent; a larger file counts as none.
inline constexpr size_t kMaxLyricFile = 1 << 20;

// Says whether a file may be read: the real path to open, or the refusal.
using AllowFunc = std::function<base::Result<std::string>(const std::string& path)>;

// The lyric text for the media file at `path` (already allowed by the
// caller), in LRC form; empty when there is none. Each lyric file beside it
// must pass `allow` too, so that a request for a shared folder itself never
// reads a file next to that folder.
std::string FindAndConvertLyric(const std::string& path, const AllowFunc& allow);
// The same, with the process-wide sandbox as the judge (no sandbox: none).
std::string FindAndConvertLyric(const std::string& path);

// SRT subtitles as LRC lines: every text line of a cue gets the cue's start
// time as "[mm:ss.xx]".
std::string ConvertSrtToLrc(const std::string& srt);

}  // namespace desktop::tunnel
