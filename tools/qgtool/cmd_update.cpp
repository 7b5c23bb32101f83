// qgtool update: a whole full update pass of a client folder without a
// window, on the launcher's own worker, for operators who try a patch set.
// Exit status 0 only when the pass reached "您现在可以进入游戏了！".
#include <cstdio>
#include <filesystem>
#include <map>

#include "brand.hpp"
#include "command.hpp"
#include "core/text_cut.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/path.hpp"
#include "progress_line.hpp"
#include "update/update_run.hpp"
#include "update_pass.hpp"

namespace qgtool {
namespace {

namespace stdfs = std::filesystem;

// Holds the arguments only; RunUpdate puts "usage: qgtool update" in front of it.
const char kUsage[] = "CLIENT_DIR [--list FILE|URL] [--ini questgate.ini] [--launcher questgate.exe]";

bool IsAddress(const std::string& source) {
  return qg::SamePrefixNoCase(source, "http://", 7) || qg::SamePrefixNoCase(source, "https://", 8);
}

// The path is tidied as text, without resolving links: from /srv, "./a/../client" becomes
// "/srv/client".
std::string Absolute(const std::string& path) { return stdfs::absolute(path).lexically_normal().string(); }

// The launcher's configuration as it reads it at start-up from its brand.
// Empty `error` on success.
qg::LauncherConfig ReadLauncherConfig(const std::string& client_dir, const std::string& launcher,
                                      std::string& error) {
  // The caller may use this object only if `error` is still empty; the early returns hand it back
  // unfilled. Success does not clear `error`, so it must be empty on entry.
  qg::LauncherConfig config;
  const std::optional<std::string> bytes = qg::fs::ReadWholeFile(qg::PathFromUtf8(launcher), qg::fs::kNoSizeLimit, &error);
  if (!bytes) return config;
  BrandReadout brand;
  try {
    brand = ReadBrand(Bytes(bytes->begin(), bytes->end()));
  } catch (const FormatError& e) {
    error = launcher + ": " + e.what();
    return config;
  }
  // A file can parse well and still not carry a usable brand, so this is tested apart from the
  // FormatError above.
  if (!brand.problem.empty()) {
    error = launcher + ": " + brand.problem;
    return config;
  }
  const std::string version =
      brand.version && brand.version->file_version ? brand.version->file_version->ToString() : "";
  // Stays unset when the brand has no key, so that SetListKey can tell a missing key from an empty
  // one.
  std::optional<std::string> key;
  if (brand.list_key) key = std::string(brand.list_key->begin(), brand.list_key->end());
  // The order counts: SetListKey works on the config that MakeLauncherConfig has filled, and ||
  // skips it when that first step fails.
  if (!qg::MakeLauncherConfig(qg::PathFromUtf8(client_dir), qg::PathFromUtf8(launcher), version, brand.config.value_or(""), config) ||
      !qg::SetListKey(key, config)) {
    error = launcher + ": the launcher would not start with its brand";
  }
  return config;
}

// Checks the arguments, builds the configuration from the launcher's brand, applies the settings
// and the list override, then runs the pass. The log is opened only after the checks, so a
// mistyped command does not touch it.
int RunUpdate(const Args& args) {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      positional.push_back(arg);
    } else if (arg != "--list" && arg != "--ini" && arg != "--launcher") {
      return Fail("update: unknown option " + arg);
    } else if (i + 1 == args.size()) {
      return Fail("update: " + arg + " needs a value");
    } else if (!options.emplace(arg, args[++i]).second) {
      return Fail("update: " + arg + " given twice");
    }
  }
  if (positional.size() != 1) return Fail(std::string("usage: qgtool update ") + kUsage);
  const std::string client_dir = Absolute(positional[0]);
  if (!qg::fs::IsDirectory(qg::PathFromUtf8(client_dir))) return Fail("update: no such folder: " + client_dir);
  // Without --launcher the one in the client folder is used. With it, the brand, the default
  // settings file and the log belong to the named launcher's folder, while the pass still works on
  // CLIENT_DIR.
  const std::string launcher =
      options.count("--launcher") ? Absolute(options["--launcher"]) : client_dir + "/questgate.exe";

  UpdatePassOptions pass;
  std::string error;
  pass.config = ReadLauncherConfig(client_dir, launcher, error);
  if (!error.empty()) return Fail("update: " + error);
  // The launcher's settings file and log are beside it.
  const std::string launcher_dir = qg::PathToUtf8(qg::FolderOf(qg::PathFromUtf8(launcher)));
  // No separator is added here, so the text of launcher_dir has to end in one.
  const std::string ini = options.count("--ini") ? options["--ini"] : launcher_dir + "questgate.ini";
  // Only a settings file named by the operator must exist; the default path goes to LoadSettings
  // without this test.
  if (options.count("--ini") && !qg::fs::IsFile(qg::PathFromUtf8(ini))) return Fail("update: no such settings file: " + ini);
  pass.settings = qg::LoadSettings(qg::PathFromUtf8(ini));
  // An address replaces the one from the brand, converted to GBK like the launcher's other texts.
  // A file is passed on as list_file instead, and the brand's address stays in the config.
  if (options.count("--list")) {
    const std::string& list = options["--list"];
    if (IsAddress(list)) {
      pass.config.ListAddress = qg::enc::Utf8ToGbk(list);
    } else if (qg::fs::IsFile(qg::PathFromUtf8(list))) {
      pass.list_file = Absolute(list);
    } else {
      return Fail("update: no such list file: " + list);
    }
  }
  // Must follow LoadSettings, since the level of detail comes from the settings.
  qg::OpenLog(qg::PathFromUtf8(launcher_dir + "questgate.log"), pass.settings.log_detail);

  std::printf("update pass of %s (network %s, launcher %s)\n", client_dir.c_str(),
              qg::enc::GbkToUtf8(pass.config.NetworkId).c_str(), pass.config.VersionText.c_str());
  ProgressLine progress(stdout);
  const UpdatePassResult result = RunUpdatePass(pass, progress);
  // Closed before the result is looked at, so both outcomes release the log, and it is complete
  // when the message below points the operator to it.
  qg::CloseLog();
  if (result.ready) return 0;
  std::fprintf(stderr, "qgtool: update: the pass ended at \"%s\", not at \"%s\" (reasons in %squestgate.log)\n",
               qg::enc::GbkToUtf8(result.last_status).c_str(), qg::enc::GbkToUtf8(qg::kReadyToPlayText).c_str(),
               launcher_dir.c_str());
  return 1;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("update", "CLIENT_DIR [--list FILE|URL] [--ini questgate.ini] [--launcher questgate.exe]  (a full update pass without a window)",
           qgtool::RunUpdate);
