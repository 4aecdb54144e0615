/*
 * Loads the media libraries at run time with dlopen and fills the shared EntryTable by looking up
 * each entry by name with dlsym, one library kind at a time. Each kind's module handle, file name
 * and bound flag live in status_. LoadLibraries walks a set of kinds; LoadLibrary opens a kind's
 * module, binds it, checks its major version and then runs AfterBind, which for avutil installs
 * the log callback and a cap on single allocations (512 << 20 = 536,870,912 bytes). A failure
 * leaves its message in last_error_ and closes only the modules that the failing call opened.
 * Unbinding always clears the entries before dlclose, so no pointer outlives its module.
 */
#include "runtime/library_loader.h"

#include <dlfcn.h>

#include <cassert>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "runtime/logger.h"

namespace runtime {
namespace {

// The largest block the media libraries may allocate at once (av_max_alloc).
constexpr std::size_t kMostBytesInOneLibraryBlock = std::size_t{512} << 20;

// Indexed by TLibraryKind, both here and through LibraryItem and status_, so the rows must stay in
// the order of the kind values. The third field is the file name given to dlopen. The fourth is
// the major version the bound library must report; -1 skips the check. For the FFmpeg libraries
// and SDL it comes from the compiled headers, so a file with the expected soname but built from
// another major is still refused in Bind.
constexpr TLibraryItem kLibraries[kLibraryKindCount] = {
    {lkAvCodec, "avcodec", "libavcodec.so.59", LIBAVCODEC_VERSION_MAJOR},
    {lkAvDevice, "avdevice", "libavdevice.so.59", 59},
    {lkAvFilter, "avfilter", "libavfilter.so.8", LIBAVFILTER_VERSION_MAJOR},
    {lkAvFormat, "avformat", "libavformat.so.59", LIBAVFORMAT_VERSION_MAJOR},
    {lkAvUtil, "avutil", "libavutil.so.57", LIBAVUTIL_VERSION_MAJOR},
    {lkSwScale, "swscale", "libswscale.so.6", LIBSWSCALE_VERSION_MAJOR},
    {lkSwResample, "swresample", "libswresample.so.4", LIBSWRESAMPLE_VERSION_MAJOR},
    {lkSDL, "SDL2", "libSDL2-2.0.so.0", SDL_MAJOR_VERSION},
    {lkOpenCoreAmrNb, "opencore-amrnb", "libopencore-amrnb.so.0", -1},
};

// A type of its own so that LoadLibrary can catch binding and version failures, record them and
// return false, while any other exception still propagates.
class BindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// dlerror returns the last error and clears it, giving null when nothing failed since the last
// call. That is why every dlopen and dlsym here is preceded by a dlerror call that discards stale
// text.
std::string DlErrorText() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

// Binds the entries in list order and stops at the first name the module does not export. Slots
// bound before the throw stay set; Bind clears them. The cast gives each pointer the type of the
// header's prototype, so only the major-version check ties the loaded code to those prototypes.
template <class Entries>
void BindEntries(Entries& entries, void* module, const std::string& file_name) {
  ForEachEntry(entries, [&](const char* name, auto& slot) {
    ::dlerror();
    void* symbol = ::dlsym(module, name);
    // A symbol whose address is null is treated as missing too.
    if (symbol == nullptr) {
      throw BindError("Load function " + std::string(name) + "@" + file_name + " error: " + DlErrorText());
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  });
}

// Nulls every slot of one library's block, whatever was bound before.
template <class Entries>
void ClearEntries(Entries& entries) {
  ForEachEntry(entries, [](const char*, auto& slot) { slot = nullptr; });
}

// The bound library's own version number, for the check against the headers' major version.
unsigned BoundVersion(TLibraryKind kind, const EntryTable& table) {
  // Each version comes back packed as major << 16 | minor << 8 | micro. SDL reports separate
  // fields, so they are packed the same way, and Bind's shift works for every kind. For example,
  // SDL 2.26.5 gives 131072 + 6656 + 5 = 137733, and 137733 >> 16 = 2. The AMR library has no
  // version entry; its 0 is never read, because its row asks for no check.
  switch (kind) {
    case lkAvCodec:
      return table.avcodec.avcodec_version();
    case lkAvDevice:
      return table.avdevice.avdevice_version();
    case lkAvFilter:
      return table.avfilter.avfilter_version();
    case lkAvFormat:
      return table.avformat.avformat_version();
    case lkAvUtil:
      return table.avutil.avutil_version();
    case lkSwScale:
      return table.swscale.swscale_version();
    case lkSwResample:
      return table.swresample.swresample_version();
    case lkSDL: {
      SDL_version version{};
      table.sdl.SDL_GetVersion(&version);
      return AV_VERSION_INT(version.major, version.minor, version.patch);
    }
    case lkOpenCoreAmrNb:
      break;
  }
  return 0;
}

// Calls fn with the concrete block of the kind, so a generic lambda is instantiated once for each
// entry struct.
template <class Fn>
void VisitEntries(TLibraryKind kind, EntryTable& table, Fn&& fn) {
  switch (kind) {
    case lkAvCodec:
      fn(table.avcodec);
      break;
    case lkAvDevice:
      fn(table.avdevice);
      break;
    case lkAvFilter:
      fn(table.avfilter);
      break;
    case lkAvFormat:
      fn(table.avformat);
      break;
    case lkAvUtil:
      fn(table.avutil);
      break;
    case lkSwScale:
      fn(table.swscale);
      break;
    case lkSwResample:
      fn(table.swresample);
      break;
    case lkSDL:
      fn(table.sdl);
      break;
    case lkOpenCoreAmrNb:
      fn(table.amrnb);
      break;
  }
}

// An empty set is treated as a caller's mistake and throws; it is not reported as a failed or
// successful load.
void RequireSet(TLibraryKinds kinds) {
  if (kinds.Empty()) throw std::logic_error("an empty library set was passed to the loader");
}

}  // namespace

// No range check: kind must be one of the enum's values.
const TLibraryItem& LibraryItem(TLibraryKind kind) {
  return kLibraries[kind];
}

TFFmpegLoader::TFFmpegLoader() = default;

// Libraries still loaded go with the process, as the entry points handed to them (the log callback) may be
// called until its end.
TFFmpegLoader::~TFFmpegLoader() = default;

// Goes through the requested kinds in the order of their values and stops at the first failure.
// Example: the set holds A, B and C, where A was loaded by an earlier set and B is opened now. If
// C fails, only B is unloaded, and the function returns false with last_error_ set.
bool TFFmpegLoader::LoadLibraries(TLibraryKinds kinds) {
  RequireSet(kinds);
  TLibraryKinds opened_by_this_call;
  for (int index = 0; index < kLibraryKindCount; ++index) {
    const auto kind = static_cast<TLibraryKind>(index);
    if (!kinds.Contains(kind)) continue;
    bool opened_now = false;
    const bool bound = LoadLibrary(kind, opened_now);
    // A kind that failed is never added here: LoadLibrary has already closed it and reset
    // opened_now.
    if (opened_now) opened_by_this_call = opened_by_this_call.With(kind);
    if (!bound) {
      // Libraries that another set loaded earlier stay: their users still call into them.
      if (!opened_by_this_call.Empty()) UnloadLibraries(opened_by_this_call);
      return false;
    }
  }
  return true;
}

bool TFFmpegLoader::LibrariesLoaded(TLibraryKinds kinds) const {
  RequireSet(kinds);
  for (int index = 0; index < kLibraryKindCount; ++index) {
    const auto kind = static_cast<TLibraryKind>(index);
    if (kinds.Contains(kind) && !LibraryLoaded(kind)) return false;
  }
  return true;
}

// True only once the module is open and every entry is bound; a module that is open but not yet
// bound counts as not loaded.
bool TFFmpegLoader::LibraryLoaded(TLibraryKind kind) const {
  return status_[kind].Module != nullptr && status_[kind].Bound;
}

// Unloads every kind in the set, including kinds that another set loaded.
void TFFmpegLoader::UnloadLibraries(TLibraryKinds kinds) {
  RequireSet(kinds);
  for (int index = 0; index < kLibraryKindCount; ++index) {
    const auto kind = static_cast<TLibraryKind>(index);
    if (kinds.Contains(kind)) UnloadLibrary(kind);
  }
}

// Each step is skipped if it is already done, so loading a loaded kind only runs AfterBind again.
// opened_now is set only when this call opened the module and kept it.
bool TFFmpegLoader::LoadLibrary(TLibraryKind kind, bool& opened_now) {
  TLibraryStatus& status = status_[kind];
  const TLibraryItem& item = kLibraries[kind];
  if (status.Module == nullptr) {
    std::string file_name;
    void* module = OpenModule(item, file_name);
    if (module == nullptr) {
      std::string named = item.SoName;
      if (!library_path_.empty()) named = (library_path_ / item.SoName).string();
      // Reads dlopen's error, since OpenModule cleared any stale text just before the call.
      last_error_ = "Load library " + named + " error: " + DlErrorText();
      return false;
    }
    status.Module = module;
    status.FileName = file_name;
    opened_now = true;
    ++module_load_count_;
  }
  if (!status.Bound) {
    try {
      status.Bound = Bind(kind, status.FileName);
    } catch (const BindError& error) {
      last_error_ = error.what();
    }
  }
  if (!status.Bound) {
    UnloadLibrary(kind);
    // The module is already closed, so LoadLibraries must not count it as one to unload.
    opened_now = false;
    return false;
  }
  AfterBind(kind);
  return true;
}

// A regular file of that name under library_path_ is preferred; otherwise the bare soname lets the
// dynamic linker search its usual paths. Filesystem errors land in ignored and count as "no file
// there". RTLD_NOW makes unresolved dependencies fail here rather than at a later call. RTLD_LOCAL
// keeps the symbols out of the global namespace, so they are reached only through this handle.
void* TFFmpegLoader::OpenModule(const TLibraryItem& item, std::string& file_name) {
  std::error_code ignored;
  if (!library_path_.empty()) {
    const std::filesystem::path candidate = library_path_ / item.SoName;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      file_name = candidate.string();
      ::dlerror();
      return ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  file_name = item.SoName;
  ::dlerror();
  return ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool TFFmpegLoader::Bind(TLibraryKind kind, const std::string& file_name) {
  void* module = status_[kind].Module;
  try {
    // Any exception, BindError or another, first clears the partly filled block and is then
    // rethrown.
    VisitEntries(kind, entries_, [&](auto& entries) { BindEntries(entries, module, file_name); });
  } catch (...) {
    Unbind(kind);
    throw;
  }
  const int required_major = kLibraries[kind].VersionNumber;
  if (required_major >= 0) {
    const unsigned version = BoundVersion(kind, entries_);
    // For example, 59.37.100 packs to 59 * 65536 + 37 * 256 + 100, and shifting right by 16 gives
    // back 59.
    const int major = static_cast<int>(version >> 16);
    if (major != required_major) {
      Unbind(kind);
      char text[256];
      std::snprintf(text, sizeof text, "Library %s has version %u.%u.%u; this program needs major version %d",
                    file_name.c_str(), version >> 16, (version >> 8) & 0xFF, version & 0xFF, required_major);
      throw BindError(text);
    }
  }
  return true;
}

// The logger is told before the avutil block is cleared, while its entries are still set. This
// happens only if av_log_set_callback was bound.
void TFFmpegLoader::Unbind(TLibraryKind kind) {
  if (kind == lkAvUtil && entries_.avutil.av_log_set_callback != nullptr) Logger().ForgetLibrary();
  VisitEntries(kind, entries_, [](auto& entries) { ClearEntries(entries); });
}

// Clears the entries before dlclose, so no table pointer refers into a closed module. Calling it
// on a kind that is not loaded does nothing harmful.
void TFFmpegLoader::UnloadLibrary(TLibraryKind kind) {
  TLibraryStatus& status = status_[kind];
  if (status.Bound) {
    Unbind(kind);
    status.Bound = false;
  }
  if (status.Module != nullptr) {
    ::dlclose(status.Module);
    status.Module = nullptr;
  }
  status.FileName.clear();
}

void TFFmpegLoader::AfterBind(TLibraryKind kind) {
  // Local files reach the format library through the file layer that each format context gets (io_open),
  // so the format library needs no registration step here.
  if (kind == lkAvUtil) {
    // Because LoadLibrary calls AfterBind on each success, this also runs again when avutil was
    // already loaded.
    Logger().InstallLibraryCallback(entries_.avutil);
    // A damaged header's sizes are taken on trust by some demuxers: a 174-byte WAV whose LIST chunk claims
    // 3 GB had the RIFF tag reader allocate and clear 1.4 GB (2.5 s) for one tag. No block the program needs
    // comes near this bound (an 8K 16-bit picture's plane is 66 MB); the library's own is 2 GB.
    entries_.avutil.av_max_alloc(kMostBytesInOneLibraryBlock);
  }
}

// One loader for the process, built on the first call and destroyed at exit.
TFFmpegLoader& FFmpegLoader() {
  static TFFmpegLoader loader;
  return loader;
}

std::mutex& CodecLock() {
  static std::mutex lock;
  return lock;
}

// Lists the bound libraries in the set that have a version check, for example "avcodec 59.37.100,
// avutil 57.28.100". It is empty when none qualify.
std::string BoundLibraryVersions(TLibraryKinds kinds) {
  TFFmpegLoader& loader = FFmpegLoader();
  std::string text;
  for (int index = 0; index < kLibraryKindCount; ++index) {
    const auto kind = static_cast<TLibraryKind>(index);
    if (!kinds.Contains(kind) || !loader.LibraryLoaded(kind) || kLibraries[kind].VersionNumber < 0) continue;
    const unsigned version = BoundVersion(kind, loader.Entries());
    char part[64];
    std::snprintf(part, sizeof part, "%s %u.%u.%u", kLibraries[kind].BaseName, version >> 16,
                  (version >> 8) & 0xFF, version & 0xFF);
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

}  // namespace runtime
