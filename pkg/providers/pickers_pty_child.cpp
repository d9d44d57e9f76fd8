// Runs one of the region and size pickers for the pseudo-terminal tests,
// against the server of CORVALEN_SERVER_URL with the token of
// CORVALEN_TOKEN, then reports the choice:
//   pickers_pty_child region <account id>
//   pickers_pty_child size <account id> <vendor> <region>
#include <string>
#include <string_view>

#include "pkg/config/named_files.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "pkg/providers/providers_impl.h"
#include "platform/iostreams/iostreams.h"
#include "platform/os/os.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  auto io = iostreams::System();
  process::SetStreams(io.get());
  const std::string_view what = argc > 2 ? argv[1] : "";
  auto files = std::make_shared<config::FolderFiles>(os::LookupEnv("HOME").value_or("."));
  auto ids = identity::NewIdentities(files, *io);
  if (!ids.ok()) return 2;
  providers::Providers m(*io, ostrelcommons::NewApi(*io, *ids));
  const context::Context ctx = context::Background();
  std::string result;
  errors::Error err;
  if (what == "region") {
    auto r = m.PickRegionUI(ctx, argv[2]);
    if (r.ok()) result = r->Name + (r->Selectable() ? "" : " unselectable");
    err = r.error();
  } else if (what == "size" && argc > 4) {
    auto r = m.PickSizeUI(ctx, {.ID = argv[2], .Name = "acct", .Vendor = argv[3]}, argv[4]);
    if (r.ok()) result = r->Name + (r->Selectable() ? "" : " unselectable");
    err = r.error();
  } else {
    return 2;
  }
  io->Printf("RESULT:{}|ERR:{}|\n", result, err.message());
  io->Flush();
  return err ? 1 : 0;
}
