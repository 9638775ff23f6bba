#pragma once
// The scanner walks the shared folders and turns every file it accepts into a
// ResourceItem. The list of items is the resource index: the desktop service
// keeps the latest one, answers the page's library queries from it and reports
// it whole to the relay server, whose phones then ask for files by path.

#include "base/json/json.h"
#include "base/result.h"
#include "base/task/task.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop::scanner {

// One indexed file. The field order is the order of the keys in its JSON.
struct ResourceItem {
  std::string ID;         // "id": "res_" and 16 lower-case hexadecimal digits
  uint64_t UserID = 0;    // "user_id": the signed-in account at scan time, 0 when signed out
  std::string DeviceID;   // "device_id"
  std::string Name;       // "name": the file's name with its extension
  std::string Folder;     // "folder": last element of the parent folder
  std::string Type;       // "type": "audio", "video", "image" or "file"
  std::string Path;       // "path": the file's full, cleaned path in the host's style
  int64_t Size = 0;       // "size"
  std::string MimeType;   // "mime_type"
  int64_t Duration = 0;   // "duration": written only when not 0
  std::string Thumbnail;  // "thumbnail": written only when not empty

  bool operator==(const ResourceItem&) const = default;
};

base::json::Value ToJson(const ResourceItem& item);
// The list as a JSON array value, and as compact JSON text ("[]" when empty).
base::json::Value ToJson(const std::vector<ResourceItem>& items);
std::string EncodeItems(const std::vector<ResourceItem>& items);

// Reads an item back from its JSON object (member names match without regard
// to letter case; unknown members are ignored).
base::Result<ResourceItem> ItemFromJson(const base::json::Value& value);
// Reads a JSON array of items; null reads as an empty list.
base::Result<std::vector<ResourceItem>> ItemsFromJson(const base::json::Value& value);
base::Result<std::vector<ResourceItem>> DecodeItems(std::string_view text);

// Receives (files indexed so far, shared folders started, folder name).
using ProgressFn = std::function<void(int files, int folders, const std::string& folder)>;

// Walks each folder of the list in order and returns the items of the files
// it accepts. Nothing fails a scan: what cannot be read is left out. When the
// context ends, the scan returns what it has collected so far. `progress` may
// be empty; it is called once per shared folder started, once every 15 items
// and once at the end with an empty folder name, on the caller's thread.
std::vector<ResourceItem> ScanFoldersWithContext(const base::task::Context& ctx,
                                                 const std::vector<std::string>& folders, uint64_t user_id,
                                                 const std::string& device_id, const ProgressFn& progress);

// The type and MIME type of an extension (with its leading "."; any case).
// Unknown extensions are "file" with "application/octet-stream". The texts
// are static.
std::pair<std::string_view, std::string_view> getResourceType(std::string_view ext);

// "res_" and the first 8 bytes, in hexadecimal, of the MD5 of
// "path:size:mod_time_ns". A file keeps its id while its path, size and
// modification time stay the same.
std::string generateID(std::string_view path, int64_t size, int64_t mod_time_ns);

// True for folders that belong to another program's bundle or to the
// system's housekeeping, which the library never shows.
bool shouldSkipDir(std::string_view name);

}  // namespace desktop::scanner
