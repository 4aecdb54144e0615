// What a profile does beyond its parameter lists, as data of the profile: the FourCC its players look for,
// whether it makes a disc's stream, and for today's codecs the encoder's settings and the limits of the
// devices the profile is for. Looked up by the profile's row text, once, where the lists are filled and
// where the job is built.
#pragma once

#include <array>
#include <string_view>

namespace profiles {

// How an encoder of today is driven: constant quality at a level per quality choice, at a speed that suits
// a machine of two cores.
struct VideoEncoding {
  // Encoder options as name=value lines, given to every job of the profile ("preset=fast").
  std::string_view Options;
  // The option that sets constant quality, and its value for "Highest" .. "Lowest".
  std::string_view QualityOption;
  std::array<int, 5> QualityLevels;
  // How the encoder makes two passes at an average rate, which a size target uses: not at all (one pass at
  // the rate: SVT-AV1 of this generation ignores a second pass), with the engine's statistics file ("pass",
  // "passlogfile"; StatisticsOption names the encoder's own file besides, x264's "stats"), or through x265's
  // own parameters ("pass", "stats" in "x265-params").
  enum class TwoPass { kNone, kStatisticsFile, kX265Params };
  TwoPass Passes = TwoPass::kNone;
  std::string_view StatisticsOption;
  // The encoder takes constant quality only with its bit rate at 0 (else the rate caps the quality).
  bool QualityNeedsZeroRate = false;
};

struct ProfileTraits {
  // Written as the video stream's FourCC instead of the codec's own ("DIVX" for players that look for a
  // DivX file, "hvc1" for Apple's players of HEVC); empty: the codec's own.
  std::string_view VideoTag;
  // The stream is made for a DVD player: the engine's DVD target, its norm (PAL or NTSC) taken from the
  // frame rate.
  bool DvdTarget = false;
  // Today's video encoder and how it is driven; null: the profile's bit rates as they are.
  const VideoEncoding* Encoding = nullptr;
  // Its sizes are heights ("1080p") of the shorter side, the source's shape kept (a portrait clip stays
  // portrait).
  bool SizesByHeight = false;
  // A source smaller than the chosen size keeps its own size: the devices scale up better than an encoder.
  bool NeverEnlarge = false;
  // "Auto" keeps the source's frame rate up to this many frames per second; 0: no limit.
  int MaxFrameRate = 0;
  // The highest video rate the devices take (kbit/s): the encoder's buffer model keeps the stream under it
  // (and so within their level), and a size target's rate never goes above it; 0: no limit.
  int MaxVideoKbps = 0;
  // The index before the media (MP4 "faststart"), so that a player starts before the whole file is there.
  bool IndexFirst = false;
  // "Original" sampling rate and channels are offered; OriginalChannelsFirst: "Original" is the channels
  // selected first (else "Stereo").
  bool OriginalSound = false;
  bool OriginalChannelsFirst = false;
  // The sound is lossless (FLAC, ALAC): no bit rate, the source's depth (16 or 24 bits) kept.
  bool Lossless = false;
  // The highest sampling rate the devices play (Hz): a faster source ("Original") is resampled to it; 0: the
  // encoder's own limit.
  int MaxSampleRate = 0;
  // "Target Size :" is offered, with this entry selected first ("Off" when empty).
  bool OffersTargetSize = false;
  std::string_view TargetSizeFirst;
  // A picture that moves without sound (GIF): a palette made from the clip, looping forever.
  bool AnimatedPicture = false;
};

// The traits of the profile whose row text is display_name; a row without any gets the empty traits.
const ProfileTraits& TraitsOf(std::string_view display_name);

}  // namespace profiles
