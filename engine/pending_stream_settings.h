// The settings a new output stream takes over from the pending values of its kind and uses up: its encoder
// (or copy), the switch that turns the kind off, its language and its bitstream filters. Saved, they can be
// given to further streams of the kind, or put back after a stream that must not use them up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/pending_values.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace engine {

struct PendingStreamSettings {
  std::optional<std::string> CodecName;
  bool StreamCopy = false;
  bool Disable = false;
  std::string Language;
  std::vector<std::string> BitstreamFilters;

  static PendingStreamSettings Save(TPendingValues& p, AVMediaType kind) {
    const Fields fields = FieldsOf(p, kind);
    return {fields.CodecName, fields.StreamCopy, fields.Disable, fields.Language, fields.BitstreamFilters};
  }

  // with_language false: the language stays as it is (a language given names one stream).
  void RestoreInto(TPendingValues& p, AVMediaType kind, bool with_language) const {
    Fields fields = FieldsOf(p, kind);
    fields.CodecName = CodecName;
    fields.StreamCopy = StreamCopy;
    fields.Disable = Disable;
    if (with_language) fields.Language = Language;
    fields.BitstreamFilters = BitstreamFilters;
  }

  static void Clear(TPendingValues& p, AVMediaType kind) {
    PendingStreamSettings{}.RestoreInto(p, kind, true);
  }

 private:
  struct Fields {
    std::optional<std::string>& CodecName;
    bool& StreamCopy;
    bool& Disable;
    std::string& Language;
    std::vector<std::string>& BitstreamFilters;
  };
  static Fields FieldsOf(TPendingValues& p, AVMediaType kind) {
    if (kind == AVMEDIA_TYPE_VIDEO) {
      return {p.VideoCodecName, p.VideoStreamCopy, p.DisableVideo, p.VideoLanguage, p.VideoBitstreamFilters};
    }
    if (kind == AVMEDIA_TYPE_AUDIO) {
      return {p.AudioCodecName, p.AudioStreamCopy, p.DisableAudio, p.AudioLanguage, p.AudioBitstreamFilters};
    }
    return {p.SubtitleCodecName, p.SubtitleStreamCopy, p.DisableSubtitle, p.SubtitleLanguage,
            p.SubtitleBitstreamFilters};
  }
};

}  // namespace engine
