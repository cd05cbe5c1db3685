// talpir-bench-link: the measurements behind bench/run.sh, against talpir-devsim on a pty.
// Usage: talpir-bench-link MEASUREMENT --build DIR --work DIR [--runs N]
//        talpir-bench-link reader FILE.json
// MEASUREMENT: line, latency, unpaced, stop, window, window-stop or size.
// Prints key=value results on stdout and progress on stderr.
#include <signal.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

#include "bench_link.h"

namespace talpir::bench {

namespace {

constexpr auto kStopDeadline = std::chrono::seconds(5);  // for devsim to end after SIGTERM
// Decimal megabytes, so a rate of 2,500,000 bytes a second is reported as 2.5.
constexpr double kBytesPerMB = 1e6;

}  // namespace

// Starts talpir-devsim with the given arguments and both of its outputs captured. Its first stdout
// line is taken as the port's path. When no line comes within kStartDeadline, m_port stays empty
// and ready() is false, but the child is kept so the destructor still stops it.
DevSim::DevSim(const Context& context, const std::vector<std::string>& args) {
    std::vector<std::string> argv{context.devsim()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.captureOut = true;
    options.captureErr = true;
    m_child = std::make_unique<Child>(argv, options);
    // The predicate accepts any line, so this returns the first line devsim prints, whatever it
    // says.
    const auto path = m_child->out().waitFor([](const TimedLine&) { return true; },
                                             Clock::now() + kStartDeadline);
    if (path) {
        m_port = path->text;
    }
}

// Runs whether or not a port was seen: SIGTERM, then a wait bounded by kStopDeadline.
DevSim::~DevSim() {
    m_child->signal(SIGTERM);
    m_child->wait(Clock::now() + kStopDeadline);
}

// Scans stderr from log line `from` on for a "port closed" line stamped at or after `after`, so a
// close logged by an earlier run in the same log does not count. The answer is that line's arrival
// time, not the close itself.
std::optional<Clock::time_point> DevSim::closeSeen(std::size_t from, Clock::time_point after,
                                                   Clock::time_point deadline) {
    const auto line = log().waitFor(
        [after](const TimedLine& l) {
            return l.at >= after && l.text.find("port closed") != std::string::npos;
        },
        deadline, from);
    return line ? std::optional(line->at) : std::nullopt;
}

// Builds the image in memory and writes it as name.fwx and name.bin in the work folder. A write
// failure is reported on stderr and the files are returned just the same.
ImageFiles prepareImage(const Context& context, const std::string& name, std::size_t total,
                        std::size_t payload) {
    ImageFiles files{makeImage(total, payload), context.path(name + ".fwx"),
                     context.path(name + ".bin")};
    if (!writeImage(files.image, files.text, files.raw)) {
        fail("cannot write " + files.text);
    }
    return files;
}

// Takes the values by value, so sorting leaves the caller's vector in its order; empty gives 0.
// Example: {3, 1, 2} sorts to 1, 2, 3, mid 1, giving 2; {4, 1, 3, 2} sorts to 1, 2, 3, 4, mid 2,
// giving (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void putResult(const std::string& key, double value, int decimals) {
    std::printf("%s=%.*f\n", key.c_str(), decimals, value);
    // Flushed at once, so each result is out in order even if a later step fails or the process is
    // killed.
    std::fflush(stdout);
}

void putText(const std::string& key, const std::string& value) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

void note(const std::string& text) {
    std::fprintf(stderr, "  %s\n", text.c_str());
}

bool fail(const std::string& text) {
    std::fprintf(stderr, "talpir-bench-link: %s\n", text.c_str());
    return false;
}

// A run that did not exit (exited false) always fails here, whatever `status` asks for.
bool endedWith(const Usage& usage, int status, const std::string& what) {
    if (usage.exited && usage.status == status) {
        return true;
    }
    return fail(what + (usage.exited ? " ended with status " + std::to_string(usage.status)
                                     : std::string(" did not end and was killed")));
}

namespace {

// Medians of Google Benchmark's repetitions (or its single runs), in bytes a second.
std::map<std::string, double> readerRates(const QJsonDocument& json) {
    std::map<std::string, double> rates;
    // Medians are kept only among aggregate entries, and the other aggregates are skipped. A plain
    // run fills a name only while it has no figure, so the first repetition stands until a median
    // of the same run_name replaces it.
    for (const QJsonValue& entry : json.object()[QStringLiteral("benchmarks")].toArray()) {
        const QJsonObject b = entry.toObject();
        const bool aggregate = b[QStringLiteral("run_type")].toString() == "aggregate";
        if (aggregate && b[QStringLiteral("aggregate_name")].toString() != "median") {
            continue;
        }
        const std::string name = b[QStringLiteral("run_name")].toString().toStdString();
        if (aggregate || rates.count(name) == 0) {
            rates[name] = b[QStringLiteral("bytes_per_second")].toDouble();
        }
    }
    return rates;
}

// Every figure below needs all five names present with a positive rate, so none of the ratios can
// divide by zero.
bool reportReader(const char* jsonPath) {
    QFile file(QString::fromLocal8Bit(jsonPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(std::string("cannot read ") + jsonPath);
    }
    const std::map<std::string, double> rates =
        readerRates(QJsonDocument::fromJson(file.readAll()));
    for (const char* name :
         {"readUpdateFile", "fscanfFile", "parseUpdateText", "fscanfStream", "sscanfPerLine"}) {
        if (rates.count(name) == 0 || rates.at(name) <= 0) {
            return fail(std::string("no figure for ") + name + " in " + jsonPath);
        }
    }
    auto mb = [&rates](const char* name) { return rates.at(name) / kBytesPerMB; };
    putResult("reader_file_MBps", mb("readUpdateFile"), 1);
    putResult("reader_fscanf_file_MBps", mb("fscanfFile"), 1);
    putResult("reader_file_ratio", mb("readUpdateFile") / mb("fscanfFile"), 1);
    putResult("reader_mem_MBps", mb("parseUpdateText"), 1);
    putResult("reader_fscanf_mem_MBps", mb("fscanfStream"), 1);
    putResult("reader_sscanf_mem_MBps", mb("sscanfPerLine"), 1);
    putResult("reader_mem_ratio", mb("parseUpdateText") / mb("fscanfStream"), 1);
    putResult("reader_mem_sscanf_ratio", mb("parseUpdateText") / mb("sscanfPerLine"), 1);
    return true;
}

bool parseContext(int argc, char** argv, Context& context) {
    // Options come in pairs from argv[2] on. A last option with no value after it is silently left
    // out of the loop.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--build") {
            context.buildDir = argv[i + 1];
        } else if (option == "--work") {
            context.workDir = argv[i + 1];
        } else if (option == "--runs") {
            // atoi gives 0 for text that is not a number; the floor of 1 turns "0", "-2" or "x"
            // into one run.
            context.runs = std::max(1, std::atoi(argv[i + 1]));
        } else {
            return false;
        }
    }
    // Both folders are required; --runs may be left out and keeps its default.
    return !context.buildDir.empty() && !context.workDir.empty();
}

int usage() {
    std::fputs(
        "Usage: talpir-bench-link line|latency|unpaced|stop|window|window-stop|size --build DIR "
        "--work DIR "
        "[--runs N]\n       talpir-bench-link reader FILE.json\n",
        stderr);
    // Returned so callers can use it directly as the exit status.
    return 1;
}

}  // namespace

}  // namespace talpir::bench

int main(int argc, char** argv) {
    using namespace talpir::bench;
    if (argc < 2) {
        return usage();
    }
    const std::string_view command = argv[1];
    if (command == "reader") {
        // The reader mode takes exactly one path and needs no --build or --work.
        return argc == 3 && reportReader(argv[2]) ? 0 : 1;
    }
    Context context;
    if (!parseContext(argc, argv, context)) {
        return usage();
    }
    const std::map<std::string_view, bool (*)(const Context&)> measurements = {
        {"line", measureLine},       {"unpaced", measureUnpaced},        {"stop", measureStop},
        {"window", measureWindow},   {"window-stop", measureWindowStop}, {"size", measureSize},
        {"latency", measureLatency},
    };
    const auto found = measurements.find(command);
    if (found == measurements.end()) {
        return usage();
    }
    return found->second(context) ? 0 : 1;
}
