// One transfer on one port, with its log record and its trace.
#include "cli/transfer_job.h"

#include <cstdio>

#include "cli/image_load.h"
#include "cli/interrupt.h"
#include "cli/sha256.h"
#include "files/safe_file.h"
#include "serial/open_advice.h"

namespace talpir::cli {

namespace {

// Passes everything on and keeps the text the transfer ended with.
class RecordingObserver : public link::TransferObserver {
public:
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

}  // namespace

std::optional<int> prepareJobs(JobContext& context, const char* command, bool strict) {
    const TransferArgs& args = context.args;
    std::string error;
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
        context.host = hostName();
    }
    if (!args.tracePath.empty()) {
        context.trace = std::make_unique<TraceFile>();
        if (!context.trace->open(args.tracePath, error)) {
            std::fprintf(stderr, "talpir-flash %s: the trace %s cannot be written: %s\n", command,
                         args.tracePath.c_str(), error.c_str());
            return kExitUsage;
        }
    }
    update::LoadResult loaded = update::loadImage(args.file);
    if (loaded.status == update::LoadStatus::Loaded) {
        if (context.log) {
            context.sha256 = sha256Hex(loaded.image->bytes());  // only the log shows it
        }
        if (strict && !loaded.image->verdict().ok()) {
            std::fprintf(stderr, "talpir-flash %s: %s: %s; nothing is sent\n", command,
                         args.file.c_str(),
                         describeVerdict(loaded.image->verdict(), loaded.image->bytes()).c_str());
            return kExitBadFile;
        }
        context.image = std::move(loaded.image);
        return std::nullopt;
    }
    if (!strict) {
        context.fileError = loaded.error;
        return std::nullopt;
    }
    if (loaded.status == update::LoadStatus::OutOfMemory) {
        std::fprintf(stderr, "talpir-flash %s: %s: no memory for the image\n", command,
                     args.file.c_str());
        return kExitUsage;
    }
    std::fprintf(stderr, "talpir-flash %s: %s: %s\n", command, args.file.c_str(),
                 loaded.error.c_str());
    return kExitBadFile;
}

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
    RecordingObserver recorder(observer);
    const auto start = std::chrono::steady_clock::now();
    JobResult result;
    result.report = link::runTransfer(*used, request, recorder);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.text = recorder.text();
    if (context.log) {
        LogRecord record;
        record.time = utcTimestamp();
        record.host = context.host;
        record.port = port;
        record.file = context.args.file;
        record.sha256 = context.sha256;
        record.imageBytes = context.image ? context.image->size() : result.report.imageSize;
        record.blocks = result.report.blocks;
        record.resends = result.report.resends;
        record.outcome = link::outcomeName(result.report.outcome);
        record.status = result.text;
        record.seconds = result.seconds;
        std::string error;
        if (!context.log->append(formatRecord(record), error)) {
            context.logFailed = true;
            std::fprintf(stderr, "talpir-flash: the log %s: the record of %s is lost: %s\n",
                         context.args.logPath.c_str(), port.c_str(), error.c_str());
        }
    }
    return result;
}

int outputsExit(const JobContext& context, const char* command, int exit) {
    const std::string traceFailure = context.trace ? context.trace->failure() : std::string();
    if (!traceFailure.empty()) {
        std::fprintf(stderr, "talpir-flash %s: the trace %s is not whole: %s\n", command,
                     context.args.tracePath.c_str(), traceFailure.c_str());
    }
    const bool lost = context.logFailed || !traceFailure.empty();
    return lost && exit == kExitOk ? kExitRecordLost : exit;
}

std::string openFailureAdvice(const JobResult& result) {
    return serial::openFailureAdvice({result.report.portFailure, result.report.portError});
}

link::OpenFailure probePort(serial::PortProvider& provider, const std::string& port) {
    const std::unique_ptr<link::SerialPort> probe = provider.makePort();
    const link::OpenResult opened = probe->open(port);
    probe->close();
    return opened.failure;
}

}  // namespace talpir::cli
