// An output written under a hidden name beside its own and put in place only when it is whole: a conversion
// that is killed, or that fails, never leaves a file without its end under the name the user asked for.
//
// "folder/clip.mp4" is written as "folder/.clip.mp4.part" (a name that starts with "." already gets ".part"
// appended: ".clip.mp4.pass-first.mp4.part"), in the same folder, so that the last step is a rename within
// one file system. While it is written the file is held under an exclusive flock: a locked temporary file
// belongs to a conversion that runs (in this process or another), an unlocked one was left by a run that was
// killed and is taken over by the next run that writes the same output.
#pragma once

#include <optional>
#include <string>

namespace runtime {

class TemporaryOutput {
 public:
  // The hidden name that output is written under.
  static std::string TemporaryNameFor(const std::string& output);
  // Whether output can be written through a temporary file: nothing is at its name, or a regular file. A
  // link (to a device, say), a device, a pipe or a folder at the name is written as it is, in place.
  static bool Suits(const std::string& output);
  // Whether a conversion writes output now: its temporary file exists and is locked. A temporary file that
  // cannot be read to tell counts as written; one left by a killed run does not.
  static bool BeingWritten(const std::string& output);

  // Creates the temporary file of output, or takes over one left by a killed run (emptied), and locks it.
  // Nullopt with *error set to a negative AVERROR code on failure: AVERROR(EBUSY) when another conversion
  // holds it, AVERROR(EEXIST) when something other than a regular file is at the temporary name,
  // AVERROR(EACCES) when the file at the output's name could not be written in place (read-only), else the
  // system's reason.
  static std::optional<TemporaryOutput> Create(const std::string& output, int* error);

  TemporaryOutput(TemporaryOutput&& other) noexcept;
  TemporaryOutput& operator=(TemporaryOutput&& other) noexcept;
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  // Discards the file unless it was put in place.
  ~TemporaryOutput();

  const std::string& OutputName() const { return output_; }
  const std::string& TemporaryName() const { return temporary_; }
  // The locked file, open for reading and writing; -1 once committed or discarded.
  int Descriptor() const { return descriptor_; }
  // The file's size now; -1 when it cannot be read.
  long long Size() const;

  // Puts the file in place: flushes it to disk, gives it the permissions of the file it replaces, renames
  // it to the output's name, and flushes the folder. 0, or a negative AVERROR code when the file is not in
  // place (it stays where it was, still locked). The rename is done when only the folder's flush failed:
  // *folder_error then holds its code (0 otherwise).
  int Commit(int* folder_error);
  // Removes the temporary file and releases it; nothing once committed.
  void Discard();

 private:
  TemporaryOutput(std::string output, std::string temporary, int descriptor);
  void Close();

  std::string output_;
  std::string temporary_;
  int descriptor_ = -1;
};

}  // namespace runtime
