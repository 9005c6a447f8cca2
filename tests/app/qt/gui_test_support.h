#pragma once
// Helpers for the window's tests: boxes answered by script, waits that keep the event loop going,
// and a listener of the test's own.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/Tarnel_code.h"
#include "messaging/unique_fd.h"

class QDialog;

namespace tarnel::test {

using namespace std::chrono_literals;

// A text of the tests' sources (UTF-8) as Qt holds it.
inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Processes events until `condition` holds or `timeout` passes; true when it holds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

// Runs the message loop until the program's end request ends it; after `limit` the test fails
// and the loop is ended with code -1.
int run_loop_until_end(std::chrono::milliseconds limit = 30s);

// What a box showed when its answer came.
struct SeenBox {
    bool message_box = false;  // a QMessageBox, else the input box
    QString caption;
    QString text;  // message boxes: the message; the input box: its prompt
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat text_format = Qt::AutoText;
    QStringList buttons;  // from left to right
    QString default_button;
    QString field_text;  // the input box's entry field
    bool field_all_selected = false;
    int field_max_length = 0;
    bool application_modal = false;
    bool other_window_visible = false;  // any other top-level window on screen meanwhile
};

// What a test does with a box once it is on screen.
using Answer = std::function<void(QDialog&)>;

Answer press(const QString& button_text);
Answer key(Qt::Key key);                      // to the box's focused control
Answer close_box();                           // as the title bar's close button does
Answer type(const QString& text, Answer then);  // typed into the input box's field
// Set as the input box's field's text, as a paste does: no key events, which Qt's Wayland
// platform cannot take on a compositor without a seat.
Answer enter(const QString& text, Answer then);
Answer clear(Answer then);                    // the input box's field emptied
// Waits (the box staying open) until `condition` holds, then answers; fails the test at the
// time-out and answers anyway.
Answer when(std::function<bool()> condition, Answer then);

// Installs the program's box hook for its lifetime: each box shown takes the next answer in
// turn. A box with no answer left fails the test and is closed; so does one that an answer
// leaves open.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    DialogScript& then(Answer answer);
    // The next box fails before it is shown, as if showing it raised `message`.
    DialogScript& then_fail(std::string message);

    const std::vector<SeenBox>& seen() const { return seen_; }
    std::size_t unanswered() const { return answers_.size(); }

private:
    struct Step {
        Answer answer;
        std::string failure;  // raised by the hook instead, when not empty
    };
    void on_box(QDialog& box);

    std::deque<Step> answers_;
    std::vector<SeenBox> seen_;
};

// A main window built as the program builds it, its greeting answered with OK, and no peer
// address stored yet.
class GreetedWindow : public ::testing::Test {
protected:
    void SetUp() override;

    DialogScript script;  // outlives the window
    std::unique_ptr<TTarnel> window;
};

// Whether a connection waits to be accepted on `listener` right now.
bool connection_pending(int listener);

}  // namespace tarnel::test
