/*
 * Binds the media libraries once, then opens each named file with the engine's probe and prints a
 * summary line and the description lines. A file that cannot be opened sets status 1, and the loop
 * goes on with the next file.
 */
#include "cli/probe_mode.h"

#include <cstdio>

#include "engine/vidrel.h"
#include "probe/av_probe.h"
#include "profiles/source_facts.h"
#include "runtime/program_folder.h"

namespace cli {

int RunProbeMode(const std::vector<std::string>& files) {
  engine::TVidrel vidrel;
  if (!vidrel.LoadMediaLibraries(runtime::ProgramFolder())) {
    std::fprintf(stderr, "tarvello-convert: the media libraries cannot be bound: %s\n",
                 vidrel.LastErrorText().c_str());
    return 1;
  }
  probe::TAVProbe& probe = vidrel.Probe();
  int status = 0;
  for (const std::string& file : files) {
    if (!probe.Open(file)) {
      // The probe's text names the file already.
      std::fprintf(stderr, "tarvello-convert: %s\n", probe.LastError().c_str());
      status = 1;
      continue;
    }
    const profiles::SourceFacts facts = profiles::ReadOpenedSourceFacts(probe, file);
    std::printf("%s: %s, %s, %s\n", file.c_str(), probe.ContainerFormatName().c_str(),
                profiles::DurationColumnText(facts).c_str(),
                facts.Picture ? profiles::PictureSizeText(facts.Picture).c_str() : "no video");
    // The facts were read while the file was open, so the probe can close before their lines are
    // printed.
    probe.Close();
    for (const std::string& line : facts.Description)
      std::printf("  %s\n", line.c_str());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace cli
