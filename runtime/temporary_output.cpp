#include "runtime/temporary_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "runtime/library_entries.h"

namespace runtime {
namespace {

// A name is taken over only when the file opened is still the one at the name once it is locked; another
// run that removed or renamed it in between makes us open it again, a few times at most.
constexpr int kOpenAttempts = 8;
// BeingWritten tests a lock by taking a shared one for an instant; a writer that meets it tries again
// for this long before it takes the file for another conversion's.
constexpr auto kLockPatience = std::chrono::milliseconds(200);
constexpr auto kLockRetryPause = std::chrono::milliseconds(2);

int OpenRetrying(const std::string& name, int flags, mode_t mode = 0) {
  int descriptor = -1;
  do {
    descriptor = ::open(name.c_str(), flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the descriptor's file is the one at name now.
bool StillAt(int descriptor, const std::string& name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(descriptor, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && SameFile(opened, named);
}

// The folder part of path, for opening the folder itself.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Takes the exclusive lock. False when another holder keeps it; a file system without flock is written
// without the lock rather than not at all.
bool LockExclusively(int descriptor) {
  const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kLockRetryPause);
  }
  return true;
}

}  // namespace

std::string TemporaryOutput::TemporaryNameFor(const std::string& output) {
  const std::size_t slash = output.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = output.substr(0, name_start);
  const std::string name = output.substr(name_start);
  return folder + (name.starts_with('.') ? "" : ".") + name + ".part";
}

bool TemporaryOutput::Suits(const std::string& output) {
  struct stat status {};
  if (::lstat(output.c_str(), &status) != 0) return errno == ENOENT;
  return S_ISREG(status.st_mode);
}

bool TemporaryOutput::BeingWritten(const std::string& output) {
  const std::string temporary = TemporaryNameFor(output);
  const int descriptor = OpenRetrying(temporary, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return errno == EACCES;
  struct stat status {};
  bool locked = false;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    int result = 0;
    do {
      result = ::flock(descriptor, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    locked = result != 0 && errno == EWOULDBLOCK;
  }
  ::close(descriptor);  // releases the shared lock, if it was taken
  return locked;
}

std::optional<TemporaryOutput> TemporaryOutput::Create(const std::string& output, int* error) {
  const std::string temporary = TemporaryNameFor(output);
  *error = 0;
  // A file at the name that could not be overwritten in place is not replaced by a rename either.
  if (::access(output.c_str(), F_OK) == 0 && ::access(output.c_str(), W_OK) != 0) {
    *error = AVERROR(errno);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Not following a link, and not waiting on a pipe: only a regular file of ours belongs at this name.
    const int descriptor =
        OpenRetrying(temporary, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      *error = errno == ELOOP ? AVERROR(EEXIST) : AVERROR(errno);
      return std::nullopt;
    }
    const auto fail = [descriptor, error](int code) {
      ::close(descriptor);
      *error = code;
      return std::nullopt;
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return fail(AVERROR(errno));
    if (!S_ISREG(status.st_mode)) return fail(AVERROR(EEXIST));
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(AVERROR(errno));
    if (!LockExclusively(descriptor)) return fail(AVERROR(EBUSY));
    // The run that held it may have put it in place or removed it between our open and our lock.
    if (!StillAt(descriptor, temporary)) {
      ::close(descriptor);
      continue;
    }
    // What a killed run left is no part of this one.
    if (status.st_size > 0 && ::ftruncate(descriptor, 0) != 0) return fail(AVERROR(errno));
    return TemporaryOutput(output, temporary, descriptor);
  }
  *error = AVERROR(EBUSY);
  return std::nullopt;
}

TemporaryOutput::TemporaryOutput(std::string output, std::string temporary, int descriptor)
    : output_(std::move(output)), temporary_(std::move(temporary)), descriptor_(descriptor) {}

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : output_(std::move(other.output_)),
      temporary_(std::move(other.temporary_)),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

TemporaryOutput& TemporaryOutput::operator=(TemporaryOutput&& other) noexcept {
  if (this != &other) {
    Discard();
    output_ = std::move(other.output_);
    temporary_ = std::move(other.temporary_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

TemporaryOutput::~TemporaryOutput() {
  Discard();
}

long long TemporaryOutput::Size() const {
  struct stat status {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) return -1;
  return static_cast<long long>(status.st_size);
}

int TemporaryOutput::Commit(int* folder_error) {
  *folder_error = 0;
  if (descriptor_ < 0) return AVERROR(EBADF);
  int synced = 0;
  do {
    synced = ::fsync(descriptor_);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) return AVERROR(errno);
  // A file replaced keeps its permissions, as it did when it was overwritten in place.
  struct stat replaced {};
  if (::lstat(output_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
    ::fchmod(descriptor_, replaced.st_mode & 07777);  // a file of another owner's keeps ours: no failure
  if (::rename(temporary_.c_str(), output_.c_str()) != 0) return AVERROR(errno);
  Close();
  // The rename itself lasts through a power loss only once the folder is on disk.
  const int folder = OpenRetrying(FolderOf(output_), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    *folder_error = AVERROR(errno);
    return 0;
  }
  if (::fsync(folder) != 0 && errno != EINVAL) *folder_error = AVERROR(errno);
  ::close(folder);
  return 0;
}

void TemporaryOutput::Discard() {
  if (descriptor_ < 0) return;
  // Removed while still locked, and only when the name is still ours.
  if (StillAt(descriptor_, temporary_)) ::unlink(temporary_.c_str());
  Close();
}

void TemporaryOutput::Close() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace runtime
