// The port layer on Qt: QtSerialPort, QSerialPortInfo, and QThreads for the ports.
#include <pthread.h>
#include <signal.h>

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "cli/port_runtime.h"
#include "serial/qt/qt_serial_port.h"

namespace talpir::cli {

namespace {

std::string usbId(const QSerialPortInfo& info) {
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", info.vendorIdentifier(),
                  info.productIdentifier());
    return text;
}

class QtPortRuntime : public PortRuntime {
public:
    // QSerialPort wants an event dispatcher on its thread, even when it is used blocking:
    // the application object gives the main thread one, QThread every other.
    QtPortRuntime() : m_app(m_argc, m_argv) {}

    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<link::QtSerialPort>();
    }

    OpenFailure openFailure(const link::SerialPort& port) override {
        const auto* qtPort = dynamic_cast<const link::QtSerialPort*>(&port);
        return qtPort ? qtPort->openFailure() : OpenFailure::Other;
    }

    std::vector<PortInfo> listPorts() override {
        std::vector<PortInfo> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            ports.push_back({info.portName().toStdString(), info.description().toStdString(),
                             usbId(info), info.systemLocation().toStdString()});
        }
        std::sort(ports.begin(), ports.end(),
                  [](const PortInfo& a, const PortInfo& b) { return a.name < b.name; });
        return ports;
    }

    void runConcurrently(std::vector<std::function<void()>> bodies) override {
        // Each body ends under this lock and it is taken again after the joins: Qt's join is
        // invisible to ThreadSanitizer, the lock is not, so what the bodies did is seen to
        // come before what the caller does next.
        std::mutex ended;
        std::vector<std::unique_ptr<QThread>> threads;
        for (auto& body : bodies) {
            threads.emplace_back(QThread::create([&ended, body = std::move(body)] {
                body();
                const std::lock_guard lock(ended);
            }));
            threads.back()->start();
        }
        // While this thread waits in Qt's join, the stop signals go to the port threads, which
        // are in system calls the sanitizers watch: ThreadSanitizer holds a signal back from a
        // thread blocked where it cannot see, and Ctrl+C would then go unheard.
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        sigaddset(&stops, SIGQUIT);
        sigaddset(&stops, SIGUSR1);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        for (const auto& thread : threads) {
            thread->wait();
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        const std::lock_guard lock(ended);
    }

private:
    static inline char s_name[] = "talpir-flash";
    static inline char* s_argv[] = {s_name, nullptr};
    int m_argc = 1;
    char** m_argv = s_argv;
    QCoreApplication m_app;
};

}  // namespace

std::unique_ptr<PortRuntime> makePortRuntime() {
    return std::make_unique<QtPortRuntime>();
}

}  // namespace talpir::cli
