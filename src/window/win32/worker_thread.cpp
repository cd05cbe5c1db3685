// TExchange: one procedure on one thread, and waiting for it.
#include "window/win32/worker_thread.h"

#include <process.h>

#include <stdexcept>
#include <utility>

TExchange::TExchange(ExchangeProc proc, std::function<void()> ended)
    : FExchangeProc(std::move(proc)), m_endedNotice(std::move(ended)) {
    start();
}

TExchange::~TExchange() {
    wait();
    if (m_thread) {
        CloseHandle(m_thread);
    }
}

void TExchange::start() {
    if (m_thread) {
        return;
    }
    // _beginthreadex rather than CreateThread: the procedure uses the C library.
    const std::uintptr_t handle =
        _beginthreadex(nullptr, 0, &TExchange::threadMain, this, 0, nullptr);
    if (handle == 0) {
        throw std::runtime_error("Unable to start the transfer thread");
    }
    m_thread = reinterpret_cast<HANDLE>(handle);
}

void TExchange::wait() {
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
    }
}

unsigned __stdcall TExchange::threadMain(void* self) {
    static_cast<TExchange*>(self)->run();
    return 0;
}

void TExchange::run() {
    if (FExchangeProc) {
        try {
            (void)FExchangeProc();
        } catch (...) {
            // It ends the worker only, and is shown to nobody.
        }
    }
    m_ended.store(true);
    if (m_endedNotice) {
        m_endedNotice();
    }
}
