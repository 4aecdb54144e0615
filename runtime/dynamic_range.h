// Whether a picture is high dynamic range: its transfer characteristic says how its code values map to
// light. PQ (SMPTE ST 2084) and HLG (ARIB STD-B67) pictures look grey and flat when shown as the usual
// BT.709 pictures, so an 8-bit output tone-maps them.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace runtime {

enum class DynamicRange { kStandard, kPq, kHlg };

inline DynamicRange DynamicRangeOf(AVColorTransferCharacteristic transfer) {
  switch (transfer) {
    case AVCOL_TRC_SMPTE2084:
      return DynamicRange::kPq;
    case AVCOL_TRC_ARIB_STD_B67:
      return DynamicRange::kHlg;
    default:
      return DynamicRange::kStandard;
  }
}

// "HDR (PQ)", "HDR (HLG)"; empty for a standard picture.
inline const char* DynamicRangeText(DynamicRange range) {
  switch (range) {
    case DynamicRange::kPq:
      return "HDR (PQ)";
    case DynamicRange::kHlg:
      return "HDR (HLG)";
    case DynamicRange::kStandard:
      break;
  }
  return "";
}

}  // namespace runtime
