// The menu from the keyboard alone: F10 and Alt reach the menu bar, the arrows and Enter choose.
#include <gtest/gtest.h>

#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "tests/app/qt/gui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <vector>

namespace tarnel::test {
namespace {

class MenuKeys : public GreetedWindow {
protected:
    void SetUp() override {
        GreetedWindow::SetUp();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // To whatever has the keyboard: the open menu, else the focused control.
    static void key_to_keyboard(Qt::Key key) {
        QWidget* target = QApplication::activePopupWidget();
        if (!target) target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
    }

    // Alt pressed and let go alone, as the desktop reports it: the press carries its own modifier.
    static void alt() {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_Alt, QString(), Qt::AltModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_Alt, QString(), Qt::NoModifier);
    }

    // The menu bar took the keyboard with its first title marked and no menu open.
    void expect_first_title_marked() const {
        EXPECT_EQ(window->MainMenu1->activeAction(), window->N1->menuAction());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(window->MainMenu1->hasFocus());
    }
};

TEST_F(MenuKeys, F10ThenDownThenEnterTurnsOn) {
    key_to_keyboard(Qt::Key_F10);
    expect_first_title_marked();
    key_to_keyboard(Qt::Key_Down);
    ASSERT_EQ(QApplication::activePopupWidget(), window->N1);
    EXPECT_EQ(window->N1->activeAction(), window->N3);
    script.then(press("Cancel"));
    key_to_keyboard(Qt::Key_Return);
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].caption, q("Ищем сервер"));
    EXPECT_TRUE(window->IdTCPServer1.Active());
    EXPECT_FALSE(window->N3->isEnabled());
}

TEST_F(MenuKeys, F10AgainLeavesTheMenuBarAsAltAgainDoes) {
    for (const bool with_f10 : {true, false}) {
        SCOPED_TRACE(with_f10 ? "F10" : "Alt");
        with_f10 ? key_to_keyboard(Qt::Key_F10) : alt();
        expect_first_title_marked();
        with_f10 ? key_to_keyboard(Qt::Key_F10) : alt();
        EXPECT_EQ(window->MainMenu1->activeAction(), nullptr);
        EXPECT_TRUE(window->sms_send->hasFocus());
    }
}

TEST_F(MenuKeys, AltDownUpEnterChoosesExit) {
    alt();
    expect_first_title_marked();
    key_to_keyboard(Qt::Key_Down);
    key_to_keyboard(Qt::Key_Up);  // round past the greyed send to the last item
    ASSERT_EQ(QApplication::activePopupWidget(), window->N1);
    EXPECT_EQ(window->N1->activeAction(), window->N9);
    key_to_keyboard(Qt::Key_Return);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(run_loop_until_end(), 0);
    EXPECT_TRUE(window->N3->isEnabled());  // nothing else ran
}

}  // namespace
}  // namespace tarnel::test
