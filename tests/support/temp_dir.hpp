#pragma once
// A private temporary folder for one test, removed with everything in it
// when the object goes out of scope.
//
//   TempDir dir;
//   dir.WriteFile("data/Hum.wil", "x");        // creates "data" as needed
//   CheckClientDir(dir.path() + "/", false);
#include <string>

#include "platform/path.hpp"

namespace qg::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path without a trailing separator.
  const std::string& path() const { return path_; }
  // The same as the launcher's path type, for the file calls.
  Path wide_path() const { return PathFromUtf8(path_); }
  // path() + "/" + relative.
  std::string Join(const std::string& relative) const;
  // Writes `content` to the relative path, creating its folders.
  void WriteFile(const std::string& relative, const std::string& content) const;
  void MakeFolder(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace qg::test
