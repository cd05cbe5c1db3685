// TExchange: the worker thread that runs one transfer so that the window stays responsive.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>

// It frees itself once its thread has ended; the window only waits for it.
class TExchange final : public QThread {
public:
    using ExchangeProc = std::function<bool()>;

    // Starts at once; the object deletes itself when the thread ends.
    explicit TExchange(ExchangeProc proc, QObject* parent = nullptr);
    ~TExchange() override;

    // Waits for the thread to end; afterwards everything it did is seen by the caller.
    void join();

protected:
    void run() override;

private:
    ExchangeProc FExchangeProc;
    std::atomic<bool> m_ended{false};  // run() is over: see the destructor
};
