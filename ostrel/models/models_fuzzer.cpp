// Reads arbitrary bytes into the largest records, and checks that what reads
// is written, read back and written again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ostrel/models/models.h"

namespace {

using namespace ostrel::models;

template <Model T>
void RoundTrip(std::string_view data) {
  T r;
  if (r.UnmarshalBinary(data)) return;
  (void)r.Validate();
  auto once = r.MarshalBinary();
  if (!once.ok()) std::abort();  // what was read can always be written
  T back;
  if (back.UnmarshalBinary(*once)) std::abort();
  auto twice = back.MarshalBinary();
  if (!twice.ok() || *twice != *once) std::abort();
  (void)r.FieldsText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  RoundTrip<ServiceState>(data);
  RoundTrip<EndpointHeader>(data);
  RoundTrip<RackDebuggingKit>(data);
  RoundTrip<ProviderAccountSize>(data);
  RoundTrip<ServiceChanges>(data);
  RoundTrip<CommandControl>(data);
  RoundTrip<TaggedConfigVars>(data);
  (void)ListFromJSON<DatacenterHeader>(data);
  (void)ParseDateTime(data);
  (void)ReadDuration(data);
  return 0;
}
