#pragma once
// Which front-end file a request may name. The front-end folder is a
// confinement: a request names a file inside it or nothing at all. The rule
// reads only the decoded URL path, before any file is touched, and refuses
// every form that a file system (Windows above all) reads as something other
// than a plain name below the folder: another separator, a drive or a data
// stream, a step up, a device. The folder source checks again that the
// joined path lies inside the folder.
//
// Thread rule: pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace zemi {

// The file a decoded URL path names inside the front-end source: the path
// made absolute and cleaned, without its leading "/" ("." for the root),
// '/' separating elements. Nothing when the path may not be served: it holds
// a "\", a NUL or a ":", a ".." element (or one of dots and spaces that
// Windows may read as one), or an element that Windows opens as a device.
std::optional<std::string> frontendPath(std::string_view decodedPath);

}  // namespace zemi
