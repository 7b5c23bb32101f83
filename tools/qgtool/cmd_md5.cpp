// qgtool md5: the digest text the launcher computes for a file.
#include <cstdio>
#include <exception>

#include "archive/md5.hpp"
#include "command.hpp"
#include "platform/fs.hpp"
#include "progress_line.hpp"

namespace qgtool {
namespace {

int RunMd5(const Args& args) {
  if (args.size() != 1) return Fail("usage: qgtool md5 FILE");
  // The launcher reports a missing file as 32 zeros; an operator wants to know.
  const qg::Path file = qg::PathFromUtf8(args[0]);
  if (!qg::fs::IsFile(file)) return Fail("no such file: " + args[0]);
  // The digest alone goes to the standard output, for scripts; the progress
  // to the error output.
  ProgressLine progress(stderr);
  progress.Start("md5 " + args[0], qg::fs::FileSize(file).value_or(0));
  try {
    const std::string digest = qg::MD5Print(qg::MD5File(file, [&](int percent) { progress.Update(percent); }));
    progress.Finish();
    std::printf("%s\n", digest.c_str());
    return 0;
  } catch (const std::exception& error) {
    progress.Finish();
    return Fail(error.what());
  }
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("md5", "FILE  (prints the file's MD5 digest as the launcher writes it)", qgtool::RunMd5);
