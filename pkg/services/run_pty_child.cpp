// Runs one remote command for the pseudo-terminal tests, as the services
// run command would: against the server of CORVALEN_SERVER_URL with the
// token of CORVALEN_TOKEN, the remote exit code becoming the process's.
//   run_pty_child <program> [args...]
#include <string>
#include <vector>

#include "pkg/commands/errors/explicit_exit.h"
#include "pkg/services/remote_exec.h"
#include "platform/io/io.h"
#include "platform/os/os.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  auto io = iostreams::System();
  process::SetStreams(io.get());
  std::vector<std::string> args(argv + 1, argv + argc);
  io::DiscardWriter quiet;
  auto logger = std::make_shared<logging::Structured>(quiet, logging::Level::kInfo, "services");
  auto err = services::RunCommand(*io, ostrelcommons::NewApi(*io, nullptr), context::Background(),
                                  os::LookupEnv("CORVALEN_TOKEN").value_or(""), logger, "stack-1",
                                  "svc-1", args);
  if (const auto* remote = err.As<services::RemoteExitError>()) {
    err = errorscmd::NewExplicitExit(remote->RemoteExitCode());
  }
  if (err) io->PrintErr("Error: " + err.message() + "\n");
  process::Exit(errorscmd::ExitCodeFor(err));
}
