/*
 * Parses a "Target Size" list entry into bytes and turns a byte target into an average video rate.
 * SizeTargetOf gives a target only when the chosen profile offers one, has an encoder and the
 * entry parses. VideoKbpsForSize then spreads what is left after headroom and the sound's share
 * over the length.
 */
#include "profiles/size_target.h"

#include <cstdio>

#include "profiles/job_numbers.h"
#include "profiles/profile_traits.h"
#include "runtime/trim_blanks.h"

namespace profiles {
namespace {

// Kept aside from the target: a share for the container and the encoders' deviation, and a fixed part for
// headers and the index of a short file.
constexpr double kHeadroomShare = 0.04;
constexpr double kHeadroomBytes = 64'000;

}  // namespace

std::optional<std::int64_t> TargetBytesOf(std::string_view entry) {
  const std::string text(runtime::TrimBlanks(entry));
  // An entry must read amount, one space, unit. Text without a space, such as "Off", has no
  // target.
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  long long amount = 0;
  try {
    amount = ReadListInteger(text.substr(0, space), "Target Size");
  } catch (const JobChoiceError&) {
    return std::nullopt;
  }
  const std::string unit = text.substr(space + 1);
  // A zero or negative amount gives no target, and so does any unit other than exactly "MB" or
  // "GB".
  if (amount <= 0) return std::nullopt;
  if (unit == "MB") return static_cast<std::int64_t>(amount) * 1'000'000;
  if (unit == "GB") return static_cast<std::int64_t>(amount) * 1'000'000'000;
  return std::nullopt;
}

std::optional<SizeTarget> SizeTargetOf(const WindowChoices& choices) {
  const ProfileTraits& traits = TraitsOf(choices.ComboOutputFormat.SelectedText());
  // A negative Selected means no entry of the list is chosen.
  if (!traits.OffersTargetSize || traits.Encoding == nullptr || choices.ComboTargetSize.Selected < 0) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> bytes = TargetBytesOf(choices.ComboTargetSize.SelectedText());
  if (!bytes) return std::nullopt;
  // Either two-pass style counts as two passes; only kNone means one pass at the rate.
  return SizeTarget{*bytes, traits.Encoding->Passes != VideoEncoding::TwoPass::kNone};
}

double VideoKbpsForSize(std::int64_t bytes, double seconds, double sound_bps) {
  // A zero or negative length gives rate 0 instead of dividing by it.
  if (seconds <= 0) return 0;
  // Worked example: 25,000,000 bytes × 0.96 − 64,000 = 23,936,000 bytes, or 191,488,000 bits. Over
  // 100 s that is 1,914,880 bit/s, and less 128,000 of sound it leaves 1786.88 kbit/s. Sound above
  // the budget makes the result negative.
  const double usable_bits = (static_cast<double>(bytes) * (1.0 - kHeadroomShare) - kHeadroomBytes) * 8.0;
  return (usable_bits / seconds - sound_bps) / 1000.0;
}

std::string SizeText(std::int64_t bytes) {
  char text[32];
  // %.3g keeps three significant digits: 1,500,000,000 reads "1.5 GB" and 25,000,000 reads "25
  // MB".
  if (bytes >= 1'000'000'000) {
    std::snprintf(text, sizeof text, "%.3g GB", static_cast<double>(bytes) / 1e9);
  } else if (bytes >= 1'000'000) {
    std::snprintf(text, sizeof text, "%.3g MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.3g kB", static_cast<double>(bytes) / 1e3);
  }
  return text;
}

}  // namespace profiles
