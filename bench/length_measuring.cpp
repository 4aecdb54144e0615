// The cost of measuring a file's length from its packets, on top of opening it with the probe.
//
//   length_measuring ROUNDS FILE...
//     For each file, ROUNDS times: opens it with the probe and closes it (the probe of the file list), then
//     opens it and measures its length (probe::MeasureLength, as the file list and every job now do). Prints
//     "file open_ms measured_ms added_ms length_s source" per file: the medians of both and their difference,
//     the length found and where it came from.
//
// Exit status 1 when a file cannot be opened.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe/av_probe.h"
#include "runtime/library_loader.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const char* SourceName(probe::TMeasuredLength::Source source) {
  switch (source) {
    case probe::TMeasuredLength::Source::kContainer:
      return "container";
    case probe::TMeasuredLength::Source::kLastPackets:
      return "last-packets";
    case probe::TMeasuredLength::Source::kEveryPacket:
      return "every-packet";
    default:
      return "unknown";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  if (!runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries)) {
    std::fprintf(stderr, "the media libraries cannot be bound: %s\n",
                 runtime::FFmpegLoader().LastError().c_str());
    return 1;
  }
  probe::TAVProbe probe;
  for (int at = 2; at < argc; ++at) {
    const std::string file = argv[at];
    std::vector<double> open_times;
    std::vector<double> measured_times;
    probe::TMeasuredLength length;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      if (!probe.Open(file)) {
        std::fprintf(stderr, "%s\n", probe.LastError().c_str());
        return 1;
      }
      probe.Close();
      open_times.push_back(MillisecondsSince(start));
      start = std::chrono::steady_clock::now();
      probe.Open(file);
      length = probe.MeasureLength(std::chrono::milliseconds(2000));
      probe.Close();
      measured_times.push_back(MillisecondsSince(start));
    }
    const double open_ms = Median(open_times);
    const double measured_ms = Median(measured_times);
    std::printf("%s %.1f %.1f %.1f %.2f %s\n", file.c_str(), open_ms, measured_ms, measured_ms - open_ms,
                static_cast<double>(length.Duration) / 1e6, SourceName(length.From));
  }
  return 0;
}
