#include <chrono>
#include <memory>

#include "pkg/commands/errors/explicit_exit.h"
#include "pkg/environment/environment.h"
#include "platform/context/context.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/plain.h"
#include "platform/logging/structured.h"
#include "platform/prng/prng.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  using namespace std::chrono;
  prng::Seed(static_cast<uint64_t>(
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count()));

  auto ios = iostreams::System();
  process::SetStreams(ios.get());
  static logging::Plain plain(ios->Err());
  logging::SetStd(&plain);

  auto logger = logging::NewProduction(ios->Err());
  if (!logger.ok()) {
    plain.Printf("fatal: cannot initialize the structured logger: {}", logger.error().message());
    process::Exit(1);
  }

  const context::Context ctx = context::Background();
  (void)ctx;

  auto env = environment::NewEnv(*logger);
  if (!env.ok()) {
    ios->Printf("failed to initialize environment: {}\n", env.error().message());
    process::Exit(1);
  }

  errors::Error err;
  if (err) process::Exit(errorscmd::ExitCodeFor(err));

  (void)(*logger)->Sync();
  process::Exit(0);
}
