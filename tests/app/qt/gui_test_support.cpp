/*
 * Answers the program's modal dialogs from a queue scripted in advance, and pumps the event loop
 * while tests wait. A test queues answers before it triggers the code that opens boxes; the dialog
 * hook takes one step per box, in order, records what the box looked like, then runs the answer
 * within the box's modal loop. Answers are closures that can wrap one another, so typing or
 * waiting ends by running the next one. A box without a step, or a step without a box, fails the
 * test.
 */
#include "tests/app/qt/gui_test_support.h"

#include "app/qt/application.h"
#include "app/qt/dialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <stdexcept>

#include <algorithm>

namespace tarnel::test {
namespace {

constexpr auto kAnswerLimit = 15s;  // a box an answer left open is closed after this

// Hidden buttons are left out, so the list is empty until the box is on screen. Positions are
// mapped to the box, which makes buttons in different containers comparable: x of 180 and 90 come
// out as 90, 180.
QList<QPushButton*> buttons_left_to_right(QDialog& box) {
    QList<QPushButton*> buttons;
    for (QPushButton* button : box.findChildren<QPushButton*>())
        if (button->isVisible()) buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
        return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
    });
    return buttons;
}

SeenBox look_at(QDialog& box) {
    SeenBox seen;
    seen.caption = box.windowTitle();
    seen.application_modal =
        box.windowModality() == Qt::ApplicationModal && QApplication::activeModalWidget() == &box;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &box && window->isVisible()) seen.other_window_visible = true;
    for (QPushButton* button : buttons_left_to_right(box)) {
        seen.buttons.push_back(button->text());
        if (button->isDefault()) seen.default_button = button->text();
    }
    if (auto* message_box = qobject_cast<QMessageBox*>(&box)) {
        seen.message_box = true;
        seen.text = message_box->text();
        seen.icon = message_box->icon();
        seen.text_format = message_box->textFormat();
    } else {
        if (auto* prompt = box.findChild<QLabel*>()) {
            seen.text = prompt->text();
            seen.text_format = prompt->textFormat();
        }
        if (auto* field = box.findChild<QLineEdit*>()) {
            seen.field_text = field->text();
            // An empty field counts as not selected: both texts are equal there, but
            // hasSelectedText() is false.
            seen.field_all_selected = field->selectedText() == field->text() && field->hasSelectedText();
            seen.field_max_length = field->maxLength();
        }
    }
    return seen;
}

QLineEdit* field_of(QDialog& box) {
    auto* field = box.findChild<QLineEdit*>();
    if (!field) ADD_FAILURE() << "the box has no entry field";
    return field;
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // One last check, because the final qWait may have made the condition true just as the
        // time ran out.
        if (deadline.hasExpired()) return condition();
        QTest::qWait(5);
    }
    return true;
}

int run_loop_until_end(std::chrono::milliseconds limit) {
    bool timed_out = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timed_out = true;
        QCoreApplication::exit(-1);
    });
    watchdog.start(limit);
    const int exit_code = Application->RunMessageLoop();
    EXPECT_FALSE(timed_out) << "the message loop did not end";
    return exit_code;
}

// The text must match the button's exactly. Without a match the box is rejected, so its modal loop
// still ends.
Answer press(const QString& button_text) {
    return [button_text](QDialog& box) {
        for (QPushButton* button : buttons_left_to_right(box))
            if (button->text() == button_text) return button->click();
        ADD_FAILURE() << "no button " << button_text.toStdString();
        box.reject();
    };
}

Answer key(Qt::Key key) {
    return [key](QDialog& box) {
        QWidget* focused = box.focusWidget();
        QTest::keyClick(focused ? focused : &box, key);
    };
}

Answer close_box() {
    return [](QDialog& box) { box.close(); };
}

// Sends one key event per character, so the field handles them as typing and the first replaces a
// selection. With no field, `then` still runs and can close the box.
Answer type(const QString& text, Answer then) {
    return [text, then = std::move(then)](QDialog& box) {
        if (QLineEdit* field = field_of(box))
            for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        then(box);
    };
}

// Replaces the whole text at once, with no key events.
Answer enter(const QString& text, Answer then) {
    return [text, then = std::move(then)](QDialog& box) {
        if (QLineEdit* field = field_of(box)) field->setText(text);
        then(box);
    };
}

Answer clear(Answer then) {
    return [then = std::move(then)](QDialog& box) {
        // Without a selection this would delete only the character before the cursor.
        if (QLineEdit* field = field_of(box)) QTest::keyClick(field, Qt::Key_Backspace);  // on the selection
        then(box);
    };
}

// Events keep being handled during the wait. After 10 s without success the test fails, but `then`
// runs anyway so the box does not stay open.
Answer when(std::function<bool()> condition, Answer then) {
    return [condition = std::move(condition), then = std::move(then)](QDialog& box) {
        EXPECT_TRUE(wait_until(condition, 10s)) << "still not so while the box was open";
        then(box);
    };
}

DialogScript::DialogScript() {
    set_dialog_hook([this](QDialog& box) { on_box(box); });
}

DialogScript::~DialogScript() {
    // Unhooked first, since the hook holds a pointer to this object.
    set_dialog_hook({});
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " box(es) expected but never shown";
}

DialogScript& DialogScript::then(Answer answer) {
    answers_.push_back({std::move(answer), {}});
    return *this;
}

// The message must not be empty: on_box takes an empty one to mean an ordinary answer.
DialogScript& DialogScript::then_fail(std::string message) {
    answers_.push_back({{}, std::move(message)});
    return *this;
}

void DialogScript::on_box(QDialog& box) {
    if (answers_.empty()) {
        ADD_FAILURE() << "a box nobody expected: " << box.windowTitle().toStdString();
        QTimer::singleShot(0, &box, [&box] { box.reject(); });
        return;
    }
    Step step = std::move(answers_.front());
    // Removed before the answer runs, so a box opened by that answer gets the next step.
    answers_.pop_front();
    // Thrown out of the hook itself, so this box is neither recorded in seen_ nor answered.
    if (!step.failure.empty()) throw std::runtime_error(step.failure);

    // Answered from inside the box's own modal loop, once it is on screen.
    QTimer::singleShot(0, &box, [this, &box, answer = std::move(step.answer)] {
        // Recorded before the answer can change the text or close the box.
        seen_.push_back(look_at(box));
        answer(box);
        // Counted from the answer's return, so a wait inside `when` does not use it up. The box is
        // the timer's context: if it is destroyed earlier, the check never runs.
        QTimer::singleShot(kAnswerLimit, &box, [&box] {
            if (!box.isVisible()) return;
            ADD_FAILURE() << "the answer left the box open";
            box.reject();
        });
    });
}

void GreetedWindow::SetUp() {
    server_ip.clear();
    // Queued before the window is constructed, so a box opened by the constructor finds its
    // answer.
    script.then(press("OK"));
    window = std::make_unique<TTarnel>();
}

bool connection_pending(int listener) {
    pollfd ready{listener, POLLIN, 0};
    // A listening socket polls readable once a connection waits to be accepted. The zero timeout
    // returns at once, and a failed poll (-1) counts as none pending.
    return ::poll(&ready, 1, 0) > 0;
}

}  // namespace tarnel::test
