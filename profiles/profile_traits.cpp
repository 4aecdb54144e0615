#include "profiles/profile_traits.h"

#include <utility>

namespace profiles {
namespace {

using TwoPass = VideoEncoding::TwoPass;

// Constant quality per level, "Highest" .. "Lowest"; speeds measured on two cores (docs/profiles.md).
// {options, quality option, levels, passes, statistics option, quality needs a zero rate}.
constexpr VideoEncoding kX264{"preset=fast", "crf", {18, 20, 22, 25, 28}, TwoPass::kStatisticsFile,
                              "stats",       false};
// An upload is encoded again by the site: it gets more of the picture.
constexpr VideoEncoding kX264Upload{"preset=fast", "crf", {16, 18, 20, 22, 24}, TwoPass::kStatisticsFile,
                                    "stats",       false};
constexpr VideoEncoding kX265{
    "preset=fast\nx265-params=log-level=error", "crf", {20, 22, 24, 26, 28}, TwoPass::kX265Params, "", false};
constexpr VideoEncoding kVp9{
    "deadline=good\ncpu-used=4\nrow-mt=1", "crf", {24, 28, 31, 34, 37}, TwoPass::kStatisticsFile, "", true};
// SVT-AV1 of this generation takes no second pass: one pass at the average rate.
constexpr VideoEncoding kSvtAv1{"preset=8", "crf", {24, 28, 32, 36, 40}, TwoPass::kNone, "", false};

constexpr ProfileTraits ModernVideo(const VideoEncoding& encoding, std::string_view tag, bool index_first) {
  ProfileTraits traits;
  traits.VideoTag = tag;
  traits.Encoding = &encoding;
  traits.SizesByHeight = true;
  traits.IndexFirst = index_first;
  traits.OriginalSound = true;
  traits.OriginalChannelsFirst = true;
  traits.OffersTargetSize = true;
  return traits;
}

constexpr ProfileTraits Device(const VideoEncoding& encoding, int max_frame_rate, int max_video_kbps,
                               bool stereo_first, std::string_view target_size) {
  ProfileTraits traits = ModernVideo(encoding, {}, true);
  traits.NeverEnlarge = true;
  traits.MaxFrameRate = max_frame_rate;
  traits.MaxVideoKbps = max_video_kbps;
  traits.OriginalChannelsFirst = !stereo_first;
  traits.TargetSizeFirst = target_size;
  // Phones, TVs and the sites' players take AAC up to 48 kHz.
  traits.MaxSampleRate = 48000;
  return traits;
}

constexpr ProfileTraits ModernAudio(bool lossless) {
  ProfileTraits traits;
  traits.OriginalSound = true;
  traits.OriginalChannelsFirst = true;
  traits.Lossless = lossless;
  return traits;
}

constexpr ProfileTraits AnimatedPicture() {
  ProfileTraits traits;
  traits.AnimatedPicture = true;
  return traits;
}

constexpr ProfileTraits DivX() {
  ProfileTraits traits;
  traits.VideoTag = "DIVX";
  return traits;
}

constexpr ProfileTraits DvdDisc() {
  ProfileTraits traits;
  traits.DvdTarget = true;
  return traits;
}

constexpr std::pair<std::string_view, ProfileTraits> kTraits[] = {
    {"AVI - DivX Video (*.avi)", DivX()},
    {"DVD Compatible MPEG-2 Movie (*.mpg)", DvdDisc()},
    {"MP4 - H.264 Video (*.mp4)", ModernVideo(kX264, {}, true)},
    {"MP4 - H.265/HEVC Video (*.mp4)", ModernVideo(kX265, "hvc1", true)},
    {"MKV - H.265/HEVC Video (*.mkv)", ModernVideo(kX265, {}, false)},
    {"WebM - VP9 Video (*.webm)", ModernVideo(kVp9, {}, false)},
    {"MKV - AV1 Video (*.mkv)", ModernVideo(kSvtAv1, {}, false)},
    {"MP4 - AV1 Video (*.mp4)", ModernVideo(kSvtAv1, {}, true)},
    {"GIF - Animated Picture (*.gif)", AnimatedPicture()},
    {"Opus Audio (*.opus)", ModernAudio(false)},
    {"FLAC - Free Lossless Audio (*.flac)", ModernAudio(true)},
    {"ALAC - Apple Lossless Audio (*.m4a)", ModernAudio(true)},
    // Level 4.2 (1080p60) takes 62.5 Mbit/s of High profile, 5.1 (2160p30) 300; chat apps and mail want
    // little.
    {"Android Phone (*.mp4)", Device(kX264, 60, 20000, false, {})},
    {"iPhone & iPad (*.mp4)", Device(kX264, 60, 40000, false, {})},
    {"Smart TV & Chromecast (*.mp4)", Device(kX264, 60, 20000, false, {})},
    {"YouTube Upload (*.mp4)", Device(kX264Upload, 60, 0, false, {})},
    {"Chat & Social - 10 MB (*.mp4)", Device(kX264, 30, 8000, true, "10 MB")},
    {"E-mail - 25 MB (*.mp4)", Device(kX264, 30, 8000, true, "25 MB")},
};

constexpr ProfileTraits kNoTraits{};

}  // namespace

const ProfileTraits& TraitsOf(std::string_view display_name) {
  for (const auto& [name, traits] : kTraits) {
    if (name == display_name) return traits;
  }
  return kNoTraits;
}

}  // namespace profiles
