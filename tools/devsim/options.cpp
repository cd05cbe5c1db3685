// Command line of talpir-devsim: option table, number parsing and the usage text.
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

namespace talpir::devsim {

namespace {

// Turns argv into Options with getopt_long, using long options only. parseOptions takes each
// option in turn and passes it down a chain: applyOption sets the plain flags, applyValueOption
// parses the valued options into Options, and applyBlockOption handles the block-number faults.
// Every number goes through parseNumber, which takes only the whole text as a number in range.
// Once the loop ends, leftover arguments and the rule that --replug-after needs --link are
// checked. devicePath and usageText give the per-device file names and the help text. The ids
// start at 256, above any character, so they cannot collide with the '?' or ':' that getopt_long
// returns on errors.
enum OptionId {
    kLink = 256,
    kRefuseFirst,
    kRefuseBlock,
    kVersionError,
    kBadEcho,
    kSilent,
    kHangupAfter,
    kNoise,
    kBaud,
    kLatency,
    kSave,
    kDevices,
    kReplugAfter,
    kReplugDelay,
    kQuiet,
    kVerbose,
    kHelp,
    kVersion,
};

// The flag field is nullptr, so getopt_long returns each entry's id itself. The all-null entry
// ends the table, as getopt_long requires.
const option kLongOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"refuse-first", required_argument, nullptr, kRefuseFirst},
    {"refuse-block", required_argument, nullptr, kRefuseBlock},
    {"version-error", required_argument, nullptr, kVersionError},
    {"bad-echo", required_argument, nullptr, kBadEcho},
    {"silent", required_argument, nullptr, kSilent},
    {"hangup-after", required_argument, nullptr, kHangupAfter},
    {"noise", no_argument, nullptr, kNoise},
    {"baud", required_argument, nullptr, kBaud},
    {"latency", required_argument, nullptr, kLatency},
    {"save", required_argument, nullptr, kSave},
    {"devices", required_argument, nullptr, kDevices},
    {"replug-after", required_argument, nullptr, kReplugAfter},
    {"replug-delay", required_argument, nullptr, kReplugDelay},
    {"quiet", no_argument, nullptr, kQuiet},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Takes only text that is wholly a number of T's range: "12x" fails (though value is left at 12),
// an overflow fails, and for the unsigned types used here "-1" fails.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && at == end;
}

// Splits at the first colon: "3:7" gives block 3, byte 7. "3:", ":7" and "3:4:5" fail, since each
// side must be a whole number.
bool parseBadEcho(std::string_view text, BadEcho& bad) {
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos && parseNumber(text.substr(0, colon), bad.block) &&
           parseNumber(text.substr(colon + 1), bad.index);
}

// Applies an option that takes a block number.
bool applyBlockOption(int id, std::string_view arg, Faults& faults) {
    // Only three ids reach this: kRefuseBlock and kVersionError add their block, and the else
    // branch is kSilent, where a later --silent overrides an earlier one.
    std::uint32_t block = 0;
    if (!parseNumber(arg, block)) {
        return false;
    }
    if (id == kRefuseBlock) {
        faults.refuseBlocks.insert(block);
    } else if (id == kVersionError) {
        faults.versionErrors.insert(block);
    } else {
        faults.silentFrom = block;
    }
    return true;
}

// Applies an option that takes a value; false when the value is not valid for it.
bool applyValueOption(int id, std::string_view arg, Options& options) {
    switch (id) {
        case kLink:
            // The path is stored before the empty check, but a false return aborts parsing, so the
            // stored value is never used.
            options.linkPath = arg;
            return !arg.empty();
        case kSave:
            options.savePath = arg;
            return !arg.empty();
        case kRefuseFirst:
            return parseNumber(arg, options.faults.refuseFirst);
        case kBaud:
            // Zero is refused because baud 0 in Options means no pacing at all.
            return parseNumber(arg, options.baud) && options.baud > 0;
        case kLatency:
            // Zero means no adapter, so the accepted range is 1 to kMostLatencyMs.
            return parseNumber(arg, options.latencyMs) && options.latencyMs > 0 &&
                   options.latencyMs <= kMostLatencyMs;
        case kDevices:
            return parseNumber(arg, options.devices) && options.devices > 0 &&
                   options.devices <= kMostDevices;
        case kReplugAfter:
            // The optional is emplaced first so the parse can write into it. Zero is refused, so a
            // replug needs at least one transfer.
            options.replugAfter.emplace();
            return parseNumber(arg, *options.replugAfter) && *options.replugAfter > 0;
        case kReplugDelay:
            return parseNumber(arg, options.replugDelayMs);
        case kHangupAfter:
            // Unlike --replug-after, zero is allowed here.
            options.hangupAfter.emplace();
            return parseNumber(arg, *options.hangupAfter);
        case kBadEcho: {
            BadEcho bad;
            if (!parseBadEcho(arg, bad)) {
                return false;
            }
            options.faults.badEchoes.push_back(bad);
            return true;
        }
        // Only kRefuseBlock, kVersionError and kSilent get this far; every other id is handled
        // above.
        default:
            return applyBlockOption(id, arg, options.faults);
    }
}

// The flag options never read arg, which is null for no_argument entries. Everything else falls
// through to the valued options.
bool applyOption(int id, const char* arg, Options& options) {
    switch (id) {
        case kNoise:
            options.faults.noise = true;
            return true;
        case kQuiet:
            options.verbosity = Verbosity::Quiet;
            return true;
        case kVerbose:
            options.verbosity = Verbosity::Verbose;
            return true;
        case kHelp:
            options.help = true;
            return true;
        case kVersion:
            options.version = true;
            return true;
        default:
            return applyValueOption(id, arg, options);
    }
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    // With opterr 0, getopt_long prints nothing itself, and the message is built here. Setting
    // optind to 1 restarts the scan at argv[1].
    opterr = 0;
    optind = 1;
    int id = 0;
    // The short-option string is empty, so only the long forms in kLongOptions are accepted.
    while ((id = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1) {
        // Because the short-option string does not start with ':', a missing value also comes back
        // as '?'. Both cases share this message.
        if (id == '?' || id == ':') {
            error = std::string("unknown option or missing value: ") + argv[optind - 1];
            return false;
        }
        if (!applyOption(id, optarg, options)) {
            error = std::string("bad value for ") + argv[optind - 1];
            return false;
        }
    }
    // Anything left from optind on is an argument that no option took.
    if (optind < argc) {
        error = std::string("unexpected argument: ") + argv[optind];
        return false;
    }
    // Without a link, nobody could find the device again after it came back.
    if (options.replugAfter && options.linkPath.empty()) {
        error = "--replug-after needs --link";
        return false;
    }
    return true;
}

// With devices 3, base "/tmp/dev" and index 2, this gives "/tmp/dev.2". With a single device, the
// index is ignored and base is returned unchanged.
std::string devicePath(const std::string& base, std::uint32_t index, std::uint32_t devices) {
    return devices == 1 ? base : base + "." + std::to_string(index);
}

// The raw string literal has static storage, so callers may keep the pointer for as long as they
// like.
const char* usageText() {
    return R"(Usage: talpir-devsim [options]
Simulated TALPIR device on a pseudo-terminal. Prints the terminal's path on the first
line of standard output, then answers block transfers until SIGINT or SIGTERM.
Blocks are numbered from 0 within each transfer (each open of the terminal); a resend
of a refused block keeps its number. A transfer ends when the terminal is closed after
at least one byte came in.

  --devices N          simulate N independent devices (1 to 64), each on a terminal of its
                       own; their paths are printed one a line, device 0 first. Every
                       other option applies to each device; --link and --save then name
                       PATH.0 .. PATH.(N-1) and FILE.0 .. FILE.(N-1)
  --link PATH          also make PATH a symbolic link to the terminal (removed on exit)
  --replug-after N     after every N transfers the device is pulled out: the link is
                       removed and the terminal closed; after --replug-delay it comes back
                       on a new terminal and the link points there again (needs --link)
  --replug-delay MS    how long a pulled-out device stays away (default 500)
  --refuse-first N     refuse the first N sends of every block, then accept
  --refuse-block K     refuse block K always (may be repeated)
  --version-error K    answer block K with a version error instead of accepting it
                       (may be repeated; refusals take precedence)
  --bad-echo K:I       echo byte I of block K (0 = first length byte) with its bits flipped
                       (may be repeated)
  --silent K           from block K on, echo nothing and answer nothing until reopened
  --hangup-after N     after N bytes received in total, hang up the line and exit 0
                       (with --devices: each device on its own; exit once all have)
  --noise              send a few garbage bytes right after every status byte
  --baud N             pace the replies at N baud (10 bits a byte)
  --latency MS         send through a USB-serial adapter's model (1 to 255): what the device
                       sends is held until MS ms have passed since the first byte held, or
                       until 62 bytes (one USB packet) are held, then passed on together, as
                       an FTDI adapter does with its latency timer (16 ms by default)
  --save FILE          write every accepted block to FILE (truncated at start, then it
                       grows block by block, across replugs too)
  --quiet              no messages on standard error; else NAME (devsim, or devsim[i]
                       with --devices) tells of each close ("NAME: port closed, ..."),
                       each replug ("NAME: vanished after T transfers, back in MS ms",
                       then "NAME: back on PATH") and a hang-up
  --verbose            log every answered block on standard error
  --help               show this text
  --version            show the version

Exit status: 0 stopped by a signal or after --hangup-after, 1 usage error,
2 the terminal (or its link) cannot be set up or fails.
)";
}

}  // namespace talpir::devsim
