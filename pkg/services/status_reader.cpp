/*
 * Decodes one JSON value per call into a status; the first error is stored and returned ever
 * after.
 */
#include "pkg/services/status_reader.h"

namespace services {

errors::Result<ostrel::models::CommandStatus> StatusReader::Next() {
  if (failed_) return failed_;
  auto v = decoder_.Next();
  if (!v.ok()) return failed_ = v.error();
  ostrel::models::CommandStatus status;
  if (auto err = status.FromValue(*v)) return failed_ = err;
  return status;
}

}  // namespace services
