// The program's boxes: the plain message box, the input box, the error dialog and the
// uncaught-error box (its full-stop rule case by case: tests/core).
#include <gtest/gtest.h>

#include "app/qt/application.h"
#include "app/qt/dialogs.h"
#include "messaging/socket_error.h"
#include "tests/app/qt/gui_test_support.h"

#include <stdexcept>

namespace tarnel::test {
namespace {

// Calls that open a modal box block until it is dismissed, so each test first queues an answer in
// a DialogScript, then opens the box, then examines the SeenBox recorded for it. The script is
// created afresh for each case, which lets the tests expect exactly one box every time. Errors
// take a longer path: run_event_handler catches what the handler throws, shows it in a box and
// returns false once that box is answered.
TEST(LineBreaks, ACarriageReturnAloneOrBeforeALineFeedStartsOneNewLine) {
    EXPECT_EQ(with_line_breaks(q("a\rb")), q("a\nb"));
    EXPECT_EQ(with_line_breaks(q("a\r\nb")), q("a\nb"));
    EXPECT_EQ(with_line_breaks(q("a\nb")), q("a\nb"));
    // The first return stands alone and the second pairs with the line feed, so three characters
    // give two line breaks.
    EXPECT_EQ(with_line_breaks(q("a\r\r\nb")), q("a\n\nb"));
}

// Every way of dismissing a box with one "OK".
const Answer kDismissals[] = {press("OK"), key(Qt::Key_Return), key(Qt::Key_Enter), key(Qt::Key_Escape), close_box()};

TEST(PlainMessageBox, IsModalTitledWithoutIconAndShowsACarriageReturnAsANewLine) {
    for (const Answer& dismissal : kDismissals) {
        DialogScript script;
        script.then(dismissal);
        show_message(q("Фенро, поехали!\r;-)"));  // returns only once dismissed

        // A fatal check, because indexing seen() below needs a recorded box.
        ASSERT_EQ(script.seen().size(), 1u);
        const SeenBox& box = script.seen()[0];
        EXPECT_TRUE(box.message_box);
        EXPECT_EQ(box.caption, q("Tarnel"));
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.text.split(u'\n'), QStringList({q("Фенро, поехали!"), q(";-)")}));
        EXPECT_EQ(box.text_format, Qt::PlainText);
        EXPECT_EQ(box.buttons, QStringList{q("OK")});
        EXPECT_EQ(box.default_button, q("OK"));
        EXPECT_TRUE(box.application_modal);
    }
}

TEST(ErrorDialog, IsTitledErrorWithTheStopIconAndOneOk) {
    for (const Answer& dismissal : kDismissals) {
        DialogScript script;
        script.then(dismissal);
        show_error_dialog(q("Ваше сообщение должно содержать хотябы один символ"));

        ASSERT_EQ(script.seen().size(), 1u);
        const SeenBox& box = script.seen()[0];
        EXPECT_EQ(box.caption, q("Error"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text, q("Ваше сообщение должно содержать хотябы один символ"));
        EXPECT_EQ(box.buttons, QStringList{q("OK")});
        EXPECT_EQ(box.default_button, q("OK"));
        EXPECT_TRUE(box.application_modal);
    }
}

// Differs from the address the cases type, so a result shows whether the entry or the default came
// back.
const QString kDefault = QStringLiteral("198.18.77.1");

// The answer is played into the box, and result is what input_box must then return.
struct InputCase {
    const char* what;
    Answer answer;
    QString result;
};

TEST(InputBox, OkGivesTheTextAsTypedAndEveryOtherWayOutGivesTheDefault) {
    // Only OK or Enter hands back the field, blanks included. A cleared field gives an empty
    // string and not the default, and 300 typed characters come back as the 255 that the field
    // holds.
    const InputCase cases[] = {
        {"OK untouched", press("OK"), kDefault},
        {"typed, OK", type(q("198.18.0.7"), press("OK")), q("198.18.0.7")},
        {"typed with blanks, Enter", type(q("  хост 1 "), key(Qt::Key_Return)), q("  хост 1 ")},
        {"cleared, OK", clear(press("OK")), QString()},
        {"typed, Cancel", type(q("198.18.0.7"), press("Cancel")), kDefault},
        {"typed, Esc", type(q("198.18.0.7"), key(Qt::Key_Escape)), kDefault},
        {"typed, close button", type(q("198.18.0.7"), close_box()), kDefault},
        {"300 typed, OK", type(QString(300, u'x'), press("OK")), QString(255, u'x')},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        DialogScript script;
        script.then(c.answer);
        EXPECT_EQ(input_box(q("Ищем сервер"), q("Введите ip сервера"), kDefault), c.result);

        ASSERT_EQ(script.seen().size(), 1u);
        const SeenBox& box = script.seen()[0];
        EXPECT_FALSE(box.message_box);
        EXPECT_EQ(box.caption, q("Ищем сервер"));
        EXPECT_EQ(box.text, q("Введите ip сервера"));
        // The default is expected even where the answer types something else, since the box is
        // recorded before the answer acts on it.
        EXPECT_EQ(box.field_text, kDefault);
        // With the whole default selected, the first character typed replaces it.
        EXPECT_TRUE(box.field_all_selected);
        EXPECT_EQ(box.field_max_length, 255);
        EXPECT_EQ(box.buttons, QStringList({q("OK"), q("Cancel")}));
        EXPECT_EQ(box.default_button, q("OK"));
        EXPECT_TRUE(box.application_modal);
    }
}

// The failing step is a callable, so its exception is thrown inside the handler under test and not
// while the table is built.
struct UncaughtCase {
    const char* what;
    std::function<void()> failing_step;
    QString shown;
};

TEST(UncaughtErrorBox, ShowsTheMessageAsPlainTextWithTheFullStopRuleAndTheHandlerEndsThere) {
    // The full stop depends on the last character: '>' ends the markup case and sorts above '.',
    // so a stop is added, while a message already ending in one keeps just that. The thrown int
    // carries no text, so its box stays empty without a stop.
    const UncaughtCase cases[] = {
        {"stop timed out", [] { throw EIdTerminateThreadTimeout(); }, q("Terminate Thread Timeout.")},
        {"port taken", [] { throw EIdCouldNotBindSocket(); },
         q("Could not bind socket. Address and port are already in use.")},
        {"refused", [] { throw EIdSocketError(wsa::kConnectionRefused); }, q("Socket Error # 10061\nConnection refused.")},
        {"markup", [] { throw std::runtime_error("<b>bold</b>"); }, q("<b>bold</b>.")},
        {"no message", [] { throw 7; }, QString()},
    };
    for (const UncaughtCase& c : cases) {
        SCOPED_TRACE(c.what);
        DialogScript script;
        script.then(press("OK"));
        // Stays false only if the exception leaves the handler at the failing step.
        bool later_step_ran = false;
        const bool ended_well = run_event_handler([&] {
            c.failing_step();
            later_step_ran = true;
        });
        EXPECT_FALSE(ended_well);
        EXPECT_FALSE(later_step_ran);

        ASSERT_EQ(script.seen().size(), 1u);
        const SeenBox& box = script.seen()[0];
        EXPECT_EQ(box.caption, q("Tarnel"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text, c.shown);
        // Plain text keeps the tags of the markup case visible as typed; rich text would turn them
        // into bold lettering.
        EXPECT_EQ(box.text_format, Qt::PlainText);
        EXPECT_EQ(box.buttons, QStringList{q("OK")});
        EXPECT_TRUE(box.application_modal);
    }
}

TEST(UncaughtErrorBox, IsNotShownWhenTheHandlerEndsWell) {
    // No answer is queued here, unlike in the other tests, because a handler that returns normally
    // must open nothing.
    DialogScript script;  // fails on any box
    EXPECT_TRUE(run_event_handler([] {}));
}

}  // namespace
}  // namespace tarnel::test
