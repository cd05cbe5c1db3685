// talpir-programmer: start-up of the operator window.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "window/qt/main_window.h"

namespace {

// The standard error box: the application's title as caption, a full stop after the text.
void showFatal(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), text);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name, not the display name: Qt would append a display name to every caption.
    QCoreApplication::setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
    try {
        int status = 0;
        {
            TfrUpdateOvr window;
            window.show();
            status = QApplication::exec();
        }
        // A worker that ended after the loop still has its deletion queued.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return status;
    } catch (const std::exception& error) {
        showFatal(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showFatal(QString());
    }
    return 1;
}
