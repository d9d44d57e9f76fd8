/*
 * Ties raw mode to an object that puts the saved mode back.
 */
#include "platform/term/term.h"

namespace term {

errors::Result<std::unique_ptr<RawMode>> RawMode::Enter(int fd) {
  auto saved = MakeRaw(fd);
  if (!saved.ok()) return saved.error();
  return std::unique_ptr<RawMode>(new RawMode(fd, std::move(*saved)));
}

RawMode::~RawMode() { (void)Restore(); }

errors::Error RawMode::Restore() {
  if (restored_) return {};
  // Set before the attempt, so a restore that fails is not tried again.
  restored_ = true;
  return term::Restore(fd_, saved_);
}

}  // namespace term
