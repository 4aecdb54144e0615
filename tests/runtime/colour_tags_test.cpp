// Colour tags read from codec parameters, codec contexts and frames: any number a damaged file leaves in
// them is read without loading it as the library's enum, and what the library does not define is
// "unspecified". The probe reads a damaged file's tags through the same place.
#include "runtime/colour_tags.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/dynamic_range.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Writes a raw number into an enum field, as a damaged header's bytes do.
template <class Field>
void Store(Field& field, int value) {
  static_assert(sizeof field == sizeof value);
  std::memcpy(&field, &value, sizeof value);
}

struct TagCase {
  int Primaries, Transfer, Matrix, Range;
  runtime::ColourTags Expected;
};

const TagCase kCases[] = {
    // Values the probe and the conversion fuzzer met: 238 and 66, and a negative one.
    {66, 238, 200, 7, {}},
    {-1, -5, -1, -1, {}},
    // Reserved values and the first past the library's list are unspecified too.
    {3, 3, 3, 3, {}},
    {0,
     0,
     15,
     3,
     {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED}},
    {13, 19, 15, 3, {}},
    // Known values stay, the gap's edges included; matrix 0 is RGB.
    {1, 1, 1, 1, {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG}},
    {22, 18, 14, 2, {AVCOL_PRI_EBU3213, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_ICTCP, AVCOL_RANGE_JPEG}},
    {9, 16, 0, 2, {AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG}},
    {12, 4, 9, 0, {AVCOL_PRI_SMPTE432, AVCOL_TRC_GAMMA22, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_UNSPECIFIED}},
};

TEST(ColourTags, EveryPlaceATagIsReadFromTakesOnlyKnownValues) {
  for (const TagCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.Primaries << "/" << c.Transfer << "/" << c.Matrix << "/" << c.Range);
    AVCodecParameters parameters{};
    Store(parameters.color_primaries, c.Primaries);
    Store(parameters.color_trc, c.Transfer);
    Store(parameters.color_space, c.Matrix);
    Store(parameters.color_range, c.Range);
    EXPECT_EQ(runtime::ColourTagsOf(parameters), c.Expected);

    AVCodecContext context{};
    Store(context.color_primaries, c.Primaries);
    Store(context.color_trc, c.Transfer);
    Store(context.colorspace, c.Matrix);
    Store(context.color_range, c.Range);
    EXPECT_EQ(runtime::ColourTagsOf(context), c.Expected);

    AVFrame frame{};
    Store(frame.color_primaries, c.Primaries);
    Store(frame.color_trc, c.Transfer);
    Store(frame.colorspace, c.Matrix);
    Store(frame.color_range, c.Range);
    EXPECT_EQ(runtime::ColourTagsOf(frame), c.Expected);
    // A frame's tag that means nothing leaves the stream's.
    const runtime::ColourTags stream{AVCOL_PRI_BT470BG, AVCOL_TRC_SMPTE170M, AVCOL_SPC_SMPTE170M,
                                     AVCOL_RANGE_MPEG};
    const runtime::ColourTags merged = runtime::ColourTagsOf(frame, stream);
    EXPECT_EQ(merged.Primaries,
              c.Expected.Primaries != AVCOL_PRI_UNSPECIFIED ? c.Expected.Primaries : stream.Primaries);
    EXPECT_EQ(merged.Transfer,
              c.Expected.Transfer != AVCOL_TRC_UNSPECIFIED ? c.Expected.Transfer : stream.Transfer);
    EXPECT_EQ(merged.Matrix, c.Expected.Matrix != AVCOL_SPC_UNSPECIFIED ? c.Expected.Matrix : stream.Matrix);
    EXPECT_EQ(merged.Range, c.Expected.Range != AVCOL_RANGE_UNSPECIFIED ? c.Expected.Range : stream.Range);
  }
}

TEST(ColourTags, OnlyAKnownTransferMakesAPictureHdr) {
  AVCodecParameters parameters{};
  Store(parameters.color_trc, 238);
  EXPECT_EQ(runtime::DynamicRangeOf(runtime::ColourTagsOf(parameters).Transfer),
            runtime::DynamicRange::kStandard);
  Store(parameters.color_trc, AVCOL_TRC_SMPTE2084);
  EXPECT_EQ(runtime::DynamicRangeOf(runtime::ColourTagsOf(parameters).Transfer), runtime::DynamicRange::kPq);
  Store(parameters.color_trc, AVCOL_TRC_ARIB_STD_B67);
  EXPECT_EQ(runtime::DynamicRangeOf(runtime::ColourTagsOf(parameters).Transfer), runtime::DynamicRange::kHlg);
}

}  // namespace
