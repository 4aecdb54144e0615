// Which of a source's streams a conversion can read. A picture or sound stream that cannot be decoded (no
// decoder for its codec, an unknown codec, no picture size or format, a variant of its codec this library
// generation does not read) or that holds nothing is left out before the run starts, with a line that says
// which and why; the conversion takes the rest. A cover picture the library cannot read is left out alike.
// Data streams (timed metadata, camera motion) are never converted and never counted here.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine/engine_records.h"
#include "probe/av_probe.h"

namespace profiles {

// How long the trial decoding of a source's streams may take; a stream not decided by then is kept.
inline constexpr std::chrono::milliseconds kStreamTrialBudget{1500};

// The streams of the file at path that a conversion leaves out, in the file's order, each with its line:
// "sound track 2 left out: no decoder for codec 'mpegh_3d_audio'", "video track 2 left out: it holds no
// pictures". Tracks are counted from 1 within their kind, as the sound track choice counts them. Each stream
// that passes the checks of its parameters is decoded from its first packets (its first key frame on) until
// it gives a frame; a stream whose packets all fail, or that has none up to the end of the file, is left out.
// Opens the file with probe and closes it again; nothing when it cannot be opened (opening it for the job
// says why).
std::vector<engine::TLeftOutStream> FindUnusableStreams(
    probe::TCustomAVProbe& probe, const std::string& path,
    std::chrono::milliseconds budget = kStreamTrialBudget);

}  // namespace profiles
