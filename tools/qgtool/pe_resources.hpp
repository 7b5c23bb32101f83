#pragma once
// Reads and rewrites the resources of a Windows executable (PE32 and PE32+)
// without the Windows API, so an operator can brand a launcher on Linux.
//
// Rewriting keeps every byte of the code and data sections: the new resource
// tree goes into the last section when that is the resource section, and into
// a new section appended after the others otherwise (the old one stays
// mapped, renamed ".oldrsrc" and filled with zeros).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.hpp"

namespace qgtool {

// A resource type or name: a 16-bit number or a UTF-16 string.
struct ResourceKey {
  std::uint16_t id = 0;
  std::u16string name;  // a string key when not empty

  static ResourceKey Id(std::uint16_t id);
  static ResourceKey Name(std::u16string_view name);

  bool IsName() const { return !name.empty(); }
  // Windows looks names up without regard to ASCII letter case.
  bool Matches(const ResourceKey& other) const;
  // "#16" for numbers, the name otherwise (as UTF-8).
  std::string ToUtf8() const;
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;  // of the data entry; 0 for nearly everything
  Bytes data;
};

constexpr std::uint16_t kResourceTypeVersion = 16;  // RT_VERSION

// The PE headers of one image, parsed and checked. Throws FormatError for a
// file that is not a PE image or whose headers point outside the file.
class PeImage {
 public:
  explicit PeImage(Bytes file);

  bool Is64() const { return is64_; }
  const Bytes& FileBytes() const { return file_; }
  // The checksum in the optional header, and the one the file's bytes give.
  std::uint32_t StoredChecksum() const;
  std::uint32_t ComputedChecksum() const;

  // Every resource of the image, in tree order. Empty when it has none.
  std::vector<Resource> ReadResources() const;

  // The bytes of a new image: this one with exactly `resources` as its
  // resource tree. Throws FormatError when the image cannot take them (no
  // room for another section header, duplicate resources, ...).
  Bytes WithResources(const std::vector<Resource>& resources) const;

 private:
  struct Section {
    std::size_t header_offset;  // of its 40-byte header in the file
    std::string name;
    std::uint32_t virtual_size;
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
  };
  struct Directory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
  };
  // Where the new resource section goes.
  struct Placement {
    std::size_t header_at;            // its section header in the file
    std::uint32_t address;            // its RVA
    std::uint32_t replaced_raw_size;  // of the section it replaces, or 0
  };

  Directory DataDirectory(unsigned index) const;
  std::size_t DataDirectoryOffset(unsigned index) const;
  // The file bytes behind [rva, rva + length); throws if they are not in one
  // section's raw data.
  std::size_t FileOffsetOfRva(std::uint32_t rva, std::uint32_t length) const;
  std::size_t RawEnd() const;      // end of the last section's raw data
  std::uint64_t ImageEnd() const;  // end of the last section in memory
  // The resource section when it is the last section in memory and in the
  // file and holds nothing but the tree; it can then be rewritten in place.
  const Section* ResourceSectionAtEnd() const;
  Placement ReuseLastSection(const Section& rsrc, Bytes& out) const;
  Placement AppendSection(Bytes& out) const;
  void AppendOverlay(Bytes& out) const;

  Bytes file_;
  bool is64_ = false;
  std::size_t coff_offset_ = 0;      // of the COFF file header
  std::size_t optional_offset_ = 0;  // of the optional header
  std::size_t section_table_offset_ = 0;
  std::uint32_t directory_count_ = 0;
  std::uint32_t section_alignment_ = 0;
  std::uint32_t file_alignment_ = 0;
  std::uint32_t size_of_headers_ = 0;
  std::vector<Section> sections_;
};

// The resource section for a section placed at `section_rva`: directories,
// data entries, names and data, in the layout resource compilers use.
// Resources must be unique by type, name and language.
Bytes SerializeResources(const std::vector<Resource>& resources, std::uint32_t section_rva);

// The PE checksum of `file`, skipping the four checksum bytes at
// `checksum_offset`.
std::uint32_t PeChecksum(const Bytes& file, std::size_t checksum_offset);

}  // namespace qgtool
