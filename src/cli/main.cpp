// talpir-flash: the command-line programmer for scripts and production lines.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/console.h"
#include "files/safe_file.h"
#include "serial/device_selector.h"
#include "serial/port_provider.h"
#ifdef _WIN32
#include "text/wide_text.h"
#endif

#ifndef TALPIR_VERSION
#error "TALPIR_VERSION comes from the project's version"
#endif

namespace talpir::cli {
namespace {

// The top-level help, shown for 'help', for --help without a command, and after an unknown or
// missing command. The statuses it lists must stay in step with the kExit constants the commands
// return.
constexpr char kUsage[] =
    "Usage: talpir-flash COMMAND [OPTIONS] ...\n"
    "\n"
    "Programs a TALPIR device over a serial port, and inspects update files.\n"
    "\n"
    "Commands:\n"
    "  info FILE                 show the image an update file gives and whether it can be sent\n"
    "  dump FILE                 write the image bytes, raw, to standard output\n"
    "  write --port PORT FILE    send an update file to the device (several --port: at once)\n"
    "  station --port PORT FILE  program device after device as they are plugged in\n"
    "  ports                     list the serial ports of this machine\n"
    "\n"
    "Run 'talpir-flash COMMAND --help' for a command's options; --version shows the version.\n"
    "\n"
    "Exit status: 0 done, 1 usage error, 2 bad update file, 3 port not opened,\n"
    "4 refused by the device, 5 connection lost, 6 done but a log record or the trace lost,\n"
    "129 terminal hung up, 130 interrupted.\n";

constexpr char kInfoUsage[] =
    "Usage: talpir-flash info FILE\n"
    "\n"
    "Shows the image the update file FILE gives: its size, its SHA-256 (as the transfer\n"
    "log records it and --expect-sha256 takes it), its blocks, where reading stopped, and\n"
    "whether the image can be sent.\n"
    "\n"
    "Exit status: 0 it can be sent, 1 usage error, 2 it cannot (unreadable, empty,\n"
    "damaged or too large).\n";

constexpr char kDumpUsage[] =
    "Usage: talpir-flash dump FILE\n"
    "\n"
    "Writes the bytes the update file FILE gives, raw, to standard output, whatever\n"
    "their block layout.\n"
    "\n"
    "Exit status: 0 written, 1 usage error, 2 the file cannot be read or is too large,\n"
    "or the output cannot be written.\n";

constexpr char kPortsUsage[] =
    "Usage: talpir-flash ports [--json]\n"
    "\n"
    "Lists the serial ports of this machine: a line a port with the name to give to\n"
    "'write --port' and its description, then indented what the system knows of it: the\n"
    "device path, the USB vendor:product id (hex), serial number, manufacturer, location\n"
    "(the hub port path, as usb-path: takes it) and the adapter's latency timer.\n"
    "\n"
    "  --json      one JSON object a line instead: name, path, description, manufacturer,\n"
    "              serial_number, vendor_id and product_id (hex, USB ports only), location,\n"
    "              latency_timer_ms and latency_advice (when known)\n"
    "  -h, --help  show this text\n";

// Shared by write and station. withOptions places it at the %s of their usage patterns, so it
// passes through as an argument and is never read as a pattern itself.
constexpr char kTransferOptions[] =
    "  -p, --port PORT        the serial port: COM3, ttyUSB0 or a full path such as /dev/ttyUSB0;\n"
    "                         give it again for more ports, each with a device of its own; or\n"
    "                         the adapter behind it, looked up at every open: usb:SERIAL,\n"
    "                         usb:VID:PID, usb:VID:PID:SERIAL (hex ids) or usb-path:LOCATION\n"
    "                         (as 'ports' shows them); none matching: status 3; several, or\n"
    "                         a selector written wrong: status 1\n"
    "  -t, --timeout SECONDS  give up when the device stays silent this long (fractions allowed);\n"
    "                         without it the wait for the device has no end, as in the window\n"
    "  --quiet-time MS        before the first block the line must stay silent MS milliseconds\n"
    "                         (an integer, 1 to 1000) in place of the port's own figure (2 for\n"
    "                         a line that holds nothing back): for a USB adapter the system\n"
    "                         cannot describe, twice its latency timer (32 for 16 ms)\n"
    "  --log FILE             append one JSON line per device programmed to FILE (created when\n"
    "                         missing; a log that cannot be opened ends with status 1 before\n"
    "                         anything is sent)\n"
    "  --trace FILE           append every byte sent and received to FILE, as hex lines with a\n"
    "                         time and the port: \"0.001234 ttyUSB0 > 00 03 41 42 43\" ('<' "
    "read)\n"
    "  --expect-sha256 HEX    send only the image whose SHA-256 (as 'info' shows it) is HEX, 64\n"
    "                         hex digits in any case: another image ends with status 2 before\n"
    "                         any port is opened, both hashes told\n"
    "  --json                 standard output carries JSON lines only, one per event: started,\n"
    "                         progress (ten a second at most), result (the log's fields), and\n"
    "                         in a station arrived and left; the status texts, counts and\n"
    "                         tables go to stderr\n"
    "\n"
    "FILE, the log, the trace and the ports must be distinct files (by identity, after links:\n"
    "another name or a hard link of one counts as the same), or it is a usage error; nothing is\n"
    "ever truncated. The log and the trace are regular files (or /dev/null, /dev/full), never a\n"
    "FIFO or a terminal, and a symbolic link on their way is followed only when it belongs to\n"
    "this user or root. FILE must be a regular file.\n";

// A printf pattern whose %s receives kTransferOptions in withOptions. The help lambda in command()
// keeps only the c_str() of m_writeText, so that string must not change while the app is in use.
constexpr char kWriteUsage[] =
    "Usage: talpir-flash write --port PORT [--port PORT ...] [--timeout SECONDS]\n"
    "                          [--quiet-time MS] [--log FILE] [--trace FILE]\n"
    "                          [--expect-sha256 HEX] [--json] FILE\n"
    "\n"
    "Sends the update file FILE to the device on the serial port PORT (38400 baud, 8N1),\n"
    "block by block, checking every echo and the device's answer to every block. With\n"
    "several ports every device is programmed at the same time.\n"
    "\n"
    "Options:\n"
    "%s"
    "  -h, --help             show this text\n"
    "\n"
    "Progress goes to stderr: a bar on a terminal (a line per port), otherwise a line a second\n"
    "such as \"progress: 42% 27540/65536 bytes\" (with several ports: \"PORT: progress: ...\").\n"
    "The final status goes to stdout (\"PORT: status\" with several ports, then a table; to\n"
    "stderr with --json), error messages to stderr. Ctrl+C (or SIGTERM, SIGHUP, SIGQUIT,\n"
    "SIGUSR1) stops every transfer and closes the ports; a closed pipe on stdout loses output\n"
    "only (events lost with --json: status 6 where it would be 0).\n"
    "\n"
    "Exit status: 0 done; 1 usage error, or no memory for the image, or a --port selector\n"
    "several ports match; 2 the file cannot be opened or read, or is damaged, empty or too\n"
    "large, or is not the image --expect-sha256 names (nothing is sent then); 3 the port\n"
    "cannot be opened (or no port matches a selector); 4 echo mismatch, version\n"
    "error or block refused four times; 5 connection lost, or no answer within --timeout;\n"
    "6 every device was programmed, but a log record, the trace or a --json event could not\n"
    "be written (told on stderr); 129 the terminal hung up; 130 interrupted. With several\n"
    "ports: 0 when every device was programmed, else the most serious of the ports' statuses,\n"
    "in the order 130/129, 5, 4, 3, 2, 1 (then 6).\n";

// Built the same way as the write text; its result is held in m_stationText.
constexpr char kStationUsage[] =
    "Usage: talpir-flash station --port PORT [--port PORT ...] [--next unplug|enter]\n"
    "                            [--timeout SECONDS] [--quiet-time MS] [--log FILE]\n"
    "                            [--trace FILE] [--expect-sha256 HEX] [--json] FILE\n"
    "\n"
    "A programming station: on every port, waits for a device (the port appears and opens),\n"
    "sends FILE to it, reports, waits for the device to go away, and starts over, until\n"
    "Ctrl+C. The counts of good and failed devices per port are kept on screen.\n"
    "\n"
    "Options:\n"
    "%s"
    "  --next unplug|enter    unplug (default): the next device comes when the port has gone\n"
    "                         and come back; enter: the port stays (a fixed cable), Enter on\n"
    "                         the standard input says the next device is connected\n"
    "  -h, --help             show this text\n"
    "\n"
    "Exit status: 1 usage error or a log that cannot be opened (or a --port selector that\n"
    "several ports match: the station stops), 2 the file cannot be read, is damaged or is not\n"
    "the image --expect-sha256 names; otherwise the station runs until\n"
    "Ctrl+C or SIGTERM (130) or SIGHUP (129), closes every port and prints the counts (with\n"
    "--next enter, the end of the input ends it with 0, or 6 when a log record, the trace or\n"
    "a --json event could not be written).\n";

// Seconds above this are refused by parseTimeout. 1e6 s is 1e9 ms, far inside std::int64_t.
constexpr double kMaxTimeoutSeconds = 1e6;  // keeps the milliseconds far from overflow
constexpr int kMaxQuietMs = 1000;           // the engine waits for quiet a second at most

// Fills the %s of a usage pattern with kTransferOptions. The whole text must fit in 8192 bytes,
// since snprintf cuts anything longer without a word.
std::string withOptions(const char* pattern) {
    char text[8192];
    std::snprintf(text, sizeof text, pattern, kTransferOptions);
    return text;
}

// Accepts a plain decimal number of seconds, fractions allowed, above 0 and at most
// kMaxTimeoutSeconds. An empty text, trailing characters and a leading '+' (which from_chars does
// not take) are refused.
std::optional<std::chrono::milliseconds> parseTimeout(std::string_view text) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, seconds);
    // !(seconds > 0) also refuses a NaN, which from_chars parses from "nan". "inf" fails the upper
    // bound.
    if (text.empty() || ec != std::errc{} || at != end || !(seconds > 0) ||
        seconds > kMaxTimeoutSeconds) {
        return std::nullopt;
    }
    // Rounded up, so a positive timeout never becomes 0 ms. 0.0001 s gives 1 ms; 1.5 s gives 1500
    // ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// Whole milliseconds, 1 to kMaxQuietMs.
std::optional<std::chrono::milliseconds> parseQuietTime(std::string_view text) {
    int ms = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, ms);
    // '+5' and '5 ' fail the parse, '0', '-3' and '1001' fail the range, and a number beyond int
    // makes from_chars report an error.
    if (text.empty() || ec != std::errc{} || at != end || ms <= 0 || ms > kMaxQuietMs) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

// The device a port name stands for: COM3 and \\.\com3 are one port, and so are ttyUSB0,
// /dev/ttyUSB0 and a link to it; keyed as files are, so that a file can be told to be a port.
std::string portIdentity(const std::string& name) {
    if (serial::isSelector(name)) {  // no file: the selector itself, as it compares
        std::string key = "selector:" + name;
        // Lower-cased, so usb:ABCD and usb:abcd count as one port in the duplicate and
        // distinctness checks.
        std::transform(key.begin(), key.end(), key.begin(), [](char c) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        });
        return key;
    }
#ifdef _WIN32
    const bool device = name.rfind("\\\\.\\", 0) == 0;
    return files::fileIdentity(device ? name : "\\\\.\\" + name);
#else
    // A bare name such as ttyUSB0 is looked up under /dev. Anything with a slash, relative or
    // absolute, is used as written.
    return files::fileIdentity(name.find('/') == std::string::npos ? "/dev/" + name : name);
#endif
}

// What a transfer names, with the role each name plays.
struct NamedFile {
    std::string role;  // "the update file", "the log", ...
    std::string name;
    // The identity from fileIdentity or portIdentity; equal keys mean the same file.
    std::string key;
};

// A usage error: what is wrong, then the command's usage, on stderr.
struct UsageError {
    // Thrown by the checks inside dispatch and caught in run, which turns it into kExitUsage with
    // the command's usage.
    std::string message;
};

// 64 hexadecimal digits in any case, as lower case (as the log writes the hash).
std::string parseSha256(std::string text) {
    // all_of is true for an empty text, so the size test is what refuses that case.
    const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (text.size() != 64 || !hex) {
        throw UsageError{"--expect-sha256 wants the 64 hexadecimal digits of a SHA-256, not '" +
                         text + "'"};
    }
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

// Holds the CLI11 parser, the five subcommands and the variables their options fill. run parses
// once; dispatch then checks and converts those variables and calls the chosen command's runner.
// The fields keep what the single parse left, so one object serves one command line.
class CommandLine {
public:
    CommandLine() {
        // CLI11 takes "/x" for an option on Windows: a path such as /work/u.fwx is a FILE.
        m_app.allow_windows_style_options(false);
        // The top-level help is always kUsage, never the text CLI11 would build.
        m_app.formatter_fn(
            [](const CLI::App*, std::string, CLI::AppFormatMode) { return std::string(kUsage); });
        m_app.set_version_flag("--version", std::string("talpir-flash ") + TALPIR_VERSION);
        // Words no subcommand claims stay in remaining(), where dispatch reports the first one as
        // an unknown command.
        m_app.allow_extras();
        m_app.set_help_flag("-h,--help");

        m_info = command("info", kInfoUsage);
        m_info->add_option("FILE", m_file);
        m_dump = command("dump", kDumpUsage);
        m_dump->add_option("FILE", m_file);
        m_ports = command("ports", kPortsUsage);
        m_ports->add_flag("--json", m_portsJson);
        // Built and stored before command() takes its pointer.
        m_writeText = withOptions(kWriteUsage);
        m_write = command("write", m_writeText.c_str());
        transferOptions(*m_write);
        m_stationText = withOptions(kStationUsage);
        m_station = command("station", m_stationText.c_str());
        transferOptions(*m_station);
        // Only station has --next. Its text is checked in dispatch, and an empty value counts as
        // unplug.
        m_station->add_option("--next", m_next);
    }

    // Help and version are printed by CLI11's exit. A parse error, or a UsageError from dispatch,
    // gives kExitUsage with the usage of the chosen command.
    int run(int argc, char** argv) {
        try {
            m_app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return m_app.exit(e);
        } catch (const CLI::CallForVersion& e) {
            return m_app.exit(e);
        } catch (const CLI::ParseError& e) {
            // chosen() may be nullptr here, in which case usageError shows the top-level help.
            return usageError(chosen(), e.what());
        }
        CLI::App* command = chosen();
        try {
            return dispatch(command);
        } catch (const UsageError& e) {
            return usageError(command, e.message);
        }
    }

private:
    // Each subcommand prints its fixed usage as help and accepts extras for checkExtras. With
    // fallthrough off, it does not hand unknown options up to the top-level parser.
    CLI::App* command(const char* name, const char* usage) {
        CLI::App* sub = m_app.add_subcommand(name);
        sub->formatter_fn([usage](const CLI::App*, std::string, CLI::AppFormatMode) {
            return std::string(usage);
        });
        sub->allow_extras();
        sub->fallthrough(false);
        return sub;
    }

    void transferOptions(CLI::App& sub) {
        // allow_extra_args(false) makes each -p take one name, so in '-p COM3 FILE' the FILE stays
        // positional. Repeated -p options add to m_args.ports.
        sub.add_option("-p,--port", m_args.ports)->allow_extra_args(false);
        // Timeout and quiet time are read as text, then parsed and range-checked in checkTransfer
        // with its own messages.
        sub.add_option("-t,--timeout", m_timeout);
        sub.add_option("--quiet-time", m_quietTime);
        sub.add_option("--log", m_args.logPath);
        sub.add_option("--trace", m_args.tracePath);
        sub.add_option("--expect-sha256", m_expectSha256);
        sub.add_flag("--json", m_args.json);
        sub.add_option("FILE", m_file);
    }

    // The first subcommand the parse selected, or nullptr when the arguments named none.
    CLI::App* chosen() {
        const auto subs = m_app.get_subcommands();
        return subs.empty() ? nullptr : subs.front();
    }

    // Options CLI11 let through (extras are allowed so that the words stay ours).
    static void checkExtras(CLI::App& sub, const char* what) {
        bool options = true;  // until "--"
        for (const std::string& arg : sub.remaining()) {
            if (options && arg == "--") {
                options = false;
                continue;
            }
            // After '--', every word counts as a surplus FILE, even one starting with '-'. A lone
            // '-' is never taken as an option.
            if (options && arg.size() > 1 && arg.front() == '-') {
                throw UsageError{"unknown option '" + arg + "'"};
            }
            // The first extra word ends the check. In 'write -p COM3 a.fwx b.fwx', b.fwx is left
            // over and reported as a second FILE.
            throw UsageError{std::string(what) + " ('" + arg + "')"};
        }
    }

    void needFile(CLI::App& sub) {
        checkExtras(sub, "only one FILE may be given");
        if (m_file.empty() && sub.count("FILE") == 0) {
            throw UsageError{"FILE is required"};
        }
    }

    // Checks the write and station options and converts them into m_args, throwing UsageError at
    // the first problem. The order is: extras, ports, timeout, quiet time, FILE, empty log or
    // trace names, hash, and last distinctness.
    void checkTransfer(CLI::App& sub) {
        checkExtras(sub, "only one FILE may be given");
        if (m_args.ports.empty()) {
            throw UsageError{"--port PORT is required"};
        }
        std::map<std::string, std::string> seen;  // by the device each name stands for
        for (const std::string& port : m_args.ports) {
            // An empty name, as from --port "", is refused before portIdentity could turn it into
            // /dev/.
            if (port.empty()) {
                throw UsageError{"--port wants a port name"};
            }
            // A mistyped selector is told at once, before any port is opened.
            if (serial::isSelector(port) && !serial::parseSelector(port)) {
                // selectPort on an empty port list supplies the message that explains the
                // malformed selector.
                throw UsageError{serial::selectPort(port, {}).text};
            }
            // Keyed by portIdentity, so COM3 and \\.\COM3, or ttyUSB0 and /dev/ttyUSB0, collide.
            // The spelling seen first is kept for the message.
            const auto [at, added] = seen.emplace(portIdentity(port), port);
            if (!added) {
                // The same spelling twice, and two spellings of one port, get different messages.
                throw UsageError{at->second == port ? "the port '" + port + "' is named twice"
                                                    : "'" + at->second + "' and '" + port +
                                                          "' are the same port, named twice"};
            }
        }
        // Parsed only when given; without --timeout, m_args.timeout is left as it was built.
        if (sub.count("--timeout") > 0 && !(m_args.timeout = parseTimeout(m_timeout))) {
            throw UsageError{"--timeout wants a positive number of seconds, not '" + m_timeout +
                             "'"};
        }
        if (sub.count("--quiet-time") > 0 && !(m_args.quietTime = parseQuietTime(m_quietTime))) {
            throw UsageError{"--quiet-time wants whole milliseconds from 1 to " +
                             std::to_string(kMaxQuietMs) + ", not '" + m_quietTime + "'"};
        }
        // Checked by count, not emptiness, so a FILE given as "" passes here and goes on to
        // checkDistinct.
        if (sub.count("FILE") == 0) {
            throw UsageError{"FILE is required"};
        }
        // Given but empty, as --log "", is refused. When not given, the path stays empty and
        // checkDistinct leaves it out.
        if (sub.count("--log") > 0 && m_args.logPath.empty()) {
            throw UsageError{"--log wants a file name"};
        }
        if (sub.count("--trace") > 0 && m_args.tracePath.empty()) {
            throw UsageError{"--trace wants a file name"};
        }
        if (sub.count("--expect-sha256") > 0) {
            m_args.expectSha256 = parseSha256(m_expectSha256);
        }
        // m_file reaches m_args only once every check above has passed.
        m_args.file = m_file;
        checkDistinct();
    }

    // The update file, the log, the trace and the ports are distinct files, or one would be
    // written over another (a trace into the update file, a log into the device).
    void checkDistinct() const {
        std::vector<NamedFile> named{{"the update file", m_file, files::fileIdentity(m_file)}};
        if (!m_args.logPath.empty()) {
            named.push_back({"the log", m_args.logPath, files::fileIdentity(m_args.logPath)});
        }
        if (!m_args.tracePath.empty()) {
            named.push_back({"the trace", m_args.tracePath, files::fileIdentity(m_args.tracePath)});
        }
        for (const std::string& port : m_args.ports) {
            named.push_back({"the port", port, portIdentity(port)});
        }
        for (std::size_t i = 0; i < named.size(); ++i) {
            for (std::size_t j = i + 1; j < named.size(); ++j) {
                // Equal keys with the same role are let through here: only ports can share a role,
                // and two names for one port were already refused in checkTransfer. With --log
                // a.log --trace ./a.log, the log and the trace are told to be the same file.
                if (named[i].key == named[j].key && named[i].role != named[j].role) {
                    throw UsageError{named[i].role + " '" + named[i].name + "' and " +
                                     named[j].role + " '" + named[j].name + "' are the same file"};
                }
            }
        }
    }

    // Runs the chosen command. With none, it tells the first unknown word or prints kUsage, and
    // returns kExitUsage either way.
    int dispatch(CLI::App* command) {
        if (command == nullptr) {
            if (!m_app.remaining().empty()) {
                std::fprintf(stderr, "talpir-flash: unknown command '%s'\n\n%s",
                             m_app.remaining().front().c_str(), kUsage);
            } else {
                std::fputs(kUsage, stderr);
            }
            return kExitUsage;
        }
        if (command == m_info || command == m_dump) {
            // Extras are checked first, so 'info --x' is told as an unknown option rather than as
            // no FILE.
            if (command->count("FILE") == 0) {
                checkExtras(*command, "more than one FILE given");
                throw UsageError{"no FILE given"};
            }
            checkExtras(*command, "more than one FILE given");
            return command == m_info ? runInfo(m_file) : runDump(m_file);
        }
        if (command == m_ports) {
            checkExtras(*command, "unexpected argument");
            // The provider is made only for commands that touch ports; info and dump never create
            // one.
            return runPorts(*provider(), m_portsJson);
        }
        checkTransfer(*command);
        if (command == m_write) {
            return runWrite(*provider(), m_args);
        }
        StationArgs station;
        // StationArgs derives from TransferArgs, as the cast needs. The checked transfer fields
        // are copied into that base, and only next is set on top.
        static_cast<TransferArgs&>(station) = m_args;
        if (m_next == "enter") {
            station.next = NextDevice::Enter;
        } else if (!m_next.empty() && m_next != "unplug") {
            throw UsageError{"--next wants 'unplug' or 'enter', not '" + m_next + "'"};
        }
        return runStation(*provider(), station);
    }

    // Made on first use and owned by m_provider for the life of the CommandLine.
    serial::PortProvider* provider() {
        if (!m_provider) {
            m_provider = serial::makePortProvider();
        }
        return m_provider.get();
    }

    // Writes "talpir-flash[ command]: message", a blank line, then the command's usage or the
    // program's, all on stderr.
    int usageError(CLI::App* command, const std::string& message) {
        const std::string name = command ? " " + command->get_name() : std::string();
        std::fprintf(stderr, "talpir-flash%s: %s\n\n%s", name.c_str(), message.c_str(),
                     (command ? command->help() : m_app.help()).c_str());
        return kExitUsage;
    }

    // Declared first, so it is destroyed last; the subcommand pointers below belong to it.
    CLI::App m_app{"talpir-flash", "talpir-flash"};
    CLI::App* m_info = nullptr;
    CLI::App* m_dump = nullptr;
    CLI::App* m_ports = nullptr;
    CLI::App* m_write = nullptr;
    CLI::App* m_station = nullptr;
    std::string m_writeText;
    std::string m_stationText;
    // Filled by the FILE positional of whichever subcommand ran.
    std::string m_file;
    std::string m_timeout;
    std::string m_quietTime;
    std::string m_next;
    std::string m_expectSha256;
    bool m_portsJson = false;
    // Filled directly by the transfer options. timeout, quietTime, expectSha256 and file are set
    // afterwards by checkTransfer.
    TransferArgs m_args;
    std::unique_ptr<serial::PortProvider> m_provider;
};

}  // namespace
}  // namespace talpir::cli

namespace {

// prepareProcess runs before anything can take a standard stream's number, and prepareConsole runs
// before any output, as console.h asks. 'help' as the first word prints kUsage to stdout with
// status 0, before any parsing.
int runCommandLine(int argc, char** argv) {
    talpir::cli::prepareProcess();
    talpir::cli::prepareConsole();
    if (argc >= 2 && std::string_view(argv[1]) == "help") {
        std::fputs(talpir::cli::kUsage, stdout);
        return talpir::cli::kExitOk;
    }
    talpir::cli::CommandLine commandLine;
    return commandLine.run(argc, argv);
}

}  // namespace

#ifdef _WIN32
// The arguments in UTF-16, converted once to UTF-8: the ANSI code page cannot hold every name.
int wmain(int argc, wchar_t** argv) {
    // args owns the UTF-8 copies. The pointers into them stay valid because args is not changed
    // once filled.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(talpir::text::fromWide(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    // A null after the last pointer, as a C argv has.
    pointers.push_back(nullptr);
    return runCommandLine(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
    return runCommandLine(argc, argv);
}
#endif
