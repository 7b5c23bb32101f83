/*
 * Creates a uniquely named folder on construction and removes its whole tree on destruction; the
 * other methods resolve relative names against path_, which the constructor sets.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qg::test {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/qgtest-XXXXXX";
  // mkdtemp replaces the X's in place, so it gets a writable, null-terminated copy.
  std::vector<char> pattern(base.begin(), base.end());
  pattern.push_back('\0');
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern.data();
}

TempDir::~TempDir() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Join(const std::string& relative) const { return path_ + "/" + relative; }

void TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  std::filesystem::path file(Join(relative));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void TempDir::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(Join(relative));
}

}  // namespace qg::test
