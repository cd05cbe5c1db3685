// One transfer on one port as write and station run it: the port (traced when asked), the
// engine, the log record, and what to tell about a port that would not open.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/event_stream.h"
#include "cli/trace_port.h"
#include "cli/transfer_log.h"
#include "link/transfer_engine.h"
#include "serial/port_provider.h"
#include "update/image.h"

namespace talpir::cli {

// What every port of one command shares; made once, before any port is opened.
struct JobContext {
    JobContext(serial::PortProvider& portProvider, const TransferArgs& transferArgs)
        : provider(portProvider), args(transferArgs) {}

    serial::PortProvider& provider;
    const TransferArgs& args;
    std::shared_ptr<const update::Image> image;  // null: the engine reads args.file itself
    std::string sha256;                          // of the image, when read
    std::string fileError;                       // why the file could not be read, when not
    std::unique_ptr<LogFile> log;
    std::unique_ptr<TraceFile> trace;
    std::unique_ptr<EventStream> events;  // --json
    std::string host;
    std::atomic<bool> logFailed{false};  // a record could not be written

    // Where the status texts, counts and tables go: stderr when stdout carries the events.
    std::FILE* statusStream() const { return events ? stderr : stdout; }
};

// Opens the log and the trace (refusing links other users planted before either is opened),
// then reads and checks the file. strict: a file that cannot be
// sent ends here (several ports, the station); otherwise a file that cannot be read is left
// to the engine, as one port has always had it. Gives the exit status to end with, or nothing.
std::optional<int> prepareJobs(JobContext& context, const char* command, bool strict);

struct JobResult {
    link::TransferReport report;
    std::string text;        // the status text, or the error's text
    std::string openedPort;  // the port a device selector led to, when it opened one
    double seconds = 0;
};

// Runs one transfer on port, appends its record to the log and gives its events.
JobResult runJob(JobContext& context, const std::string& port, link::TransferObserver& observer);

// With --json, one event line: event, time and port, then more.
void putEvent(JobContext& context, const char* event, const std::string& port,
              const JsonMembers& more = {});

// The exit status once every transfer has ended: a lost log record, a trace cut short or
// events that did not reach stdout turn a 0 into kExitRecordLost (told on stderr); any other
// status stays. Ends the events.
int outputsExit(JobContext& context, const char* command, int exit);

// The port could not be opened: the reason, and for a missing permission the fix.
std::string openFailureAdvice(const JobResult& result);

// Tries to open port and closes it again: whether a device is there, or why not (the text in
// *error when given). A device selector is looked up anew at every probe.
link::OpenFailure probePort(serial::PortProvider& provider, const std::string& port,
                            std::string* error = nullptr);

}  // namespace talpir::cli
