/*
 * Owns the running update threads and finds the one a window message belongs to by the serial
 * carried in its lParam. Start adds a thread, FinishFullPass takes a full one out, and ended list
 * passes stay until the next Start. After StopAll, no pass starts or is matched.
 */
#include "app/update_passes_win.hpp"

#include <algorithm>
#include <utility>

#include "platform/message_token.hpp"

namespace qg {

bool UpdatePasses::Start(bool full, const UpdateContext& context) {
  if (stopping_) return false;
  ReleaseEndedListPasses();
  UpdateThreadParams params;
  params.main_window = window_;
  params.serial = next_serial_;
  // Serials fit the low 16 bits of lParam; 0 names no pass.
  next_serial_ = next_serial_ == 0xFFFF ? 1 : next_serial_ + 1;
  params.with_patches = full;
  params.context = context;
  auto pass = std::make_unique<UpdateThread>(std::move(params));
  if (!pass->Started()) return false;
  passes_.push_back(std::move(pass));
  return true;
}

UpdateThread* UpdatePasses::Sender(WPARAM wp, LPARAM lp) {
  if (stopping_ || static_cast<std::uintptr_t>(wp) != InternalMessageToken()) return nullptr;
  const std::uint32_t serial = PassSerialOf(lp);
  for (const auto& pass : passes_) {
    if (pass->serial() == serial) return pass.get();
  }
  return nullptr;
}

bool UpdatePasses::FinishFullPass(WPARAM wp, LPARAM lp) {
  UpdateThread* pass = Sender(wp, lp);
  if (pass == nullptr || !pass->with_patches()) return false;
  // Done is the pass's last report: the join waits only for its return.
  pass->Join();
  // Sender found the pass in this vector, so find_if cannot return end().
  passes_.erase(std::find_if(passes_.begin(), passes_.end(), [pass](const auto& p) { return p.get() == pass; }));
  return true;
}

bool UpdatePasses::StopAll(DWORD limit_ms) {
  stopping_ = true;
  // All are asked before the first join, so they wind down side by side.
  for (const auto& pass : passes_) pass->RequestStop();
  // One deadline for all: of 500 ms, a first join taking 300 leaves 200.
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  std::erase_if(passes_, [deadline](const auto& pass) {
    const ULONGLONG now = GetTickCount64();
    return pass->JoinFor(now >= deadline ? 0 : static_cast<DWORD>(deadline - now));
  });
  return passes_.empty();
}

void UpdatePasses::ReleaseEndedListPasses() {
  // A finished full pass stays, since its WM_UPDATE_DONE must still find it.
  std::erase_if(passes_, [](const auto& pass) { return !pass->with_patches() && pass->Finished(); });
}

}  // namespace qg
