// TExchange: runs its procedure once on its own thread, then frees itself.
#include "window/qt/worker_thread.h"

#include <utility>

TExchange::TExchange(ExchangeProc proc, QObject* parent)
    : QThread(parent), FExchangeProc(std::move(proc)) {
    // Queued to the thread this object lives in, so it is deleted after run() has returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

// Deleted only once run() is over. Qt's own handshake for that is invisible to
// ThreadSanitizer where Qt is not built for it; this acquire, paired with the release at the
// end of run(), makes the worker's last steps visibly precede the deletion.
TExchange::~TExchange() {
    (void)m_ended.load(std::memory_order_acquire);
}

// Qt's wait is invisible to ThreadSanitizer; the acquire pairs with the release at the end of
// run() and makes the join visible.
void TExchange::join() {
    wait();
    (void)m_ended.load(std::memory_order_acquire);
}

void TExchange::run() {
    if (FExchangeProc) {
        try {
            (void)FExchangeProc();
        } catch (...) {
            // It ends the worker only, and is shown to nobody.
        }
    }
    m_ended.store(true, std::memory_order_release);
}
