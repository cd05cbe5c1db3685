// TExchange: one procedure on one thread, freed by that thread.
#include "window/worker_thread.h"

#include <thread>
#include <utility>

namespace talpir::window {

void WorkerEnd::wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ended; });
}

bool WorkerEnd::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_ended; });
}

bool WorkerEnd::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void WorkerEnd::mark() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

std::shared_ptr<WorkerEnd> TExchange::start(ExchangeProc proc) {
    auto* worker = new TExchange(std::move(proc));
    std::shared_ptr<WorkerEnd> end = worker->m_end;
    try {
        std::thread(&TExchange::threadMain, worker).detach();
    } catch (...) {
        delete worker;
        throw;
    }
    return end;
}

TExchange::TExchange(ExchangeProc proc) : FExchangeProc(std::move(proc)) {}

// The object goes before its end is told, so that nothing of it is left once wait() returns;
// only the thread's own last steps remain, which touch nothing of the owner.
void TExchange::threadMain(TExchange* self) {
    const std::shared_ptr<WorkerEnd> end = self->m_end;
    self->Execute();
    delete self;
    end->mark();
}

void TExchange::Execute() {
    if (FExchangeProc) {
        try {
            (void)FExchangeProc();
        } catch (...) {
            // It ends the worker only, and is shown to nobody.
        }
    }
}

}  // namespace talpir::window
