// The names of a job's files: the first free name of the series name.ext, name-1.ext, name-2.ext, ... for its
// output, and the names of the files a size target's passes write beside it.
#pragma once

#include <string>

namespace profiles {

// path with its extension (if any) replaced by extension (".mp4"), then with "-1", "-2", ... before the
// extension: the first of these that names no existing file and no output a conversion is writing now (in
// this process or another: OutputBeingWritten). Only the last component's extension is replaced ("a.b/clip"
// keeps its folder's dot).
std::string UniqueOutputName(const std::string& path, const std::string& extension);

// A conversion writes output_path now: the hidden file it is written under, or the one of its size target's
// first pass, is held by a running conversion. What a killed run left does not count.
bool OutputBeingWritten(const std::string& output_path);

// A two-pass job's files beside its output (the statistics, the first pass's output) start with this.
std::string PassFilesPrefix(const std::string& output_path);
// The first pass writes its output here, beside the real one, and it is removed with the statistics.
std::string FirstPassOutput(const std::string& output_path);

// The last component of path: what follows its last "/".
std::string FileNameOf(const std::string& path);

// path with its extension replaced by extension.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

}  // namespace profiles
