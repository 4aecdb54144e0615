// Builds one conversion job from the window's choices: the output name, the input and output option
// records, and the engine calls that start it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/engine_records.h"
#include "engine/vidrel.h"
#include "profiles/output_check.h"
#include "profiles/size_target.h"
#include "profiles/source_contents.h"
#include "profiles/source_facts.h"
#include "profiles/unique_output_name.h"
#include "profiles/window_choices.h"
#include "probe/av_probe.h"

namespace profiles {

// One row of the file list, as the builder reads it.
struct JobSource {
  std::string Path;       // the input file's full path
  bool HasVideo = false;  // the source holds a video stream that is no cover picture
  std::optional<PictureSize> Picture = std::nullopt;          // its shown size, where the probe read it
  std::optional<SoundTrackChoice> SoundTrack = std::nullopt;  // the row's own choice; none: the choices'
};

// The job of a file the probe read (a file it could not read has neither video nor picture).
JobSource JobSourceOf(std::string path, const SourceFacts& facts,
                      std::optional<SoundTrackChoice> sound_track = std::nullopt);

// The engine's AudioVolume for the output-volume spin value (0..200 in steps of 20; 256 is unchanged, the
// top value 600); a value not in the table gives 256.
int VolumeToEngine(int spin_value);

// The output file: the folder, "/", and the source's file name with the profile's extension; without
// Overwrite, the first free name of the series name, name-1, name-2, ...
std::string OutputPathFor(const WindowChoices& choices, const std::string& source_path);

// Fills the output record from the choices (the record is cleared first). probe reads the source's frame
// rate when the frame rate is "Auto". Throws JobChoiceError when a choice cannot be read (a list without a
// selection, a zero frame rate). The sound tracks: all where the profile keeps every one
// (KeepsEverySoundTrack), else the one the source marks as default, or the one chosen; the chapters and
// tags always, the cover where the profile keeps it; no subtitle track in a sound-only output.
void FillOutputOptions(const WindowChoices& choices, const JobSource& source, probe::TCustomAVProbe& probe,
                       engine::TOutputOptions& options);

// Which run of a job this is. A job aimed at a size (SizeTargetOf) converts at an average rate, in two
// passes where its encoder makes them (the first writes statistics and no output, the second the output);
// after an output that came out above the size it runs again (its second pass again) at a lower rate.
struct JobAttempt {
  enum class Run { kOnly, kFirstPass, kSecondPass };
  Run Pass = Run::kOnly;
  double RateScale = 1.0;  // the size target's rate is multiplied by it
  bool Retry = false;      // an earlier output came out too large
};
// The first run of a job with these choices: the first of two passes where a size target's encoder makes
// them, else the only run.
JobAttempt FirstAttemptOf(const std::optional<SizeTarget>& target);
// Where the choices aim at a size (SizeTargetOf) and the profile encodes the picture: replaces constant
// quality in the filled record with the rate that brings the source's length and sound to the size, scaled
// and split into passes as the attempt says (a pass's statistics files start with PassFilesPrefix of
// output_path). Throws JobChoiceError when the length is unknown or leaves less than kLeastVideoKbps. A
// source without a picture meets the size with its sound alone, in one run: the sound rate chosen, or the
// highest of the row's lower rates that fits; JobChoiceError when even the lowest does not.
void ApplySizeTargetOf(const WindowChoices& choices, const JobAttempt& attempt,
                       const SourceContents& contents, const std::string& output_path,
                       engine::TOutputOptions& options);
// What a converting row shows of the attempt: "Pass 1/2", "Pass 2/2", "Retry", or "" for a single run.
std::string AttemptLabel(const JobAttempt& attempt);
// Removes a two-pass job's files beside its output (PassFilesPrefix); nothing when there are none, or while
// a conversion writes the output (OutputBeingWritten).
void RemovePassFiles(const std::string& output_path);

struct JobStart {
  bool Started = false;
  std::string OutputPath;      // empty when the job failed before the name was chosen
  std::string FailureText;     // why it did not start: the engine's LastErrorText or the unreadable choice
  OutputExpectation Expected;  // what the finished output must be (CheckOutput), when it started
  // What the row says of a started job besides its outcome: the streams left out ("sound track 2 left out:
  // no decoder for codec 'mpegh_3d_audio'"), which the job's log has too.
  std::vector<std::string> Notes;
  // The job runs once, whatever attempt was asked for: a size target met by sound alone (a source without a
  // picture in a video row) needs no passes.
  bool OnlyRun = false;
};

// Clears the engine's tasks, adds the source as the one task, sets its output from the choices (into
// output_options, which the caller keeps for the job's lifetime) and starts it on a worker thread. When it
// does not start, nothing runs and the engine holds no task. With a size target the attempt says which run
// this is; a target the source's length cannot meet fails here, before anything is encoded. A first pass
// writes no output the job keeps, and asks for no read-back.
JobStart BuildAndStartJob(engine::TCustomVidrel& vidrel, const WindowChoices& choices,
                          const JobSource& source, engine::TOutputOptions& output_options,
                          const JobAttempt& attempt = {});

}  // namespace profiles
