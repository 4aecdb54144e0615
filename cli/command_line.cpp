/*
 * Turns the arguments after the program's name into one Command. ParseCommandLine looks only at
 * the first argument to pick the mode. It hands the rest of an --engine line to
 * ParseEngineArguments, takes --probe, --version and --help itself, and gives everything else to
 * ParseProfileArguments, which splits flags, value options, choices and files. Every refusal goes
 * through UsageError, so a caller gets either a filled request for one mode or kUsageError with a
 * Problem text. The usage and help texts, the list of window-choice options and the joining of
 * option lines into one engine option text live here too.
 */
#include "cli/command_line.h"
#include "runtime/track_number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <thread>

namespace cli {
namespace {

// The synopsis alone: UsageText returns it with a usage error, and HelpText puts kModes after it.
constexpr std::string_view kUsage =
    "usage: tarvello-convert [--jobs N] [CHOICES] FILE...\n"
    "       tarvello-convert --list-profiles\n"
    "       tarvello-convert --probe FILE...\n"
    "       tarvello-convert --engine [--input-option NAME[=VALUE]]... INPUT OUTPUT [NAME[=VALUE]]...\n"
    "       tarvello-convert --version\n"
    "       tarvello-convert --help\n";

// The rest of --help after the synopsis. Only HelpText uses it, so a usage error shows the
// synopsis without this part.
constexpr std::string_view kModes =
    "\n"
    "Converts each FILE, one after another (or N at a time with --jobs), with an output profile and the\n"
    "choices the window offers, into the output folder, named after the FILE with the profile's extension\n"
    "(\"clip-1.mp4\", \"clip-2.mp4\" when the name is taken). Progress goes to stderr, a line for each file\n"
    "that is converting; the table of results goes to stdout, in the order of the FILEs.\n"
    "Exit status: 0 every file done, 1 a file failed, 2 wrong arguments, 130 stopped with Ctrl-C.\n"
    "\n"
    "Choices (a VALUE is written as the window's list shows it; a wrong one is refused with the list):\n"
    "  --profile ROW|TEXT      the output profile: its row number or its text (--list-profiles);\n"
    "                          row 2, \"3GP - Mobile Video Format (*.3gp)\", when not given\n"
    "  --video-quality LEVEL   Highest, Higher, Normal, Lower or Lowest (picks the video bit rate)\n"
    "  --audio-quality LEVEL   the same for the audio bit rate\n"
    "  --video-codec VALUE     --size VALUE            --frame-rate VALUE      --video-bitrate VALUE\n"
    "  --audio-codec VALUE     --audio-bitrate VALUE   --sampling-rate VALUE   --channels VALUE\n"
    "  --letterbox VALUE       None or \"Add LetterBox\" (the default)\n"
    "  --target-size VALUE     the most the output may weigh: \"Off\", \"8 MB\" .. \"1 GB\" (1 MB = "
    "1,000,000\n"
    "                          bytes), for today's video profiles: two passes at the rate that fits, run\n"
    "                          again at a lower rate when the output came out larger\n"
    "  --volume N              0 to 200 in steps of 20 (100: unchanged; 0: no sound)\n"
    "  --audio-track all|N     every sound track (the default), or only the Nth (from 1); profiles whose\n"
    "                          container keeps one track (AVI, sound only, ...) take the source's default\n"
    "                          one for \"all\"; a source without track N fails with the reason\n"
    "  --burn-subtitles N      draws subtitle track N (from 1: the file's own, then the subtitle files\n"
    "                          beside it, as movie.srt or movie.en.srt) into the picture\n"
    "  --overwrite             replace an output of the same name instead of numbering the new one\n"
    "  -o, --output-folder DIR the folder of the outputs (the current folder when not given)\n"
    "  -j, --jobs N            converts up to N files at the same time (1 when not given; 0: one per core)\n"
    "Choices are applied in the order given, as a user would choose them: a quality level picks its bit\n"
    "rate and a bit rate its quality level; a disc profile's size picks its frame rate and back.\n"
    "\n"
    "  --show-options   prints the records that would go to the engine for each FILE, converts nothing\n"
    "  --list-profiles  prints each profile's row number, a tab and its text\n"
    "  --probe          prints what each FILE holds: container, length, picture size and streams\n"
    "  --engine         converts INPUT into OUTPUT with the engine's own options (vcodec=copy, ss=5,\n"
    "                   t=10, vn, ...); each --input-option NAME[=VALUE] is one of the input. A bare\n"
    "                   NAME is the option with an empty value (\"vn\" switches a flag on). \"Done\" goes\n"
    "                   to stdout when the conversion has succeeded. Exit status: 0 done, 1 failed or\n"
    "                   stopped, 2 wrong arguments.\n"
    "  --version        the program's version and the media libraries it bound\n"
    "  --help           this text\n"
    "Ctrl-C stops the running conversions and closes their outputs; the files not started are skipped.\n"
    "Pressed three times, it ends the program at once.\n";

// The options whose value goes unchanged into ProfileRequest::Choices. --profile, --jobs,
// --audio-track, --burn-subtitles and --output-folder are parsed on their own and are not listed,
// so IsChoiceOption is false for them.
constexpr std::string_view kChoiceOptions[] = {
    "--video-quality", "--audio-quality", "--video-codec",   "--size",          "--frame-rate",
    "--video-bitrate", "--audio-codec",   "--audio-bitrate", "--sampling-rate", "--channels",
    "--letterbox",     "--volume",        "--target-size"};

// Every refusal in this file returns through here: Kind is kUsageError and Problem holds the
// message, while the requests stay default-constructed, so no half-parsed values reach the caller.
Command UsageError(std::string problem) {
  Command command;
  command.Kind = Mode::kUsageError;
  command.Problem = std::move(problem);
  return command;
}

// An option line must name its option and stay one line: the option text reads a line break, and its
// "<CRLF>" mark, as the start of a further option, which the user did not give as one. A bare NAME is the
// option with an empty value, as the option text itself reads a line without "=" ("vn" sets the flag).
// A bare word that is no option name (a second output file, say) is refused rather than silently ignored.
bool IsOptionLine(std::string_view argument) {
  // Without '=', only letters, digits and '_' pass: "vn" is accepted, while "out.mp4" and "--x"
  // are refused for their '.' or '-'.
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    return !argument.empty() && std::all_of(argument.begin(), argument.end(),
                                            [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
  }
  // With '=', the name must not be empty ("=5" fails, since equals is 0). The value may hold
  // anything but a line break or the "<CRLF>" mark, so "t=10" passes.
  return equals > 0 && argument.find_first_of("\r\n") == std::string_view::npos &&
         argument.find("<CRLF>") == std::string_view::npos;
}

std::string NotAnOptionLine(std::string_view argument) {
  return "'" + std::string(argument) + "' is no option of the form NAME or NAME=VALUE";
}

// [--input-option NAME[=VALUE]]... INPUT OUTPUT [NAME[=VALUE]]...; "--" ends the options before INPUT, so
// that file names may begin with "--".
Command ParseEngineArguments(const std::vector<std::string_view>& arguments) {
  Command command;
  command.Kind = Mode::kEngine;
  EngineRequest& request = command.Engine;
  // Collects the positional words; the first two become INPUT and OUTPUT.
  std::vector<std::string_view> files;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // Once INPUT and OUTPUT are known, every further argument is an output option, even one that
    // starts with "--". So "in.mkv out.mp4 vcodec=copy" gives OutputOptions {"vcodec=copy"}, while
    // a trailing "--x" fails IsOptionLine.
    if (files.size() == 2) {
      if (!IsOptionLine(argument)) return UsageError(NotAnOptionLine(argument));
      request.OutputOptions.emplace_back(argument);
    } else if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && argument == "--input-option") {
      // At the last argument there is no line to take, so the option is refused instead of reading
      // past the end.
      if (at + 1 == arguments.size()) return UsageError("--input-option needs NAME or NAME=VALUE");
      const std::string_view line = arguments[++at];
      if (!IsOptionLine(line)) return UsageError(NotAnOptionLine(line));
      request.InputOptions.emplace_back(line);
    } else if (!options_ended && argument.starts_with("--")) {
      return UsageError("unknown option '" + std::string(argument) + "'");
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) return UsageError("--engine needs INPUT and OUTPUT");
  // With one word given, it is INPUT and OUTPUT is missing.
  if (files.size() == 1) return UsageError("--engine needs OUTPUT after INPUT");
  request.Input = files[0];
  request.Output = files[1];
  return command;
}

// A number of files at a time: 0 is one per core. More files at a time than a process could ever convert
// together are refused with the others, rather than read as a smaller number.
std::optional<unsigned> JobsValue(std::string_view text) {
  // The bound is checked after parsing: "1024" passes and "1025" is refused.
  constexpr unsigned kMostJobs = 1024;
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  // from_chars into an unsigned rejects a sign, so "-1" fails through error. "4x" parses 4 but
  // leaves end short of the text and is refused. An empty text is refused explicitly.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || jobs > kMostJobs) {
    return std::nullopt;
  }
  // "0" becomes JobsPerCore(), so the request never holds 0 jobs.
  return jobs == 0 ? JobsPerCore() : jobs;
}

// [CHOICES] FILE...: "--name VALUE" or "--name=VALUE"; "--" ends the options, so that file names may
// begin with "-".
Command ParseProfileArguments(const std::vector<std::string_view>& arguments) {
  Command command;
  command.Kind = Mode::kProfiles;
  ProfileRequest& request = command.Profiles;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // A lone "-" and any word not starting with '-' is a file, and after "--" every word is one:
    // "-- -clip.mp4" adds "-clip.mp4".
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      request.Files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> attached;
    // Only the long form splits on the first '=': "--size=352x288" gives the name "--size" and the
    // value "352x288". "-o=dir" keeps its whole text as the name and is refused below as unknown.
    if (argument.starts_with("--") && argument.find('=') != std::string_view::npos) {
      name = argument.substr(0, argument.find('='));
      attached = argument.substr(argument.find('=') + 1);
    }
    const bool is_flag = name == "--overwrite" || name == "--show-options" || name == "--list-profiles";
    if (is_flag) {
      // A flag refuses an attached value: "--overwrite=yes" is a usage error, not a true flag.
      if (attached) return UsageError(std::string(name) + " takes no value");
      if (name == "--overwrite") request.Overwrite = true;
      if (name == "--show-options") request.ShowOptions = true;
      if (name == "--list-profiles") request.ListProfiles = true;
      continue;
    }
    const bool takes_value = IsChoiceOption(name) || name == "--profile" || name == "--output-folder" ||
                             name == "-o" || name == "--jobs" || name == "-j" || name == "--audio-track" ||
                             name == "--burn-subtitles";
    if (!takes_value) return UsageError("unknown option '" + std::string(argument) + "'");
    std::string value;
    // An attached value is taken even when empty ("--size=" gives ""). Otherwise the next argument
    // is the value whatever it looks like, so "--size --overwrite" stores "--overwrite" as the
    // size.
    if (attached) {
      value = *attached;
    } else {
      if (at + 1 == arguments.size()) return UsageError(std::string(name) + " needs a value");
      value = arguments[++at];
    }
    // A repeated --profile, --jobs, --audio-track, --burn-subtitles or --output-folder keeps its
    // last value, while each choice option is appended to Choices in the order given.
    if (name == "--profile") {
      request.Profile = value;
    } else if (name == "--jobs" || name == "-j") {
      const std::optional<unsigned> jobs = JobsValue(value);
      if (!jobs)
        return UsageError(std::string(name) + " needs a number of files at a time (0: one per core)");
      request.Jobs = *jobs;
    } else if (name == "--audio-track") {
      // A result of 0 is kept, as AudioTrack reads 0 as every sound track.
      const std::optional<int> track = runtime::TrackNumberOf(value);
      if (!track) return UsageError("--audio-track needs \"all\" or a sound track number from 1");
      request.AudioTrack = *track;
    } else if (name == "--burn-subtitles") {
      const std::optional<int> track = runtime::TrackNumberOf(value);
      // 0 is refused here, because BurnSubtitles reads 0 as no subtitles drawn.
      if (!track || *track == 0) return UsageError("--burn-subtitles needs a subtitle track number from 1");
      request.BurnSubtitles = *track;
    } else if (name == "--output-folder" || name == "-o") {
      // An empty value ("--output-folder=" or an empty next argument) is refused rather than
      // stored.
      if (value.empty()) return UsageError(std::string(name) + " needs a folder");
      request.OutputFolder = value;
    } else {
      // What remains is a choice option from kChoiceOptions; its value is not checked here.
      request.Choices.push_back(ChoiceArgument{std::string(name), value});
    }
  }
  // --list-profiles needs no file; every other profile request needs at least one.
  if (request.Files.empty() && !request.ListProfiles) return UsageError("no FILE to convert");
  return command;
}

}  // namespace

unsigned JobsPerCore() {
  // hardware_concurrency returns 0 when the count is unknown; max turns that into 1.
  return std::max(1U, std::thread::hardware_concurrency());
}

bool IsChoiceOption(std::string_view option) {
  // A linear scan over the 13 names in kChoiceOptions.
  for (const std::string_view choice : kChoiceOptions) {
    if (option == choice) return true;
  }
  return false;
}

Command ParseCommandLine(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) return UsageError("no FILE to convert");
  const std::string_view mode = arguments.front();
  // Only the first argument selects a mode, so an "--engine" or "--probe" later in the list
  // reaches ParseProfileArguments and is refused as an unknown option.
  if (mode == "--engine") return ParseEngineArguments({arguments.begin() + 1, arguments.end()});
  if (mode == "--probe") {
    if (arguments.size() == 1) return UsageError("--probe needs a FILE");
    Command command;
    command.Kind = Mode::kProbe;
    // Every argument after "--probe" is a file, even one that starts with "--".
    command.ProbeFiles.assign(arguments.begin() + 1, arguments.end());
    return command;
  }
  // --version and --help are accepted only as the sole argument; with anything after them they are
  // a usage error below.
  if (arguments.size() == 1 && mode == "--version") return Command{Mode::kVersion, {}, {}, {}, {}};
  if (arguments.size() == 1 && (mode == "--help" || mode == "-h"))
    return Command{Mode::kHelp, {}, {}, {}, {}};
  if (mode == "--version" || mode == "--help" || mode == "-h") {
    return UsageError(std::string(mode) + " takes no arguments");
  }
  return ParseProfileArguments(arguments);
}

std::string_view UsageText() {
  return kUsage;
}

std::string_view HelpText() {
  // Built once, on the first call. The static string keeps the returned view valid for the rest of
  // the program.
  static const std::string help = std::string(kUsage) + std::string(kModes);
  return help;
}

std::string OptionText(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    // Lines are joined with a '\n' between them and none at the end: {"ss=5", "t=10"} gives
    // "ss=5\nt=10", and no lines give an empty text.
    if (at > 0) text += '\n';
    text += lines[at];
  }
  return text;
}

}  // namespace cli
