// qgtool brand: ties a built launcher to one network.
// qgtool show-brand: shows what a launcher file carries.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

#include "app/list_signature.hpp"
#include "core/text_cut.hpp"
#include "brand.hpp"
#include "command.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"

namespace qgtool {
namespace {

namespace stdfs = std::filesystem;

// Reads a whole file; on failure returns nothing and sets `error`.
std::optional<Bytes> ReadWholeFile(const std::string& path, std::string& error) {
  // No size limit is passed, so a launcher that already carries a game client is read whole, and
  // so is the client file that RunBrand loads through this same helper.
  const std::optional<std::string> text = qg::fs::ReadWholeFile(qg::PathFromUtf8(path), qg::fs::kNoSizeLimit, &error);
  if (!text) {
    error = qg::enc::GbkToUtf8(error);  // the launcher's error texts are GBK
    return std::nullopt;
  }
  return Bytes(text->begin(), text->end());
}

// Writes beside the target and renames, so a failure never leaves a half
// written launcher (and IN may be the same file as OUT).
bool WriteWholeFile(const std::string& path, const Bytes& bytes, stdfs::perms perms, std::string& error) {
  if (!qg::fs::WriteFileAtomic(qg::PathFromUtf8(path), std::string(bytes.begin(), bytes.end()), &error)) {
    error = qg::enc::GbkToUtf8(error);
    return false;
  }
  // The error code is filled but not read: once the file is written, a refused permission change
  // does not turn the result into a failure. The error_code overload also keeps the call from
  // throwing a filesystem_error.
  std::error_code ec;
  stdfs::permissions(path, perms, ec);
  return true;
}

// Serves both the usage error in RunBrand and the command registration below. A new option has to
// be added here and to `known`, or the parser refuses it.
constexpr const char* kBrandUsage =
    "IN.exe OUT.exe --title T --list-url URL --network-id N [--file-version a.b.c.d] [--client GAME.exe] "
    "[--public-key KEY]";

// Checks the arguments, reads the inputs and builds the branded launcher in memory; the write to
// OUT comes last. A bad option, an unreadable file or a refused launcher therefore leaves OUT as
// it was.
int RunBrand(const Args& args) {
  std::vector<std::string> files;
  std::map<std::string, std::string> options;
  const std::vector<std::string> known = {"--title",  "--list-url", "--network-id",
                                          "--file-version", "--client", "--public-key"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // rfind with position 0 matches at the start of the text only, so this is a prefix test. An
    // argument such as "-x" with one dash counts as a file name.
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (std::find(known.begin(), known.end(), arg) == known.end()) return Fail("brand: unknown option " + arg);
    // This test has to come before the ++i below, which would otherwise step past the last
    // argument. The next argument is taken as the value whatever it looks like: "--title --client"
    // sets the title to "--client".
    if (i + 1 == args.size()) return Fail("brand: " + arg + " needs a value");
    // emplace does not replace an existing entry and reports false in `second`, which is how a
    // repeated option is noticed.
    if (!options.emplace(arg, args[++i]).second) return Fail("brand: " + arg + " given twice");
  }
  if (files.size() != 2) return Fail(std::string("usage: qgtool brand ") + kBrandUsage);
  // Tests that the option was given, not that its value has text; an explicitly empty value passes
  // this loop.
  for (const char* required : {"--title", "--list-url", "--network-id"})
    if (!options.count(required)) return Fail(std::string("brand: ") + required + " is required");

  BrandSettings settings;
  settings.title = options["--title"];
  settings.list_address = options["--list-url"];
  settings.network_id = options["--network-id"];
  // count comes first because operator[] on a map would insert an empty entry for an option that
  // was not given. Without the option, the default version of BrandSettings stays and is shown in
  // the closing line.
  if (options.count("--file-version")) {
    const auto version = FileVersion::Parse(options["--file-version"]);
    if (!version)
      return Fail("brand: bad file version '" + options["--file-version"] +
                  "' (expected four numbers a.b.c.d, each at most 65535)");
    settings.file_version = *version;
  }
  // Without the option list_key stays unset, and the closing line then says nothing about signed
  // lists.
  if (options.count("--public-key")) {
    settings.list_key = qg::ParseListPublicKey(options["--public-key"]);
    if (!settings.list_key)
      return Fail("brand: '" + options["--public-key"] + "' is not a public key (the line qgtool keygen printed)");
  }

  std::string error;
  const auto launcher = ReadWholeFile(files[0], error);
  if (!launcher) return Fail("brand: " + error);
  // An unset client and an empty one are different things: without --client the field stays unset
  // and the summary says "unchanged", while a file of zero bytes is refused.
  if (options.count("--client")) {
    settings.client = ReadWholeFile(options["--client"], error);
    if (!settings.client) return Fail("brand: " + error);
    if (settings.client->empty()) return Fail("brand: the game client " + options["--client"] + " is empty");
  }

  Bytes branded;
  // A BrandError text is shown by itself; a FormatError gets the input file's name in front, so
  // the operator sees which file it is about.
  try {
    branded = BrandLauncher(*launcher, settings);
  } catch (const BrandError& e) {
    return Fail(std::string("brand: ") + e.what());
  } catch (const FormatError& e) {
    return Fail("brand: " + files[0] + ": " + e.what());
  }
  std::error_code ec;
  // Taken from IN before the write, because with IN and OUT the same path the rename puts a new
  // file in IN's place. WriteWholeFile then gives these permissions to OUT.
  const stdfs::perms perms = stdfs::status(files[0], ec).permissions();
  if (!WriteWholeFile(files[1], branded, perms, error)) return Fail("brand: " + error);
  // The c_str() pointers belong to temporary strings that live until the whole printf statement
  // ends. Moving one into a `const char*` variable before the call would leave it dangling.
  std::printf("branded %s: network id %s, file version %s, %s%s\n", files[1].c_str(),
              qg::Trim(settings.network_id).c_str(), settings.file_version.ToString().c_str(),
              settings.client ? ("game client of " + std::to_string(settings.client->size()) + " bytes stored").c_str()
                              : "game client unchanged",
              settings.list_key ? ", server lists must be signed" : "");
  return 0;
}

// `digits` is a minimum width filled with zeros, not a cut: Hex(10, 2) gives "0a", and
// Hex(0x12345, 4) still gives all five digits. A 32-bit value needs at most 8 digits, so the
// buffer has room for the widths used here.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// Prints what could be read before it reports a problem with the brand, so a damaged or unbranded
// launcher still shows its parts. Only a file that cannot be read or parsed stops before any
// output.
int RunShowBrand(const Args& args) {
  if (args.size() != 1) return Fail("usage: qgtool show-brand FILE");
  std::string error;
  const auto bytes = ReadWholeFile(args[0], error);
  if (!bytes) return Fail("show-brand: " + error);
  BrandReadout brand;
  // Kept outside the try block because the image object is gone by the time the checksums are
  // printed.
  std::uint32_t stored = 0, computed = 0;
  try {
    brand = ReadBrand(*bytes);
    const PeImage image(*bytes);
    stored = image.StoredChecksum();
    computed = image.ComputedChecksum();
  } catch (const FormatError& e) {
    return Fail("show-brand: " + args[0] + ": " + e.what());
  }

  auto utf8 = [](const std::string& gbk) { return qg::enc::GbkToUtf8(gbk); };
  std::printf("format: %s\n", brand.is64 ? "PE32+" : "PE32");
  std::printf("checksum: 0x%08x (%s)\n", stored,
              stored == computed ? "valid" : ("computed 0x" + Hex(computed, 8)).c_str());
  // Two separate tests: a version resource may be there without a file version in it, and its
  // translations are still listed.
  if (brand.version) {
    for (const auto& t : brand.version->translations)
      std::printf("translation: %s %s\n", Hex(t.language, 4).c_str(), Hex(t.code_page, 4).c_str());
    if (brand.version->file_version) std::printf("file version: %s\n", brand.version->file_version->ToString().c_str());
  }
  if (brand.config) {
    std::string hex;
    // The unsigned loop variable matters: as a signed char, the byte 0xb0 would widen to
    // 0xffffffb0 and print eight digits instead of "b0".
    for (unsigned char c : *brand.config) hex += Hex(c, 2);
    std::printf("config hex: %s\n", hex.c_str());
    std::printf("title: %s\n", utf8(brand.title).c_str());
    std::printf("list address: %s\n", utf8(brand.list_address).c_str());
    std::printf("network id: %s\n", utf8(brand.network_id).c_str());
  }
  if (brand.client_size)
    std::printf("client: %zu bytes\n", *brand.client_size);
  else
    std::printf("client: none\n");
  // Three cases: no key, a key of the right length, and a key of another length, which is reported
  // with its size. The length test also guards the copy below, since the array has a fixed size
  // and a longer key would be written past its end.
  if (!brand.list_key) {
    std::printf("list key: none (server lists are taken unsigned)\n");
  } else if (brand.list_key->size() == std::tuple_size_v<qg::ListPublicKey>) {
    qg::ListPublicKey key{};
    std::copy(brand.list_key->begin(), brand.list_key->end(), key.begin());
    std::printf("list key: %s\n", qg::ListKeyText(key).c_str());
  } else {
    std::printf("list key: damaged (%zu bytes)\n", brand.list_key->size());
  }
  std::printf("resources:\n");
  for (const auto& r : brand.resources)
    std::printf("  %s %s %s %zu bytes\n", r.type.ToUtf8().c_str(), r.name.ToUtf8().c_str(), Hex(r.language, 4).c_str(),
                r.data.size());
  // Comes last so that the output above is complete; the command still ends through Fail when the
  // brand has a problem.
  if (!brand.problem.empty()) return Fail(args[0] + ": not a branded launcher: " + brand.problem);
  return 0;
}

}  // namespace

QG_COMMAND("brand", kBrandUsage, RunBrand);
QG_COMMAND("show-brand", "FILE  (prints what a launcher carries: title, list address, id, version, client)",
           RunShowBrand);

}  // namespace qgtool
