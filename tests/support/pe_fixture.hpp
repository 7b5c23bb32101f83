#pragma once
// Small PE images built byte by byte, for the tests of qgtool's resource
// writer. The resource tree is written here independently of qgtool (another
// layout: each directory followed by its children, data entries between the
// directories), so reader and writer are checked against a second opinion.
//
//   PeFixture fx;
//   fx.resources = {{ResourceKey::Id(16), ResourceKey::Id(1), 0x409, 0, bytes}};
//   Bytes exe = BuildPe(fx);
#include <cstdint>
#include <string>
#include <vector>

#include "qgtool/pe_resources.hpp"

namespace qg::test {

struct PeFixture {
  bool is64 = true;
  // Written into a ".rsrc" section; no such section when empty.
  std::vector<qgtool::Resource> resources;
  // The resource section is the last one; otherwise a ".reloc" section follows.
  bool resources_last = false;
  std::uint32_t size_of_headers = 0x400;
  qgtool::Bytes overlay;            // bytes after the last section
  qgtool::Bytes certificate;        // a certificate table after the overlay
  bool symbols_in_overlay = false;  // PointerToSymbolTable -> start of the overlay
};

// Offsets in a built image, for tests that look at the headers.
constexpr std::size_t kFixturePeOffset = 0x80;
constexpr std::size_t kFixtureCoffOffset = kFixturePeOffset + 4;
constexpr std::size_t kFixtureOptionalOffset = kFixtureCoffOffset + 20;

// The bytes of the ".text" section: a recognisable pattern.
qgtool::Bytes FixtureCode();

qgtool::Bytes BuildPe(const PeFixture& fixture);

// The resource section bytes the fixture writes for a section at `rva`.
qgtool::Bytes FixtureResourceSection(const std::vector<qgtool::Resource>& resources, std::uint32_t rva);

}  // namespace qg::test
