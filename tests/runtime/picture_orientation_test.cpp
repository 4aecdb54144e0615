// Display matrices read as turns and mirrors, and the filter chains that show the stored picture as meant.
#include "runtime/picture_orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "support/rotated_clip.h"

namespace {

using media_test::Corner;

// Pairs a matrix from `media_test` with the orientation it should read as, the clockwise turn a
// player applies and the text describing it.
struct OrientationCase {
  media_test::Turn Turn;
  runtime::PictureOrientation Expected;  // Transpose, MirrorX, MirrorY
  int ClockwiseDegrees;
  const char* Text;
};

// Each matrix as the containers store it, with what a player does with it.
const OrientationCase kCases[] = {
    {media_test::kUpright, {false, false, false}, 0, ""},
    {media_test::kClockwise90, {true, true, false}, 90, "turned 90° clockwise"},
    {media_test::kHalfTurn, {false, true, true}, 180, "turned 180°"},
    {media_test::kCounterClockwise90, {true, false, true}, 270, "turned 270° clockwise"},
    {media_test::kMirrorLeftRight, {false, true, false}, 0, "mirrored"},
    {media_test::kMirrorTopBottom, {false, false, true}, 180, "mirrored and turned 180°"},
    {media_test::kTransposed, {true, false, false}, 270, "mirrored and turned 270° clockwise"},
    {media_test::kAntiTransposed, {true, true, true}, 90, "mirrored and turned 90° clockwise"},
};

// For each of the eight matrices: upright only when the marker stays top left with sides
// unswapped; mirrored exactly when the determinant is negative; the shown size swaps width and
// height when the sides swap; the filter chain is empty exactly when upright.
TEST(PictureOrientation, EightMatricesReadAsTheirTurnsAndMirrors) {
  for (const OrientationCase& c : kCases) {
    SCOPED_TRACE(c.Turn.Name);
    const runtime::PictureOrientation orientation = runtime::OrientationOfMatrix(c.Turn.Matrix.data());
    EXPECT_EQ(orientation, c.Expected);
    EXPECT_EQ(orientation.IsUpright(), c.Turn.MarkerShownAt == Corner::kTopLeft && !c.Turn.SwapsSides);
    EXPECT_EQ(orientation.ClockwiseDegrees(), c.ClockwiseDegrees);
    EXPECT_EQ(runtime::OrientationText(orientation), c.Text);
    // A mirror image has a negative determinant.
    const double determinant = static_cast<double>(c.Turn.Matrix[0]) * c.Turn.Matrix[4] -
                               static_cast<double>(c.Turn.Matrix[1]) * c.Turn.Matrix[3];
    EXPECT_EQ(orientation.Mirrored(), determinant < 0);
    // For kClockwise90 the sides swap, so a 320 by 240 picture is shown 240 wide and 320 high.
    EXPECT_EQ(orientation.ShownWidth(320, 240), c.Turn.SwapsSides ? 240 : 320);
    EXPECT_EQ(orientation.ShownHeight(320, 240), c.Turn.SwapsSides ? 320 : 240);
    EXPECT_EQ(runtime::OrientationFilterChain(orientation).empty(), orientation.IsUpright());
  }
}

TEST(PictureOrientation, ScaledOrSlightlyTurnedMatricesReadAsTheNearestQuarterTurn) {
  const double pi = std::acos(-1.0);
  // Builds a rotation matrix scaled by `scale`, with 65536 standing for 1.0; 10° at scale 1 gives
  // about 64540 and 11380, and that still reads as 0°.
  const auto turned = [pi](double degrees, double scale) {
    // Clockwise on the screen (y down): (p, q) is shown at (p cos - q sin, p sin + q cos).
    const double c = std::cos(degrees * pi / 180) * scale * 65536;
    const double s = std::sin(degrees * pi / 180) * scale * 65536;
    return media_test::DisplayMatrix{static_cast<std::int32_t>(std::lround(c)),
                                     static_cast<std::int32_t>(std::lround(s)),
                                     0,
                                     static_cast<std::int32_t>(std::lround(-s)),
                                     static_cast<std::int32_t>(std::lround(c)),
                                     0,
                                     0,
                                     0,
                                     media_test::kW};
  };
  const struct {
    double Degrees;
    double Scale;
    int Expected;
  } cases[] = {{0, 2.0, 0}, {10, 1.0, 0}, {80, 1.0, 90}, {95, 0.5, 90}, {185, 1.0, 180}, {265, 3.0, 270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Degrees) + "° x" + std::to_string(c.Scale));
    const media_test::DisplayMatrix matrix = turned(c.Degrees, c.Scale);
    const runtime::PictureOrientation orientation = runtime::OrientationOfMatrix(matrix.data());
    EXPECT_FALSE(orientation.Mirrored());
    EXPECT_EQ(orientation.ClockwiseDegrees(), c.Expected);
  }
}

// Matrices that cannot describe a picture, all zero, singular or with an axis squashed to nothing,
// read as upright, with no filter chain and no text.
TEST(PictureOrientation, DegenerateMatricesReadAsUpright) {
  const media_test::DisplayMatrix cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},                                       // nothing written
      {0x10000, 0x10000, 0, 0x10000, 0x10000, 0, 0, 0, media_test::kW},  // both columns alike: no picture
      {0x10000, 0, 0, 0, 0, 0, 0, 0, media_test::kW},                    // one axis squashed to nothing
      {0, 0x10000, 0, 0, 0, 0, 0, 0, media_test::kW},
  };
  for (const media_test::DisplayMatrix& matrix : cases) {
    SCOPED_TRACE(std::to_string(matrix[0]) + " " + std::to_string(matrix[1]) + " " +
                 std::to_string(matrix[3]) + " " + std::to_string(matrix[4]));
    const runtime::PictureOrientation orientation = runtime::OrientationOfMatrix(matrix.data());
    EXPECT_TRUE(orientation.IsUpright());
    EXPECT_EQ(runtime::OrientationFilterChain(orientation), "");
    EXPECT_EQ(runtime::OrientationText(orientation), "");
  }
}

// The chain, applied by the ffmpeg tool to the stored picture, shows it as the tool itself does when it
// follows the matrix: the marker in the same corner, the sides the same way round.
TEST(PictureOrientation, FilterChainShowsTheStoredPictureAsTheMatrixMeans) {
  // For each turn, a marker clip carrying that matrix is decoded twice: once by the ffmpeg tool
  // with autorotation off and the chain applied, once by the tool following the matrix itself.
  for (const media_test::Turn& turn : media_test::kAllTurns) {
    SCOPED_TRACE(turn.Name);
    const std::filesystem::path clip = media_test::TurnedMarkerClip(turn);
    ASSERT_FALSE(clip.empty());
    const std::string chain =
        runtime::OrientationFilterChain(runtime::OrientationOfMatrix(turn.Matrix.data()));
    // `-noautorotate` keeps the tool from turning the picture, so only the chain does; one frame
    // is written to stdout as PPM, with errors merged into the output.
    const media_test::CommandResult decoded =
        media_test::RunCommand("ffmpeg -nostdin -v error -noautorotate -i " + media_test::Quoted(clip) +
                               " -frames:v 1 " + (chain.empty() ? std::string() : "-vf " + chain + " ") +
                               "-pix_fmt rgb24 -c:v ppm -f image2pipe - 2>&1");
    const media_test::RgbPicture by_chain = media_test::RgbPictureOfPpm(decoded.Output);
    const media_test::RgbPicture by_tool = media_test::FirstPicture(clip);
    // A width of 0 means no picture was decoded; the start of the tool's output is shown to tell
    // why.
    ASSERT_GT(by_chain.Width, 0) << decoded.Output.substr(0, 200);
    EXPECT_EQ(by_chain.Width, by_tool.Width);
    EXPECT_EQ(by_chain.Height, by_tool.Height);
    // The stored picture is 320 by 240, so a turn that swaps sides must come out 240 wide.
    EXPECT_EQ(by_chain.Width, turn.SwapsSides ? 240 : 320);
    // Both pictures must show the marker in the corner the turn expects.
    EXPECT_EQ(media_test::CornerName(media_test::MarkerCorner(by_chain)),
              media_test::CornerName(turn.MarkerShownAt));
    EXPECT_EQ(media_test::CornerName(media_test::MarkerCorner(by_tool)),
              media_test::CornerName(turn.MarkerShownAt));
  }
}

}  // namespace
