/*
 * Gives each fuzzer process one private temporary folder, made on first use and removed at exit,
 * writes each input into it as a file, and binds the media libraries with the logger quieted; any
 * failure here aborts or exits the process rather than letting fuzzing go on.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "runtime/logger.h"

namespace fuzz_support {
namespace {

std::filesystem::path TemporaryBase() {
  // /dev/shm is preferred when it can be written and entered; then TMPDIR, only if set and
  // non-empty; otherwise /tmp.
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && *folder != '\0') return folder;
  return "/tmp";
}

class OwnFolder {
 public:
  OwnFolder() {
    std::string pattern = (TemporaryBase() / "tarvello-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer in place and creates the folder, so path_ takes
    // the final name.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror(("cannot make a folder like " + pattern).c_str());
      std::abort();
    }
    path_ = pattern;
  }
  ~OwnFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& PrivateFolder() {
  // A function-local static, so the folder is made once on the first call and removed by its
  // destructor at program exit.
  static const OwnFolder folder;
  return folder.Path();
}

std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = PrivateFolder() / name;
  // Truncated, so a shorter input fully replaces the previous file of the same name.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closed before the check so that errors raised while flushing are caught as well.
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

void BindLibraries(runtime::TLibraryKinds kinds) {
  runtime::Logger().SetLogLevel(runtime::llQuiet);
  runtime::Logger().SetTriggerEventInMainThread(false);
  if (!runtime::FFmpegLoader().LoadLibraries(kinds)) {
    std::fprintf(stderr, "the media libraries cannot be bound: %s\n",
                 runtime::FFmpegLoader().LastError().c_str());
    std::exit(1);
  }
  // Set again after the load so that the quiet level is the one in force when fuzzing starts.
  runtime::Logger().SetLogLevel(runtime::llQuiet);
}

}  // namespace fuzz_support
