// One transfer on one port, with its log record and its trace.
#include "cli/transfer_job.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/image_load.h"
#include "cli/interrupt.h"
#include "cli/sha256.h"
#include "files/safe_file.h"
#include "serial/device_selector.h"
#include "serial/open_advice.h"
#include "serial/quiet_time.h"

namespace talpir::cli {

namespace {

// Passes everything on and keeps the text the transfer ended with.
class RecordingObserver : public link::TransferObserver {
public:
    // m_text keeps whichever came last, a status text or an acknowledge error; runJob takes it as
    // the job's text once the transfer has ended.
    explicit RecordingObserver(link::TransferObserver& next) : m_next(next) {}

    void progressStarted(std::size_t total) override { m_next.progressStarted(total); }
    void progressed(std::size_t done) override { m_next.progressed(done); }
    void statusText(const std::string& text) override {
        m_text = text;
        m_next.statusText(text);
    }
    void acknowledgeError(const std::string& text) override {
        m_text = text;
        m_next.acknowledgeError(text);
    }
    link::StopRequest stopRequest() override { return m_next.stopRequest(); }

    const std::string& text() const { return m_text; }

private:
    link::TransferObserver& m_next;
    std::string m_text;
};

constexpr auto kProgressInterval = std::chrono::milliseconds(100);  // ten events a second at most

// Passes everything on and gives the transfer's events: it started, and how far it got.
class EventObserver : public link::TransferObserver {
public:
    EventObserver(JobContext& context, const std::string& port, link::TransferObserver& next)
        : m_context(context), m_port(port), m_next(next) {}

    // The started event carries the file, the digest (empty when no hash was taken) and the size,
    // and goes out before the next observer hears of the start.
    void progressStarted(std::size_t total) override {
        m_total = total;
        m_started = true;
        putEvent(m_context, "started", m_port,
                 JsonMembers()
                     .text("file", m_context.args.file)
                     .text("sha256", m_context.sha256)
                     .count("image_bytes", total));
        m_next.progressStarted(total);
    }
    void progressed(std::size_t done) override {
        m_done = done;
        tell();
        m_next.progressed(done);
    }
    void statusText(const std::string& text) override { m_next.statusText(text); }
    void acknowledgeError(const std::string& text) override { m_next.acknowledgeError(text); }
    // Asked between the engine's short waits: a count held back goes out once it may.
    link::StopRequest stopRequest() override {
        tell();
        return m_next.stopRequest();
    }

private:
    // Nothing before the start, nothing when the count has not moved, and after the first event at
    // most one per interval. Example: progressed(512) at 0 ms tells 512; progressed(1024) at 40 ms
    // is held; a stopRequest at 110 ms tells 1024. m_told starts at 0, so a count of 0 is never
    // told.
    void tell() {
        const auto now = std::chrono::steady_clock::now();
        if (!m_started || m_done == m_told || (m_everTold && now - m_toldAt < kProgressInterval)) {
            return;
        }
        putEvent(m_context, "progress", m_port,
                 JsonMembers().count("done", m_done).count("image_bytes", m_total));
        m_told = m_done;
        m_toldAt = now;
        m_everTold = true;
    }

    JobContext& m_context;
    const std::string& m_port;
    link::TransferObserver& m_next;
    bool m_started = false;
    std::size_t m_total = 0;
    std::size_t m_done = 0;
    std::size_t m_told = 0;  // nothing done yet goes without saying once started
    bool m_everTold = false;
    std::chrono::steady_clock::time_point m_toldAt;
};

// Called only on prepareJobs' paths that go on to transfer, so a command that ends there puts no
// events on stdout.
void startEvents(JobContext& context) {
    if (context.args.json) {
        context.events = std::make_unique<EventStream>(stdout);
    }
}

}  // namespace

// The order matters: both paths are checked, then the log and the trace are opened, then the image
// is loaded and checked. Path, open and out-of-memory failures give kExitUsage; a digest mismatch,
// a strict verdict failure or an unreadable file gives kExitBadFile.
std::optional<int> prepareJobs(JobContext& context, const char* command, bool strict) {
    const TransferArgs& args = context.args;
    std::string error;
    // Both paths are checked before either file is opened, so a refused trace path stops the
    // command before the log is created or appended to.
    for (const auto& [what, path] : {std::pair{"log", &args.logPath}, {"trace", &args.tracePath}}) {
        if (!path->empty() && !files::trustedLinks(*path, &error)) {
            std::fprintf(stderr, "talpir-flash %s: the %s %s: %s\n", command, what, path->c_str(),
                         error.c_str());
            return kExitUsage;
        }
    }
    if (!args.logPath.empty()) {
        context.log = std::make_unique<LogFile>();
        if (!context.log->open(args.logPath, error)) {
            std::fprintf(stderr, "talpir-flash %s: the log %s cannot be opened for appending: %s\n",
                         command, args.logPath.c_str(), error.c_str());
            return kExitUsage;
        }
    }
    if (!args.tracePath.empty()) {
        context.trace = std::make_unique<TraceFile>();
        if (!context.trace->open(args.tracePath, error)) {
            std::fprintf(stderr, "talpir-flash %s: the trace %s cannot be written: %s\n", command,
                         args.tracePath.c_str(), error.c_str());
            return kExitUsage;
        }
    }
    // The host name is used only in log records and JSON events.
    if (context.log || args.json) {
        context.host = hostName();
    }
    // A pinned image must be read and compared before any port is opened.
    const bool pinned = !args.expectSha256.empty();
    update::LoadResult loaded = update::loadImage(args.file);
    if (loaded.status == update::LoadStatus::Loaded) {
        // The digest is taken only when a log, events or a pin will use it.
        if (context.log || args.json || pinned) {
            context.sha256 = sha256Hex(loaded.image->bytes());
        }
        if (pinned && context.sha256 != args.expectSha256) {
            std::fprintf(stderr,
                         "talpir-flash %s: %s: the image's SHA-256 is not the expected one; "
                         "nothing is sent\n"
                         "  expected: %s\n"
                         "  image:    %s\n",
                         command, args.file.c_str(), args.expectSha256.c_str(),
                         context.sha256.c_str());
            return kExitBadFile;
        }
        if (strict && !loaded.image->verdict().ok()) {
            std::fprintf(stderr, "talpir-flash %s: %s: %s; nothing is sent\n", command,
                         args.file.c_str(),
                         describeVerdict(loaded.image->verdict(), loaded.image->bytes()).c_str());
            return kExitBadFile;
        }
        context.image = std::move(loaded.image);
        startEvents(context);
        return std::nullopt;
    }
    // Without strict or a pin, a load failure is kept in fileError and the image stays null. With
    // a pin, an unreadable file ends here, because there is no digest to compare.
    if (!strict && !pinned) {
        context.fileError = loaded.error;
        startEvents(context);
        return std::nullopt;
    }
    // Running out of memory is not the file's fault, so it exits as a usage failure rather than a
    // bad file.
    if (loaded.status == update::LoadStatus::OutOfMemory) {
        std::fprintf(stderr, "talpir-flash %s: %s: no memory for the image\n", command,
                     args.file.c_str());
        return kExitUsage;
    }
    std::fprintf(stderr, "talpir-flash %s: %s: %s\n", command, args.file.c_str(),
                 loaded.error.c_str());
    return kExitBadFile;
}

// With a trace, the port is wrapped so that its bytes are tagged with the port name exactly as
// given.
JobResult runJob(JobContext& context, const std::string& port, link::TransferObserver& observer) {
    std::unique_ptr<link::SerialPort> real = context.provider.makePort();
    std::unique_ptr<link::SerialPort> used;
    if (context.trace) {
        used = std::make_unique<TracingPort>(std::move(real), port, *context.trace);
    } else {
        used = std::move(real);
    }
    link::TransferRequest request;
    request.portName = port;
    request.image = context.image;
    request.fileName = context.args.file;
    request.options.answerTimeout = context.args.timeout;
    // What the operator asked for, or what the system tells of the port's adapter.
    request.options.quietTime = context.args.quietTime
                                    ? *context.args.quietTime
                                    : serial::quietTimeFor(port, context.provider.listPorts());
    // The chain is events, then recorder, then the caller's observer; with or without events, the
    // recorder sees every text.
    RecordingObserver recorder(observer);
    std::optional<EventObserver> events;
    if (context.events) {
        events.emplace(context, port, recorder);
    }
    link::TransferObserver& outer =
        events ? static_cast<link::TransferObserver&>(*events) : recorder;
    // The seconds span the whole runTransfer call, opening the port included.
    const auto start = std::chrono::steady_clock::now();
    JobResult result;
    result.report = link::runTransfer(*used, request, outer);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.text = recorder.text();
    // Only a selector's opened name is recorded; for a plain name openedPort stays empty and the
    // record leaves opened_port out.
    if (serial::isSelector(port)) {
        // What a selector led to, for the log; the trace keeps the name as given.
        result.openedPort = used->openedName();
    }
    // A record is built when either the log or the events need it.
    if (context.log || context.events) {
        LogRecord record;
        record.time = utcTimestamp();
        record.host = context.host;
        record.port = port;
        record.openedPort = result.openedPort;
        record.file = context.args.file;
        record.sha256 = context.sha256;
        // Without a loaded image, the size is the one the engine reports.
        record.imageBytes = context.image ? context.image->size() : result.report.imageSize;
        record.blocks = result.report.blocks;
        record.resends = result.report.resends;
        record.outcome = link::outcomeName(result.report.outcome);
        record.status = result.text;
        record.seconds = result.seconds;
        if (context.events) {  // the record as the log has it, time and port included
            context.events->put(
                JsonMembers().text("event", "result").members(recordMembers(record)).line(), false);
        }
        std::string error;
        // A lost record does not stop the job. logFailed is atomic because every port's job shares
        // the context.
        if (context.log && !context.log->append(formatRecord(record), error)) {
            context.logFailed = true;
            std::fprintf(stderr, "talpir-flash: the log %s: the record of %s is lost: %s\n",
                         context.args.logPath.c_str(), port.c_str(), error.c_str());
        }
    }
    return result;
}

// Members come in a fixed order: event, time, port, then more. The second argument to put is true
// only for progress events.
void putEvent(JobContext& context, const char* event, const std::string& port,
              const JsonMembers& more) {
    if (!context.events) {
        return;
    }
    JsonMembers members;
    members.text("event", event).text("time", utcTimestamp()).text("port", port).members(more);
    context.events->put(members.line(), std::string_view(event) == "progress");
}

// Only a successful exit is replaced: kExitOk with a lost log record becomes kExitRecordLost,
// while kExitBadFile stays kExitBadFile. The events stream is closed here on every path.
int outputsExit(JobContext& context, const char* command, int exit) {
    const std::string traceFailure = context.trace ? context.trace->failure() : std::string();
    if (!traceFailure.empty()) {
        std::fprintf(stderr, "talpir-flash %s: the trace %s is not whole: %s\n", command,
                     context.args.tracePath.c_str(), traceFailure.c_str());
    }
    std::string eventsFailure;
    if (context.events && !context.events->close(eventsFailure)) {
        std::fprintf(stderr, "talpir-flash %s: the events on standard output are not whole: %s\n",
                     command, eventsFailure.c_str());
    }
    const bool lost = context.logFailed || !traceFailure.empty() || !eventsFailure.empty();
    return lost && exit == kExitOk ? kExitRecordLost : exit;
}

std::string openFailureAdvice(const JobResult& result) {
    return serial::openFailureAdvice({result.report.portFailure, result.report.portError});
}

// Each probe uses a fresh port and closes it at once; the error text is moved out only when the
// caller asked for it.
link::OpenFailure probePort(serial::PortProvider& provider, const std::string& port,
                            std::string* error) {
    const std::unique_ptr<link::SerialPort> probe = provider.makePort();
    link::OpenResult opened = probe->open(port);
    probe->close();
    if (error != nullptr) {
        *error = std::move(opened.error);
    }
    return opened.failure;
}

}  // namespace talpir::cli
