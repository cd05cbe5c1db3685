// talpir-flash write: sends an update file to the device on one port, or to several at once.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/concurrent.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/port_board.h"
#include "cli/progress.h"
#include "cli/transfer_job.h"

namespace talpir::cli {

namespace {

// Runs the one transfer as the single body of runConcurrently, with a plain progress line on
// stderr, then reports port or file failures and ends with the report's exit status or the
// interruption's.
int singlePort(JobContext& context) {
    const std::string& port = context.args.ports.front();
    JobResult result;
    runConcurrently({[&] {
        ProgressDisplay progress(stderr, isTerminal(stderr));
        CliHost host(progress, context.statusStream());
        result = runJob(context, port, host);
        // Ends the progress line inside the body, so the messages printed below start on a fresh
        // line.
        host.finish();
    }});
    const link::Outcome outcome = result.report.outcome;
    if (outcome == link::Outcome::PortNotOpened) {
        std::fprintf(stderr, "talpir-flash write: %s: %s\n", port.c_str(),
                     openFailureAdvice(result).c_str());
    }
    // With no fileError text nothing is added here.
    if (outcome == link::Outcome::FileNotOpened && !context.fileError.empty()) {
        std::fprintf(stderr, "talpir-flash write: %s: %s\n", context.args.file.c_str(),
                     context.fileError.c_str());
    }
    // Checked after the messages above; an interruption replaces whatever status the report would
    // give.
    if (outcome == link::Outcome::Aborted) {
        std::fputs("talpir-flash write: interrupted, the port is closed\n", stderr);
        return outputsExit(context, "write", interruptExit());
    }
    return outputsExit(context, "write", exitStatus(result.report));
}

std::string outcomeText(const JobResult& result) {
    // Done shows only its name; PortNotOpened adds portError; any other outcome adds result.text
    // when there is one.
    std::string text = link::outcomeName(result.report.outcome);
    if (result.report.outcome == link::Outcome::PortNotOpened) {
        text += ": " + result.report.portError;
    } else if (result.report.outcome != link::Outcome::Done && !result.text.empty()) {
        text += ": " + result.text;
    }
    return text;
}

void printTable(std::FILE* out, const std::vector<std::string>& ports,
                const std::vector<JobResult>& results) {
    // Starting widths equal the header words "port" and "outcome", so the headers always fit.
    std::size_t portWidth = 4;
    std::size_t outcomeWidth = 7;
    std::vector<std::string> outcomes;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        outcomes.push_back(outcomeText(results[i]));
        portWidth = std::max(portWidth, ports[i].size());
        outcomeWidth = std::max(outcomeWidth, displayWidth(outcomes.back()));
    }
    const auto pad = [](const std::string& text, std::size_t width) {
        // The min keeps the padding count from wrapping below zero when text is already wider than
        // width.
        return text + std::string(width - std::min(width, displayWidth(text)), ' ');
    };
    std::fprintf(out, "%s  %s  %6s  %7s  %7s\n", pad("port", portWidth).c_str(),
                 pad("outcome", outcomeWidth).c_str(), "blocks", "resends", "seconds");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Seconds come from the job result and are shown to one decimal.
        std::fprintf(out, "%s  %s  %6zu  %7zu  %7.1f\n", pad(ports[i], portWidth).c_str(),
                     pad(outcomes[i], outcomeWidth).c_str(), results[i].report.blocks,
                     results[i].report.resends, results[i].seconds);
    }
    std::fflush(out);
}

int severalPorts(JobContext& context) {
    const std::vector<std::string>& ports = context.args.ports;
    PortBoard board(ports);
    BoardDrawer drawer(stderr, context.statusStream(), hasCursorControl(stderr));
    std::vector<JobResult> results(ports.size());
    std::vector<std::function<void()>> bodies;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Each body writes only its own results[i], so the threads share no slot; results must
        // outlive runWithBoard, as the body holds it by reference.
        bodies.push_back([&, i] {
            BoardHost host(board, i, ports[i]);
            results[i] = runJob(context, ports[i], host);
            board.note(i, link::outcomeName(results[i].report.outcome));
            board.stopped(i);
        });
    }
    runWithBoard(std::move(bodies), board, drawer);

    // Statuses of ports that were not aborted are folded with worseExit: one port refused (4) and
    // another lost (5) end with 5.
    int exit = kExitOk;
    bool aborted = false;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const link::Outcome outcome = results[i].report.outcome;
        if (outcome == link::Outcome::Aborted) {
            aborted = true;
        } else {
            exit = worseExit(exit, exitStatus(results[i].report));
        }
        if (outcome == link::Outcome::PortNotOpened) {
            std::fprintf(stderr, "talpir-flash write: %s: %s\n", ports[i].c_str(),
                         openFailureAdvice(results[i]).c_str());
        }
    }
    // The table is printed before the interruption message, so ports that finished still show
    // their results.
    printTable(context.statusStream(), ports, results);
    // A request that came after every transfer had ended stopped nothing: the devices decide.
    if (aborted) {
        std::fputs("talpir-flash write: interrupted, every port is closed\n", stderr);
        return outputsExit(context, "write", interruptExit());
    }
    return outputsExit(context, "write", exit);
}

}  // namespace

int runWrite(serial::PortProvider& provider, const TransferArgs& args) {
    prepareConsole();
    JobContext context(provider, args);
    // More than one port uses the board; one port keeps the plain progress line.
    const bool several = args.ports.size() > 1;
    if (const std::optional<int> status = prepareJobs(context, "write", several)) {
        return *status;
    }
    installInterruptHandler();
    return several ? severalPorts(context) : singlePort(context);
}

}  // namespace talpir::cli
