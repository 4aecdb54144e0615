// The picture rate of a stream: the container's base rate, except where it is only the time base read
// backwards (an empty MP4 track reads as 90000 a second), then the measured average.
#include "runtime/picture_rate.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
  const char* What;
  AVRational Base, Average, TimeBase;
  AVRational Expected;
};

const RateCase kCases[] = {
    {"a constant-rate stream", {25, 1}, {25, 1}, {1, 90000}, {25, 1}},
    {"a variable-rate phone clip: the base rate", {30, 1}, {2997, 100}, {1, 600}, {30, 1}},
    {"an empty MP4 track", {90000, 1}, {0, 0}, {1, 90000}, {0, 0}},
    {"a base rate that is the time base's hint", {1000, 1}, {24000, 1001}, {1, 1000}, {24000, 1001}},
    {"an AVI, whose time base is its rate", {25, 1}, {0, 0}, {1, 25}, {25, 1}},
    {"no base rate", {0, 1}, {15, 1}, {1, 15360}, {15, 1}},
    {"nothing known", {0, 0}, {0, 0}, {0, 0}, {0, 0}},
};

TEST(PictureRate, TheTimeBaseHintNeverStandsForARate) {
  for (const RateCase& c : kCases) {
    SCOPED_TRACE(c.What);
    const AVRational rate = runtime::PictureRateOf(c.Base, c.Average, c.TimeBase);
    EXPECT_EQ(rate.num, c.Expected.num);
    EXPECT_EQ(rate.den, c.Expected.den);
  }
}

}  // namespace
