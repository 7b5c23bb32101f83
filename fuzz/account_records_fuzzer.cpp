// The account records as the test gate reads them back from a registration,
// and the tab-separated texts of the password requests.
#include <cstdlib>

#include "account/account_requests.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qg::account;
  const std::string bytes(qg::fuzz::AsText(data, size));
  if (const auto info = ReadAccountInfo(bytes.substr(0, kAccountInfoBytes))) {
    if (info->Account.size() > 16 || info->Password.size() > 20 || info->EMail.size() > 30) std::abort();
  }
  if (bytes.size() > kAccountInfoBytes) ReadAccountInfoExtra(bytes.substr(kAccountInfoBytes));
  ReadAccountInfoExtra(bytes);
  std::size_t joined = 0;
  for (const std::string& field : SplitTabs(bytes)) joined += field.size() + 1;
  if (joined != bytes.size() + 1) std::abort();
  return 0;
}
