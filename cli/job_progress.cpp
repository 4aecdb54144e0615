/*
 * Turns the engine's progress records into one line of text (an optional bar, the percent or the
 * elapsed time, the frame rate, the output size and the time left) and shows it in one board row
 * per job. Start prints the file's heading line and resets the timing, Report rewrites the row at
 * most once per interval (the final report always gets through), StartRun restarts the clock for a
 * further pass of the same file, and Finish leaves the row's last text on the board. The caller
 * passes the current time in, so the class reads no clock itself.
 */
#include "cli/job_progress.h"

#include <algorithm>
#include <cstdint>

#include "runtime/time_text.h"

namespace cli {
namespace {

constexpr int kBarWidth = 24;

std::string SizeText(std::int64_t bytes) {
  char text[32];
  // Negative sizes count as zero; megabytes are decimal, so 1,234,567 bytes prints "1.2 MB".
  const double megabytes = static_cast<double>(std::max<std::int64_t>(bytes, 0)) / 1e6;
  std::snprintf(text, sizeof text, "%.1f MB", megabytes);
  return text;
}

std::string ClockText(std::chrono::seconds seconds) {
  const long long total = seconds.count();
  char text[32];
  // Hours do not wrap at 24: 3725 seconds gives "01:02:05" and 90000 seconds gives "25:00:00".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

std::string Bar(int percent) {
  // Integer division rounds down: 45 percent fills 45*24/100 = 10 cells, then a '>' and 13 spaces,
  // so the inside is always 24 characters; an unknown percent (-1) fills nothing and puts a space
  // in place of the '>'.
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '=');
  if (filled < kBarWidth) {
    bar += percent >= 0 ? '>' : ' ';
    bar.append(static_cast<std::size_t>(kBarWidth - filled - 1), ' ');
  }
  return bar + "]";
}

}  // namespace

int PercentDone(const engine::TProgressInfo& info) {
  if (info.TotalDuration <= 0) return -1;
  if (info.CurrentDuration <= 0) return 0;
  if (info.CurrentDuration >= info.TotalDuration) return 100;
  return static_cast<int>(info.CurrentDuration * 100 / info.TotalDuration);
}

std::optional<std::chrono::seconds> TimeLeft(std::chrono::steady_clock::duration elapsed, int percent) {
  // Too early a guess swings wildly: none before the first second or the first percent.
  if (percent <= 0 || elapsed < std::chrono::seconds(1)) return std::nullopt;
  // Scales the elapsed time up to the whole job: 10 s at 25 percent makes 40 s in all, so 30 s are
  // left, rounded up to whole seconds.
  const auto whole = elapsed * 100 / percent;
  return std::chrono::ceil<std::chrono::seconds>(whole - elapsed);
}

std::string JobProgressText(const engine::TProgressInfo& info, std::optional<std::chrono::seconds> left,
                            bool with_bar) {
  const int percent = PercentDone(info);
  std::string text;
  if (with_bar) text = Bar(percent) + " ";
  char percent_text[8];
  std::snprintf(percent_text, sizeof percent_text, "%3d%%", percent);
  // With an unknown total there is no percent, so the position reached in the source is shown in
  // its place.
  text += percent >= 0 ? std::string(percent_text) : runtime::TimeText(info.CurrentDuration);
  if (info.FrameNumber >= 0) text += "  fps=" + std::to_string(std::max(info.FPS, 0));
  text += "  size=" + SizeText(info.CurrentSize);
  if (left) text += "  left " + ClockText(*left);
  return text;
}

JobProgress::JobProgress(ProgressBoard& board, int row, bool with_bar, std::chrono::milliseconds interval)
    : board_(board), row_(row), with_bar_(with_bar), interval_(interval) {}

void JobProgress::Start(std::size_t number, std::size_t count, const std::string& file,
                        const std::string& output, Clock::time_point now) {
  // Closes whatever the previous file left in this row before the new file's heading is printed.
  board_.Close(row_);
  label_ = "[" + std::to_string(number) + "/" + std::to_string(count) + "] ";
  run_.clear();
  started_ = now;
  last_printed_.reset();
  board_.Print(label_ + file + " -> " + output);
}

void JobProgress::Report(const engine::TProgressInfo& info, Clock::time_point now) {
  // A report with a negative FileIndex counts as the last one: it skips the throttle and shows no
  // time left.
  const bool final_report = info.FileIndex < 0;
  if (!final_report && last_printed_ && now - *last_printed_ < interval_) return;
  last_printed_ = now;
  const std::optional<std::chrono::seconds> left =
      final_report ? std::nullopt : TimeLeft(now - started_, PercentDone(info));
  board_.Show(row_, label_ + run_ + JobProgressText(info, left, with_bar_));
}

void JobProgress::StartRun(const std::string& run, Clock::time_point now) {
  // The trailing space keeps the run's name apart from the progress text; an empty run adds
  // nothing.
  run_ = run.empty() ? std::string() : run + " ";
  started_ = now;
  last_printed_.reset();
}

void JobProgress::Finish() {
  board_.Close(row_);
}

}  // namespace cli
