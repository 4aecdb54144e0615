// The length a file really has: a container's length written ahead of its data, or estimated from its bit
// rate, is checked against its last packets, and a file without one is read through, always within a budget.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "probe/av_probe.h"
#include "runtime/library_loader.h"
#include "support/media_fixtures.h"
#include "support/untrusted_media.h"

namespace {

using Source = probe::TMeasuredLength::Source;

constexpr std::chrono::milliseconds kGenerousBudget{20000};

struct LengthCase {
  const char* Name;
  std::filesystem::path (*File)();
  double Seconds;    // the length the file really has
  double Tolerance;  // a frame, or a sound packet or two
  Source From;
};

void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.Name;
}

const LengthCase kCases[] = {
    {"fragmented MP4 claiming hours", untrusted_media::FragmentedClaimingHours, 1.0, 0.1,
     Source::kLastPackets},
    {"AVI header far too long", untrusted_media::AviHeaderFarTooLong, 2.0, 0.1, Source::kLastPackets},
    {"Matroska header too short", untrusted_media::MatroskaHeaderTooShort, 3.0, 0.1, Source::kLastPackets},
    {"MP3 with trailing garbage", untrusted_media::Mp3WithTrailingGarbage, 2.8, 0.1, Source::kEveryPacket},
    {"raw H.264", untrusted_media::RawH264, 2.0, 0.05, Source::kEveryPacket},
    {"a well-made MP4", media_test::H264AacMp4, 3.0, 0.1, Source::kContainer},
    {"a transport stream", [] { return untrusted_media::TransportStreamWithUnreadablePicture(); }, 1.0, 0.2,
     Source::kContainer},
};

class MeasuredLength : public ::testing::TestWithParam<LengthCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries)); }
  probe::TAVProbe probe_;
};

TEST_P(MeasuredLength, IsWhatThePacketsHoldAndSaysWhy) {
  const LengthCase& c = GetParam();
  const std::filesystem::path file = c.File();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(probe_.Open(file.string())) << probe_.LastError();
  const probe::TMeasuredLength length = probe_.MeasureLength(kGenerousBudget);
  EXPECT_NEAR(static_cast<double>(length.Duration) / 1e6, c.Seconds, c.Tolerance) << length.Why;
  EXPECT_EQ(length.From, c.From) << length.Why;
  // The reason names the length used and, where it is not the container's, what the container said.
  EXPECT_FALSE(length.Why.empty());
  if (c.From == Source::kLastPackets) {
    EXPECT_NE(length.Why.find("the container claims"), std::string::npos) << length.Why;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MeasuredLength, ::testing::ValuesIn(kCases));

TEST(MeasuredLengthBudget, AFileThatCannotBeReadInTimeKeepsWhatItsContainerSays) {
  ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
  probe::TAVProbe probe;
  // Without a budget, a raw stream has no length at all, and an estimate stays an estimate.
  ASSERT_TRUE(probe.Open(untrusted_media::RawH264().string()));
  probe::TMeasuredLength length = probe.MeasureLength(std::chrono::milliseconds(0));
  EXPECT_EQ(length.Duration, -1);
  EXPECT_EQ(length.From, Source::kUnknown);
  ASSERT_TRUE(probe.Open(untrusted_media::Mp3WithTrailingGarbage().string()));
  length = probe.MeasureLength(std::chrono::milliseconds(0));
  EXPECT_NEAR(static_cast<double>(length.Duration) / 1e6, 12.2, 0.2);
  EXPECT_EQ(length.From, Source::kContainer);
  // Nothing open: nothing known.
  probe.Close();
  EXPECT_EQ(probe.MeasureLength(kGenerousBudget).Duration, -1);
}

}  // namespace
