// Start-up, the main window's layout and menu, and the end of the program before any turn-on.
#include <gtest/gtest.h>

#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "tests/app/qt/gui_test_support.h"
#include "tests/support/loopback.h"
#include "tests/support/poll_until.h"

#include <QAction>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>


namespace tarnel::test {
namespace {

using MainWindow = GreetedWindow;

// The answer to the greeting is queued before CreateForm because the box opens inside that call:
// by the time it returns, the script has already seen and answered one box. A script set up
// afterwards would come too late.
TEST(StartUp, TheGreetingRunsToItsEndBeforeTheWindowIsShownThenTheLoopRunsUntilExit) {
    DialogScript script;
    script.then(press("OK"));
    TTarnel& form = Application->CreateForm<TTarnel>();

    // A fatal check, since the next line indexes the first seen box and would read past the end of
    // an empty list.
    ASSERT_EQ(script.seen().size(), 1u);
    const SeenBox& greeting = script.seen()[0];
    EXPECT_EQ(greeting.caption, q("Tarnel"));
    EXPECT_EQ(greeting.icon, QMessageBox::NoIcon);
    EXPECT_EQ(greeting.text.split(u'\n'), QStringList({q("Фенро, поехали!"), q(";-)")}));
    EXPECT_EQ(greeting.buttons, QStringList{q("OK")});
    EXPECT_TRUE(greeting.application_modal);
    EXPECT_FALSE(greeting.other_window_visible);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Application->MainForm(), &form);

    bool shown_in_loop = false;
    // Posted before Run, so it can fire only once the loop handles events, which makes the
    // visibility it records that of the running program. Triggering N9 ends the loop; without it
    // Run would not return.
    QTimer::singleShot(0, &form, [&] {
        shown_in_loop = form.isVisible();
        form.N9->trigger();
    });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_TRUE(shown_in_loop);
    // From here `form` refers to a window that no longer exists, which is why its visibility was
    // copied to a local inside the loop.
    EXPECT_EQ(Application->MainForm(), nullptr);  // destroyed at the end of the program
}

// The first script step makes the greeting throw, and the second answers the error box that
// follows. Only that error box counts as seen, hence one entry and not two. Its text is the thrown
// message with a full stop added.
TEST(StartUp, AnErrorInTheGreetingIsShownAndStartUpGoesOn) {
    DialogScript script;
    script.then_fail("no greeting today").then(press("OK"));
    TTarnel window;

    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, q("no greeting today."));
    EXPECT_EQ(script.seen()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(window.isVisible());
    // Turn-on being available shows that construction went on past the failed greeting.
    EXPECT_TRUE(window.N3->isEnabled());
}

TEST_F(MainWindow, HasItsCaptionAFixedFrameWithoutMinimiseOrMaximiseAndTheClientAreaBelowTheMenu) {
    EXPECT_EQ(window->windowTitle(), q("Tarnel     v.1.0."));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->isVisible());  // not until the program shows it
    EXPECT_EQ(window->windowIcon().pixmap(32, 32).size(), QSize(32, 32));  // the program's icon

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QWidget* client = window->centralWidget();
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the client area
    // starts one row further down: a bar of 20 rows at 0 has its bottom at 19 and the client area
    // at 20.
    EXPECT_EQ(client->geometry(), QRect(0, window->MainMenu1->geometry().bottom() + 1, 247, 89));
    EXPECT_EQ(window->size(), window->minimumSize());
    for (const QMenu* title : {window->N1, window->N2, window->N5}) {  // one row, none hidden
        // A title that wrapped to a second row would have a top other than 0, and one that did not
        // fit would lie outside the bar's rectangle.
        const QRect place = window->MainMenu1->actionGeometry(title->menuAction());
        EXPECT_TRUE(window->MainMenu1->rect().contains(place)) << title->title().toStdString();
        EXPECT_EQ(place.top(), 0);
    }

    QScreen* screen = window->screen();
    // The frame's size is used, not the client's, so the window manager's borders count in the
    // centring. The virtual geometry spans all screens of the desktop, not just the one the window
    // is on.
    EXPECT_EQ(window->frameGeometry().topLeft(), desktop_centre(screen->virtualGeometry(), window->frameGeometry().size()));
}

TEST_F(MainWindow, PlacesTheLabelsAndFieldsOfTheLayout) {
    // Brings labels and fields to one pointer type so they fit in one table; the qobject_cast in
    // the loop tells them apart again.
    const auto as_widget = [&](auto* control) -> QWidget* { return control; };
    // The zero sizes of the labels are not expectations: a label is checked for its position only,
    // and its size against its own size hint, which depends on the font. Fields are checked for
    // the whole rectangle.
    const struct {
        const char* name;
        QWidget* control;
        QRect geometry;
        QString text;
        bool enabled;
    } controls[] = {
        {"Label1", as_widget(window->Label1), {8, 0, 0, 0}, q("Отправляемое сообщение :"), true},
        {"sms_send", as_widget(window->sms_send), {8, 16, 233, 21}, QString(), true},
        {"Label3", as_widget(window->Label3), {8, 32, 0, 0}, QString(39, u'_'), true},
        {"Label2", as_widget(window->Label2), {8, 48, 0, 0}, q("Полученное сообщение :"), true},
        {"sms_recieve", as_widget(window->sms_recieve), {8, 64, 233, 21}, QString(), false},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->parentWidget(), window->centralWidget());
        EXPECT_EQ(c.control->isEnabled(), c.enabled);
        if (auto* label = qobject_cast<QLabel*>(c.control)) {
            EXPECT_EQ(label->pos(), c.geometry.topLeft());
            EXPECT_EQ(label->text(), c.text);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->size(), label->sizeHint());
            EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        } else {
            auto* field = qobject_cast<QLineEdit*>(c.control);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->geometry(), c.geometry);
            EXPECT_EQ(field->text(), c.text);
            EXPECT_TRUE(field->hasFrame());
            EXPECT_GE(field->maxLength(), 16384);  // a received line of the longest kind fits
        }
    }
    // The fields lie above the labels: the rule's top rows are under sms_send.
    const QObjectList& stack = window->centralWidget()->children();
    // Children are listed from the bottom of the stack to the top, so a higher index is drawn over
    // a lower one. sms_send covers rows 16 to 36 and Label3 begins at 32, so the two overlap and
    // their order shows.
    EXPECT_GT(stack.indexOf(window->sms_send), stack.indexOf(window->Label3));
    EXPECT_GT(stack.indexOf(window->sms_recieve), stack.indexOf(window->Label2));
}

TEST_F(MainWindow, UsesAnEightPointSansFontAndTheWorkspaceGrey) {
    const QFont font = window->sms_send->font();
    // Eight points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.families().value(0), q("MS Sans Serif"));
    // The font asked for may not be installed; QFontInfo gives the family really used, so the
    // substitute is accepted too.
    EXPECT_TRUE(QStringList({q("MS Sans Serif"), q("DejaVu Sans")}).contains(QFontInfo(font).family()))
        << QFontInfo(font).family().toStdString();
    EXPECT_EQ(window->Label1->font(), font);

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage client = window->centralWidget()->grab().toImage();
    EXPECT_EQ(client.pixelColor(3, 44), QColor(0x80, 0x80, 0x80));  // left of every control
}

TEST_F(MainWindow, KeepsTheFocusInTheOutgoingFieldWhateverTabDoes) {
    window->show();
    window->activateWindow();
    // Qt reports no focus widget while the application has no active window, so the focus checks
    // must wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->sms_send);
    for (const Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
        QTest::keyClick(window->sms_send, Qt::Key_Tab, modifier);
        EXPECT_EQ(QApplication::focusWidget(), window->sms_send);
    }
    // The field is disabled, and Qt ignores a focus request to a disabled widget.
    window->sms_recieve->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), window->sms_send);
}

TEST_F(MainWindow, NamesTheFieldsAndLabelsForAccessibility) {
    EXPECT_EQ(window->sms_send->accessibleName(), q("Отправляемое сообщение"));
    EXPECT_EQ(window->sms_recieve->accessibleName(), q("Полученное сообщение"));
    EXPECT_EQ(window->Label1->buddy(), window->sms_send);
    EXPECT_EQ(window->Label2->buddy(), window->sms_recieve);
    for (const QLabel* label : {window->Label1, window->Label2, window->Label3})
        EXPECT_FALSE(label->accessibleName().isEmpty());
}

TEST_F(MainWindow, HasTheWholeMenuWithItsCaptionsAndOnlyIpServerHasAnAccessKey) {
    // The enabled states are those before turn-on. The trailing spaces belong to the captions and
    // are compared exactly.
    const struct {
        const char* name;
        QAction* item;
        QString text;  // as Qt holds it: "&" marks the access key
        bool enabled;
    } items[] = {
        {"N1", window->N1->menuAction(), q("Фаил          "), true},
        {"N3", window->N3, q("Включить"), true},
        {"N4", window->N4, q("Отправить сообщение"), false},
        {"N9", window->N9, q("Выход"), true},
        {"N2", window->N2->menuAction(), q("Изменить     "), true},
        {"ip1", window->ip1, q("&ip сервера"), false},
        {"N6", window->N6, q("порт"), false},
        {"N5", window->N5->menuAction(), q("Дополнительно"), true},
        {"N7", window->N7, q("о программе"), true},
        {"N8", window->N8, q("об авторе"), true},
    };
    for (const auto& c : items) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->text(), c.text);
        EXPECT_EQ(c.item->isEnabled(), c.enabled);
        EXPECT_TRUE(c.item->shortcut().isEmpty());
        EXPECT_FALSE(c.item->isCheckable());
        EXPECT_TRUE(c.item->icon().isNull());
    }
    EXPECT_EQ(window->N1->title(), q("Фаил          "));
    EXPECT_EQ(window->N2->title(), q("Изменить     "));
    // List comparison covers order and length, so an added separator or a moved item fails here.
    EXPECT_EQ(window->MainMenu1->actions(),
              QList<QAction*>({window->N1->menuAction(), window->N2->menuAction(), window->N5->menuAction()}));
    EXPECT_EQ(window->N1->actions(), QList<QAction*>({window->N3, window->N4, window->N9}));
    EXPECT_EQ(window->N2->actions(), QList<QAction*>({window->ip1, window->N6}));
    EXPECT_EQ(window->N5->actions(), QList<QAction*>({window->N7, window->N8}));
    // A native bar would leave the window, and the client area's place below the menu relies on
    // the bar being inside it.
    EXPECT_FALSE(window->MainMenu1->isNativeMenuBar());
    EXPECT_EQ(window->menuBar(), window->MainMenu1);
}

TEST_F(MainWindow, ItemsWithoutAHandlerAndDisabledItemsDoNothing) {
    window->ip1->setEnabled(true);  // as in state On
    // Triggering a disabled action does nothing in Qt, which covers N6 and N4; the others are
    // enabled and so really fire.
    for (QAction* item : {window->N7, window->N8, window->ip1, window->N6, window->N4})
        item->trigger();  // the script fails on any box
    window->ip1->setEnabled(false);
    EXPECT_TRUE(window->N3->isEnabled());
    EXPECT_FALSE(window->N4->isEnabled());
    EXPECT_FALSE(window->IdTCPServer1.Active());
    EXPECT_TRUE(server_ip.empty());
}

// The hand-off gives up a line only when the receiver closed the connection, not when the
// peer has simply finished sending.
TEST_F(MainWindow, ALineWhosePeerHasEndedWaitsForRoomInAFullHandOffAndIsShown) {
    TIdTCPServer& receiver = window->IdTCPServer1;
    receiver.SetActive(true);  // on a free port, without the turn-on's box
    const LineHandOff& queue = window->ReceivedLines();
    std::string fill;
    // Makes exactly as many lines as the queue holds: for a capacity of 3, "fill 1" to "fill 3".
    // The next line to arrive then finds no room.
    for (std::size_t i = 1; i <= queue.capacity(); ++i) fill += "fill " + std::to_string(i) + "\r\n";
    const UniqueFd filler = connect_loopback(receiver.BoundPort());
    ASSERT_TRUE(send_all(filler.get(), fill));
    // No event handled yet, so nothing drains.
    ASSERT_TRUE(poll_until([&] { return queue.waiting() == queue.capacity(); }, 20s));

    {
        // The peer sends its line and ends its side while the queue is still full, so the receiver
        // holds a line whose sender has finished.
        const UniqueFd finished = connect_loopback(receiver.BoundPort());
        ASSERT_TRUE(send_all(finished.get(), "from a finished peer\r\n"));
        ::shutdown(finished.get(), SHUT_WR);
    }
    // This wait has to handle events, unlike the poll above, because the queue drains into the
    // field on this thread. Were the line given up, the field would stay at the last fill line
    // until the wait ran out.
    EXPECT_TRUE(wait_until([&] { return window->sms_recieve->text() == q("from a finished peer"); }))
        << "shows " << window->sms_recieve->text().toStdString();
}

TEST(DesktopCentre, CentresTheOuterSizeOnTheWholeDesktopAndNeverGoesAboveOrLeftOfIt) {
    // (1024 - 253) / 2 = 385.5 and (768 - 139) / 2 = 314.5, both cut to whole pixels.
    EXPECT_EQ(desktop_centre(QRect(0, 0, 1024, 768), QSize(253, 139)), QPoint(385, 314));
    EXPECT_EQ(desktop_centre(QRect(0, 0, 1025, 769), QSize(254, 140)), QPoint(385, 314));  // remainder dropped
    // The window is larger than the desktop, so both offsets would be negative and are held at the
    // desktop's edge.
    EXPECT_EQ(desktop_centre(QRect(0, 0, 200, 100), QSize(253, 139)), QPoint(0, 0));
    // A desktop can begin left of 0, here with a second screen on the left: the offset (3200 -
    // 200) / 2 = 1500 counts from -1280, giving 220.
    EXPECT_EQ(desktop_centre(QRect(-1280, 0, 3200, 1080), QSize(200, 80)), QPoint(-1280 + 1500, 500));
}

}  // namespace
}  // namespace tarnel::test
