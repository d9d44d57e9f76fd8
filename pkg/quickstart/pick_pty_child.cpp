// Lets the user pick a template under the pseudo-terminal tests and
// installs it into the folder argv[1] (temporary file in argv[2]), then
// reports the outcome.
#include <string>

#include "pkg/quickstart/quickstart.h"
#include "platform/iostreams/iostreams.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  auto io = iostreams::System();
  process::SetStreams(io.get());
  if (argc != 3) {
    io->PrintErr("usage: pick_pty_child DEST TEMP\n");
    process::Exit(2);
  }
  auto chosen = quickstart::Pick(*io);
  if (!chosen.ok()) {
    io->Printf("ERROR:{}|\n", chosen.error().message());
    process::Exit(0);
  }
  auto err = chosen->Install(context::Background(), *io, argv[1], {.temp_dir = argv[2]});
  if (err) {
    io->Printf("ERROR:{}|\n", err.message());
  } else {
    io->Printf("INSTALLED:{}|\n", chosen->Name);
  }
  process::Exit(0);
}
