#include "runtime/picture_rate.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "runtime/stream_kind.h"

namespace runtime {
namespace {

bool Known(AVRational rate) {
  return rate.num > 0 && rate.den > 0;
}

// Whether rate is 1/time_base, compared without overflow.
bool IsTimeBaseHint(AVRational rate, AVRational time_base) {
  return Known(time_base) &&
         static_cast<long long>(rate.num) * time_base.num == static_cast<long long>(rate.den) * time_base.den;
}

}  // namespace

AVRational PictureRateOf(AVRational base_rate, AVRational average_rate, AVRational time_base) {
  if (Known(base_rate) && !IsTimeBaseHint(base_rate, time_base)) return base_rate;
  if (Known(average_rate)) return average_rate;
  if (Known(base_rate) && static_cast<long long>(base_rate.num) <=
                              static_cast<long long>(kMostPicturesPerSecond) * base_rate.den) {
    return base_rate;
  }
  return AVRational{0, 0};
}

AVRational PictureRateOf(const AVStream& stream) {
  return PictureRateOf(stream.r_frame_rate, stream.avg_frame_rate, stream.time_base);
}

bool HoldsMovingPictures(const AVStream& stream) {
  if (IsAttachedPicture(stream)) return false;
  // nb_frames is 0 both when a container says nothing and when its index holds no sample; an index that
  // holds none leaves the rates unmeasured.
  return !(stream.nb_frames == 0 && !Known(stream.avg_frame_rate) && !Known(PictureRateOf(stream)));
}

}  // namespace runtime
