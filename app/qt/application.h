#pragma once
// The application object: title, main window, message loop, the end request, and the box that
// shows an error escaping an event handler (run_event_handler, app/core/uncaught_error.h).

#include "app/core/uncaught_error.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace tarnel {

class TApplication {
public:
    // The Qt application object; the only one of the process. Qt takes its own options
    // (-platform, -style, -display, ...) from the command line.
    TApplication(int argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Program-wide settings every run needs: the icon, no implicit end of the program.
    void Initialize();

    // The program's name: caption of the boxes without one of their own, and of the program as
    // a whole on the desktop.
    void SetTitle(const QString& title);
    QString Title() const;

    // Builds a window (its OnCreate runs to its end in here) and keeps it until the program ends.
    // The first window built is the main window.
    template <class TForm>
    TForm& CreateForm() {
        auto form = std::make_unique<TForm>();
        TForm& built = *form;
        forms_.push_back(std::move(form));
        return built;
    }
    QWidget* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Shows the main window, runs the message loop until the end is requested, then hides what
    // is left and destroys the windows. Returns the exit code, 0.
    int Run();

    // Runs the message loop until the end is requested.
    int RunMessageLoop();

    // Requests the end: posted, so the loop ends after the events queued before it. Returns at once.
    void Terminate();
    // Whether the end has been requested and the loop has not ended yet.
    bool Terminated() const { return terminated_; }

private:
    // Qt keeps references to both and takes its options out of them, so they live as long as it.
    int argc_ = 0;
    std::vector<char*> argv_;
    std::unique_ptr<QApplication> qt_;
    std::vector<std::unique_ptr<QWidget>> forms_;
    bool terminated_ = false;
};

// The one application object, while it exists.
extern TApplication* Application;

}  // namespace tarnel
