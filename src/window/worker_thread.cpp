// TExchange: one procedure on one thread, freed by that thread.
#include "window/worker_thread.h"

#include <thread>
#include <utility>

namespace talpir::window {

WorkerEnd::~WorkerEnd() {
    join();
}

void WorkerEnd::wait() {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ended; });
    }
    join();
}

bool WorkerEnd::waitFor(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return m_ended; })) {
            return false;
        }
    }
    join();
    return true;
}

// By now the thread has only its return left.
void WorkerEnd::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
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
    auto end = std::make_shared<WorkerEnd>();
    auto* worker = new TExchange(std::move(proc));
    try {
        end->m_thread = std::thread(&TExchange::threadMain, worker, end.get());
    } catch (...) {
        delete worker;
        throw;
    }
    return end;
}

TExchange::TExchange(ExchangeProc proc) : FExchangeProc(std::move(proc)) {}

// The object goes before its end is told, so that nothing of it is left once wait() returns.
// The end outlives the thread: whoever frees it joins the thread first.
void TExchange::threadMain(TExchange* self, WorkerEnd* end) {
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
