/*
 * Writes the configuration string into a launcher's version resource and reads it back.
 * BrandLauncher has MakeConfigString check and encode the settings, then edits a list of the
 * image's resources and builds a new image from it, leaving the input bytes alone. ReadBrand takes
 * the opposite path and hands the stored string to qg::MakeLauncherConfig, so its verdict follows
 * the launcher's own parser. Bad settings are thrown as BrandError, whereas ReadBrand reports a
 * missing or damaged version resource in `problem`.
 */
#include "brand.hpp"

#include <algorithm>
#include <string_view>

#include "app/config_codec.hpp"
#include "app/launcher_config.hpp"
#include "core/text_cut.hpp"
#include "platform/encoding.hpp"

namespace qgtool {
namespace {

constexpr std::uint16_t kVersionInfoId = 1;  // VS_VERSION_INFO
const char kSeparator = '\r';

// Trims, checks and converts one field of the configuration string to GBK.
// `what` names the field in messages.
std::string CheckedGbk(const std::string& utf8, const char* what, bool names_a_file) {
  // The checks and the conversion both use the trimmed text, so what is checked is what gets
  // stored.
  const std::string text = qg::Trim(utf8);
  if (text.empty()) throw BrandError(std::string("the ") + what + " is empty");
  // CR separates the fields of the configuration string; one inside a field would shift the fields
  // after it.
  if (text.find_first_of("\r\n") != std::string::npos)
    throw BrandError(std::string("the ") + what + " must not contain a line break");
  // The title is the game client's file name and the id names the cache
  // file and download folder, so both must be usable in a Windows file name.
  if (names_a_file) {
    // Unsigned, because the bytes of a multi-byte UTF-8 character are 0x80 or more and as signed
    // values would fall below 0x20. For the same reason none of them can equal a forbidden ASCII
    // character.
    for (unsigned char c : text)
      if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
        throw BrandError(std::string("the ") + what +
                         " must not contain control characters or any of < > : \" / \\ | ? *");
  }
  const std::string gbk = qg::enc::Utf8ToGbk(text);
  // Converting back finds both malformed UTF-8 and characters without a GBK form, since either
  // returns as different text.
  if (qg::enc::GbkToUtf8(gbk) != text)
    throw BrandError(std::string("the ") + what + " is not UTF-8 text that GBK can hold");
  return gbk;
}

// Gives the first match in list order, of any name when `name` is null. The pointer leads into
// `resources` and is good only until that vector changes.
const Resource* FindResource(const std::vector<Resource>& resources, const ResourceKey& type,
                             const ResourceKey* name = nullptr) {
  for (const auto& r : resources)
    if (r.type.Matches(type) && (!name || r.name.Matches(*name))) return &r;
  return nullptr;
}

// The one Windows picks: VS_VERSION_INFO when present, else the first.
const Resource* FindVersionResource(const std::vector<Resource>& resources) {
  const ResourceKey id = ResourceKey::Id(kVersionInfoId);
  const ResourceKey type = ResourceKey::Id(kResourceTypeVersion);
  if (const Resource* r = FindResource(resources, type, &id)) return r;
  return FindResource(resources, type);
}

}  // namespace

std::string MakeConfigString(const BrandSettings& settings) {
  const std::string title = CheckedGbk(settings.title, "title", true);
  const std::string address = CheckedGbk(settings.list_address, "list address", false);
  const std::string id = CheckedGbk(settings.network_id, "network id", true);
  // The launcher refuses long texts (and long encoded forms).
  std::string encoded;
  try {
    // Measured in GBK bytes before encoding. A length_error from the encoder lands in the same
    // handler, so both limits give the operator one message.
    if (address.size() >= qg::kMaxDecodedBytes) throw std::length_error("too long");
    encoded = qg::EncodeConfigValue(address);
  } catch (const std::length_error&) {
    throw BrandError("the list address is too long (" + std::to_string(address.size()) +
                     " bytes in GBK; the launcher takes less than " + std::to_string(qg::kMaxDecodedBytes) + ")");
  }
  // Checked here because a wrong encoding would otherwise show only when the branded launcher
  // starts.
  if (qg::DecodeConfigValue(encoded) != address)
    throw BrandError("the encoded list address does not decode to the address (encoder fault)");
  return title + kSeparator + encoded + kSeparator + id;
}

Bytes BrandLauncher(const Bytes& launcher, const BrandSettings& settings) {
  // Comes before the launcher is parsed, so faulty settings are reported even if the file is
  // damaged too.
  const std::string config = MakeConfigString(settings);
  const PeImage image(launcher);
  if (settings.client) {
    // The client is parsed only as a check and the result dropped. The error is rethrown with a
    // prefix, since a bare format message would seem to concern the launcher.
    try {
      (void)PeImage(*settings.client);
    } catch (const FormatError& e) {
      throw BrandError(std::string("the game client: ") + e.what());
    }
  }

  std::vector<Resource> resources = image.ReadResources();
  // A launcher has exactly one version resource: ours, whatever names and
  // languages it had before.
  std::erase_if(resources, [](const Resource& r) { return r.type.Matches(ResourceKey::Id(kResourceTypeVersion)); });

  VersionResource version;
  version.file_version = version.product_version = settings.file_version;
  version.translation = {kBrandLanguage, 936};
  const std::u16string version_text = qg::enc::GbkToUtf16(settings.file_version.ToString());
  // Version strings are UTF-16, so the GBK configuration string is widened here and ReadBrand
  // narrows it again.
  version.strings = {{u"FileDescription", u"Questgate"}, {u"FileVersion", version_text},
                     {u"InternalName", u"questgate"},    {kConfigKey, qg::enc::GbkToUtf16(config)},
                     {u"ProductName", u"Questgate"},     {u"ProductVersion", version_text}};
  resources.push_back({ResourceKey::Id(kResourceTypeVersion), ResourceKey::Id(kVersionInfoId), kBrandLanguage, 0,
                       BuildVersionResource(version)});

  // Removes the resource in all its languages before adding the new one, so branding a launcher
  // twice leaves one copy and not two.
  auto replace = [&resources](const ResourceKey& name, const Bytes& data) {
    std::erase_if(resources, [&name](const Resource& r) { return r.type.Matches(kClientType) && r.name.Matches(name); });
    resources.push_back({kClientType, name, kBrandLanguage, 0, data});
  };
  // An unset option skips the replacement, so a client or key stored by an earlier branding stays
  // in the file.
  if (settings.client) replace(kClientName, *settings.client);
  if (settings.list_key) replace(kListKeyName, Bytes(settings.list_key->begin(), settings.list_key->end()));
  return image.WithResources(resources);
}

BrandReadout ReadBrand(const Bytes& bytes) {
  const PeImage image(bytes);
  BrandReadout out;
  out.is64 = image.Is64();
  out.resources = image.ReadResources();
  // The client and key are looked up before the version resource, so they are filled in even when
  // one of the early returns below is taken.
  if (const Resource* client = FindResource(out.resources, kClientType, &kClientName))
    out.client_size = client->data.size();
  if (const Resource* key = FindResource(out.resources, kClientType, &kListKeyName)) out.list_key = key->data;

  const Resource* version = FindVersionResource(out.resources);
  if (!version) {
    out.problem = "the file has no version resource";
    return out;
  }
  try {
    // Only a damaged version block is turned into a problem text; format errors from the image or
    // its resource list have already left the function as exceptions.
    out.version = ReadVersionResource(version->data);
  } catch (const FormatError& e) {
    out.problem = e.what();
    return out;
  }
  if (out.version->translations.empty()) {
    out.problem = "the version resource has no translation table";
    return out;
  }
  const std::optional<std::u16string> config = out.version->String(kConfigKey);
  if (!config) {
    out.problem = "the version resource has no OriginalFilename for its first translation";
    return out;
  }
  out.config = qg::enc::Utf16ToGbk(*config);

  // The launcher's own reading of the string.
  qg::LauncherConfig launcher;
  const bool usable = qg::MakeLauncherConfig(u"C:\\", u"C:\\launcher.exe", "", *out.config, launcher);
  // Copied whether or not the string is usable, so the caller can show the parts that were found.
  out.title = launcher.Title;
  out.list_address = launcher.ListAddress;
  out.network_id = launcher.NetworkId;
  // Holds one problem at a time: a key of 31 bytes is reported only when the configuration string
  // itself is usable.
  if (!usable) out.problem = "the configuration string lacks a title, a decodable list address or a network id";
  else if (out.list_key && out.list_key->size() != std::tuple_size_v<qg::ListPublicKey>)
    out.problem = "its list key resource is not a key of 32 bytes";
  return out;
}

}  // namespace qgtool
