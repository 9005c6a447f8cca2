// One copy of the Tarnel window, started the way the program starts, driven over stdin for the
// two-host test. Every box is answered through the dialog hook. Commands, one per line, UTF-8:
//   on <address>   the turn-on command, its input box answered with <address> and OK
//                  -> "state on" or "state off" once the command has ended
//   send <text>    <text> into the outgoing field, then the send command  -> "sent"
//   menu <title>   opens the items of the menu-bar title <title> as a click on it does
//                  -> "menu shown <title>" once they are drawn, then closes them
//                  -> "menu closed <title>"
//   quit           the exit command; the process then ends with the program's exit code
// Events, one per line, UTF-8, as they happen:
//   platform <name>         the Qt platform it runs on (xcb, wayland, offscreen)
//   ready                   the window is up and drawn, and the message loop runs
//   received <text>         the received field now shows <text>
//   error <text>            the uncaught-error box showed <text>
//   error-dialog <text>     the error dialog showed <text>
//   message <text>          the plain message box showed <text>
//   box <caption> <text>    any other box
// In texts a backslash, CR and LF are written \\, \r and \n. The end of stdin runs the exit
// command too, so a peer never outlives the test that drives it.

#include "tests/support/driven_window.h"
#include "tests/support/started_program.h"

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>


namespace {

using tarnel::TTarnel;
using tarnel::test::InputLines;
using tarnel::test::press_default_button;
using tarnel::test::say;

QString escaped(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

QString box_event(const QMessageBox& box) {
    const QString text = escaped(box.text());
    if (box.icon() == QMessageBox::NoIcon) return QStringLiteral("message ") + text;
    if (box.icon() == QMessageBox::Critical && box.windowTitle() == QCoreApplication::applicationName())
        return QStringLiteral("error ") + text;
    if (box.icon() == QMessageBox::Critical && box.windowTitle() == QStringLiteral("Error"))
        return QStringLiteral("error-dialog ") + text;
    return QStringLiteral("box ") + escaped(box.windowTitle()) + u' ' + text;
}

QPushButton* button_labelled(QDialog& dialog, const QString& label) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == label) return button;
    return nullptr;
}

// Answers each box as a user would, once its modal loop runs: OK on message boxes, the address
// to enter and OK on the input box.
class BoxAnswerer {
public:
    void set_address(const QString& address) { address_ = address; }

    void operator()(QDialog& dialog) const {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            say(box_event(*box));
            QTimer::singleShot(0, box, [box] { press_default_button(*box); });
            return;
        }
        QLineEdit* field = dialog.findChild<QLineEdit*>();
        QPushButton* ok = button_labelled(dialog, QStringLiteral("OK"));
        if (!field || !ok) {
            say(QStringLiteral("box ") + escaped(dialog.windowTitle()) + QStringLiteral(" (not answered)"));
            QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
            return;
        }
        QTimer::singleShot(0, &dialog, [field, ok, address = address_] {
            field->setText(address);
            ok->click();
        });
    }

private:
    QString address_;
};

// Runs the commands from stdin on the window, each to its end (boxes and all) before the next.
class CommandRunner {
public:
    CommandRunner(TTarnel& window, BoxAnswerer& answerer)
        : window_(window),
          answerer_(answerer),
          input_([this](const QByteArray& line) { return run(line); }, [this] { run(QByteArrayLiteral("quit")); }) {}

private:
    // Runs one command; false once the program is ending.
    bool run(const QByteArray& line) {
        const QString command = QString::fromUtf8(line);
        if (command.startsWith(QStringLiteral("on "))) {
            answerer_.set_address(command.mid(3));
            window_.N3->trigger();
            say(window_.N4->isEnabled() ? QStringLiteral("state on") : QStringLiteral("state off"));
        } else if (command.startsWith(QStringLiteral("send "))) {
            window_.sms_send->setText(command.mid(5));
            window_.N4->trigger();
            say(QStringLiteral("sent"));
        } else if (command.startsWith(QStringLiteral("menu "))) {
            open_menu(command.mid(5));
        } else if (command == QStringLiteral("quit")) {
            window_.N9->trigger();
            // A failed stop leaves the program running, and taking commands.
            return !tarnel::Application->Terminated();
        } else {
            say(QStringLiteral("unknown ") + escaped(command));
        }
        return true;
    }

    void open_menu(const QString& title) {
        QMenu* const items = menu_titled(title);
        if (!items) {
            say(QStringLiteral("unknown menu ") + escaped(title));
            return;
        }
        tarnel::test::after_first_paint(*items, [items, title] {
            say(QStringLiteral("menu shown ") + escaped(title));
            items->close();
            say(QStringLiteral("menu closed ") + escaped(title));
        });
        window_.MainMenu1->setActiveAction(items->menuAction());
    }

    QMenu* menu_titled(const QString& title) const {
        for (QMenu* items : {window_.N1, window_.N2, window_.N5})
            if (items->title() == title) return items;
        return nullptr;
    }

    TTarnel& window_;
    BoxAnswerer& answerer_;
    InputLines input_;
};

}  // namespace

int main(int argc, char** argv) {
    tarnel::test::StartedProgram program(argc, argv);
    say(QStringLiteral("platform ") + QGuiApplication::platformName());

    BoxAnswerer answerer;
    // The greeting is answered in here.
    TTarnel& window = program.create_window([&answerer](QDialog& dialog) { answerer(dialog); });

    QObject::connect(window.sms_recieve, &QLineEdit::textChanged, window.sms_recieve,
                     [](const QString& text) { say(QStringLiteral("received ") + escaped(text)); });
    CommandRunner commands(window, answerer);
    tarnel::test::after_first_paint(window, [] { say(QStringLiteral("ready")); });
    return program.run();
}
