#include "app/qt/application.h"

#include "app/core/uncaught_error.h"
#include "app/qt/dialogs.h"

#include <QIcon>
#include <QMetaObject>

namespace tarnel {

TApplication* Application = nullptr;

namespace {

char program_name[] = "tarnel";

// Backstop only: an error that reaches Qt's event delivery has already unwound through Qt's
// frames, which are built without exception support. Handlers catch their own errors first.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        bool handled = false;
        run_event_handler([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

}  // namespace

void show_current_exception() noexcept {
    show_uncaught_error(QString::fromStdString(message_of(std::current_exception())));
}

TApplication::TApplication(int argc, char** argv) {
    if (argc > 0 && argv[0]) argv_.assign(argv, argv + argc);
    else argv_.push_back(program_name);
    argc_ = static_cast<int>(argv_.size());
    argv_.push_back(nullptr);
    qt_ = std::make_unique<GuardedApplication>(argc_, argv_.data());
    Application = this;
}

TApplication::~TApplication() {
    forms_.clear();  // windows and their receivers go before the Qt application object
    Application = nullptr;
}

void TApplication::Initialize() {
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarnel.png")));
    // The desktop entry names the program on the taskbar and in the dock (Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnel"));
    // Only an end request ends the program; a closed box or window never does by itself.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const QString& title) {
    // Not the display name: Qt would append that to every window caption.
    QCoreApplication::setApplicationName(title);
}

QString TApplication::Title() const { return QCoreApplication::applicationName(); }

int TApplication::Run() {
    if (QWidget* main_form = MainForm()) {
        main_form->show();
        main_form->activateWindow();
    }
    const int exit_code = RunMessageLoop();
    for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
    forms_.clear();
    return exit_code;
}

int TApplication::RunMessageLoop() {
    const int exit_code = QApplication::exec();
    terminated_ = false;
    return exit_code;
}

void TApplication::Terminate() {
    terminated_ = true;
    // Not QCoreApplication::quit(): in Qt 6 it ends at once and first closes every window,
    // which would run the main window's close handler after the exit command.
    QMetaObject::invokeMethod(qt_.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace tarnel
