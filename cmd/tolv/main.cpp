#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pkg/commands/errors/explicit_exit.h"
#include "pkg/commands/root.h"
#include "pkg/environment/environment.h"
#include "pkg/selfupgrades/schedule.h"
#include "pkg/selfupgrades/upgrades.h"
#include "platform/context/context.h"
#include "platform/http/http.h"
#include "platform/iostreams/iostreams.h"
#include "platform/logging/plain.h"
#include "platform/logging/structured.h"
#include "platform/os/os.h"
#include "platform/prng/prng.h"
#include "platform/process/process.h"
#include "platform/settings/settings.h"
#include "platform/strconv/escape.h"
#include "ravolt/updater.h"

int main(int argc, char** argv) {
  using namespace std::chrono;
  // An exception nobody caught, or no memory left, is an error line and
  // exit 1 with the terminal put back, not an abort.
  process::FailOnUncaughtExceptions();
  prng::Seed(static_cast<uint64_t>(
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count()));

  // Every request names the program and its version.
  const std::string version = buildsettings::Version();
  http::SetUserAgent(version.empty() ? "tolv" : "tolv/" + version);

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

  auto env = environment::NewEnv(*logger, *ios);
  if (!env.ok()) {
    ios->Printf("failed to initialize environment: {}\n",
                strconv::EscapeControls(env.error().message()));
    process::Exit(1);
  }

  std::shared_ptr<selfupgrades::Scheduler> upgrades =
      selfupgrades::New(ravolt::New(ravolt::CurrentMeta()), (*env)->UserConfig);
  // The test build can show the root's hooks running.
  if (buildsettings::IsTestingBuild() && os::LookupEnv("TOLV_TESTING_HOOK_MARKERS")) {
    upgrades = std::make_shared<selfupgrades::MarkedScheduler>(upgrades, ios->Err());
  }

  auto root = commands::NewRootCommand(ctx, **env, upgrades);
  const std::vector<std::string> args = process::Arguments(argc, argv);
  errors::Error err = root->Execute(*ios, args);
  if (err) process::Exit(errorscmd::ExitCodeFor(err));

  (void)(*logger)->Sync();
  process::Exit(0);
}
