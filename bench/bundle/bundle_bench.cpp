// Analyses a directory and packs its bundle, as a deploy does, and reports
// the wall time of each step. Used by run.sh beside the tar pipelines.
//   bundle_bench DIR [THREADS] [OUT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pkg/deployments/bundle.h"
#include "pkg/deployments/directory.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bundle_bench DIR [THREADS] [OUT]\n");
    return 2;
  }
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  iostreams::TestIOStreams quiet;  // the lines a deploy would print are not wanted here

  auto t0 = Clock::now();
  auto dir = deployments::NewDirectory(argv[1], quiet);
  if (!dir.ok()) {
    std::fprintf(stderr, "%s\n", dir.error().message().c_str());
    return 1;
  }
  auto t1 = Clock::now();
  auto bundle = deployments::PackBundle(*dir, quiet, threads);
  if (!bundle.ok()) {
    std::fprintf(stderr, "%s\n", bundle.error().message().c_str());
    return 1;
  }
  auto t2 = Clock::now();
  std::printf("paths %zu analysis_ms %.1f pack_ms %.1f bundle_bytes %zu md5 %s\n",
              dir->RelativeFileNames().size(), ms(t1 - t0), ms(t2 - t1), bundle->size(),
              bundle->MD5Base64().c_str());
  if (argc > 3) {
    std::ofstream out(argv[3], std::ios::binary);
    for (const auto& piece : bundle->Pieces()) out << piece;
  }
  return 0;
}
