#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path, links resolved, in the host's style.
  const std::string& Path() const { return path_; }
  // The path of `relative` below the folder ('/' separates elements).
  std::string Join(std::string_view relative) const;
  // Writes a file below the folder, creating the folders on the way; returns
  // its path.
  std::string WriteFile(std::string_view relative, std::string_view content = "x") const;
  std::string MakeDir(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace testing_support
