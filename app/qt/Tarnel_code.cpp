#include "app/qt/Tarnel_code.h"

#include "app/qt/application.h"
#include "app/qt/arrival_announcement.h"
#include "app/core/layout.h"
#include "app/qt/dialogs.h"
#include "messaging/received_text.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyleOption>

#include <limits>

namespace tarnel {

namespace {

QString text_of(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The classic Windows application-workspace grey.
constexpr QRgb kAppWorkSpace = 0x808080;

QFont window_font(int dpi) {
    QFont font(QStringLiteral("MS Sans Serif"));
    // The layout's own font where it exists, else a common sans with Cyrillic.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(mul_div(kFontPixelHeight, dpi, kLayoutDpi));
    return font;
}

// Menu-bar items with little padding and no gaps, so that the three titles, trailing blanks and
// all, fit one row of the window's width in the window's font.
class CompactMenuBarStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_MenuBarItemSpacing || metric == PM_MenuBarHMargin) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type == CT_MenuBarItem) size.setWidth(contents.width() + kMenuBarItemPadding);
        return size;
    }

private:
    static constexpr int kMenuBarItemPadding = 4;
};

}  // namespace

QPoint desktop_centre(const QRect& desktop, const QSize& outer) {
    return {desktop.left() + centred_offset(desktop.width(), outer.width()),
            desktop.top() + centred_offset(desktop.height(), outer.height())};
}

TTarnel::TTarnel() {
    setWindowTitle(text_of(kCaption));
    // Title, window menu and close button; no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    const int dpi = logicalDpiY();
    const QFont font = window_font(dpi);
    build_menu(font);
    build_client_area(font, mul_div(kLayoutTextHeight, dpi, kLayoutDpi));

    // Each batch ends on the line the field would show after taking them all in turn, so it takes
    // only that one: a flood of long lines then costs one layout of the text per batch.
    received_lines_.set_sink([this](const LineHandOff::Batch& lines) {
        run_event_handler([&] {
            sms_recieve->setText(QString::fromStdU16String(received_text(lines.back())));
            sms_recieve->setCursorPosition(0);  // a long line shows from its first character
        });
        // Not while the user is at the program, its boxes included; marked until they come to it.
        if (!arrival_notification_.user_at_program()) QApplication::alert(this, 0);
        announce_arrival(*sms_recieve, sms_recieve->text());
        arrival_notification_.line_arrived(sms_recieve->text());
    });
    IdTCPServer1.OnExecute = [this](TIdPeerThread& AThread) { IdTCPServer1Execute(AThread); };

    run_event_handler([this] { FormCreate(this); });
}

// The receiver goes first (its destructor stops it and joins its workers), then the hand-off with
// the lines still waiting, and only then the widgets.
TTarnel::~TTarnel() = default;

void TTarnel::build_menu(const QFont& font) {
    MainMenu1 = menuBar();
    // In the window, as the layout has it, not in a desktop-wide menu bar.
    MainMenu1->setNativeMenuBar(false);
    auto* compact = new CompactMenuBarStyle;
    compact->setParent(MainMenu1);
    MainMenu1->setStyle(compact);
    // The window's font, small enough for the three titles to share one row.
    MainMenu1->setFont(font);

    N1 = MainMenu1->addMenu(text_of(kN1Caption));
    N3 = N1->addAction(text_of(kN3Caption));
    N4 = N1->addAction(text_of(kN4Caption));
    N9 = N1->addAction(text_of(kN9Caption));

    N2 = MainMenu1->addMenu(text_of(kN2Caption));
    ip1 = N2->addAction(text_of(kIp1Caption));
    N6 = N2->addAction(text_of(kN6Caption));

    N5 = MainMenu1->addMenu(text_of(kN5Caption));
    N7 = N5->addAction(text_of(kN7Caption));
    N8 = N5->addAction(text_of(kN8Caption));

    for (QMenu* items : {N1, N2, N5}) items->setFont(font);

    N4->setEnabled(false);
    ip1->setEnabled(false);
    N6->setEnabled(false);

    on_choice(N3, &TTarnel::N3Click);
    on_choice(N4, &TTarnel::N4Click);
    on_choice(N9, &TTarnel::N9Click);

    // F10 reaches the menu bar as Alt does: the desktop convention.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, &TTarnel::enter_menu_bar);
}

void TTarnel::enter_menu_bar() {
    // Qt's menu bar takes the keyboard, its first title marked, on a real Alt alone, and when a
    // menu it opened is left with Esc; it offers no call for that, so F10 takes the second way.
    // Pressed again, it leaves the menu bar, as Alt does: the focus goes back to the field.
    if (MainMenu1->hasFocus()) {
        sms_send->setFocus(Qt::MenuBarFocusReason);
        return;
    }
    MainMenu1->setActiveAction(N1->menuAction());
    if (QMenu* opened = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(opened, &escape);
    }
}

void TTarnel::build_client_area(const QFont& font, int text_height) {
    // At another dots-per-inch setting the whole layout follows the text's height.
    const auto scaled = [&](int pixels) { return mul_div(pixels, text_height, kLayoutTextHeight); };

    auto* client = new QWidget(this);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, QColor(kAppWorkSpace));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    client->setFont(font);

    const auto label = [&](const QString& text, const ControlPlace& place) {
        auto* made = new QLabel(text, client);
        made->setTextFormat(Qt::PlainText);
        made->move(scaled(place.left), scaled(place.top));
        made->adjustSize();  // labels size themselves to their text
        return made;
    };
    const auto field = [&](const ControlPlace& place) {
        auto* made = new QLineEdit(client);
        made->setGeometry(scaled(place.left), scaled(place.top), scaled(place.width), scaled(place.height));
        made->setMaxLength(std::numeric_limits<int>::max());  // no limit of its own
        return made;
    };

    Label1 = label(text_of(kSentLabel), kLabel1Place);
    sms_send = field(kSmsSendPlace);
    Label3 = label(QString(kRuleLength, u'_'), kLabel3Place);
    Label2 = label(text_of(kReceivedLabel), kLabel2Place);
    sms_recieve = field(kSmsRecievePlace);
    sms_recieve->setEnabled(false);  // for its whole life: no focus, no typing, no copying

    // Fields lie above the labels: the rule's top rows are under sms_send.
    sms_send->raise();
    sms_recieve->raise();
    setTabOrder(sms_send, sms_recieve);
    sms_send->setFocus();

    Label1->setBuddy(sms_send);
    Label2->setBuddy(sms_recieve);
    sms_send->setAccessibleName(QStringLiteral("Отправляемое сообщение"));
    sms_recieve->setAccessibleName(QStringLiteral("Полученное сообщение"));
    Label1->setAccessibleName(QStringLiteral("Отправляемое сообщение"));
    Label2->setAccessibleName(QStringLiteral("Полученное сообщение"));
    Label3->setAccessibleName(QStringLiteral("Разделитель"));

    setCentralWidget(client);

    // Fixed: the client area's size with the menu bar above it.
    const QSize client_size(scaled(kClientWidth), scaled(kClientHeight));
    client->setFixedSize(client_size);
    setFixedSize(client_size.width(), MainMenu1->heightForWidth(client_size.width()) + client_size.height());
}

void TTarnel::on_choice(QAction* item, void (TTarnel::*handler)(QObject*)) {
    connect(item, &QAction::triggered, this, [this, item, handler] {
        send_.run_command([&] { run_event_handler([&] { (this->*handler)(item); }); });
    });
}

void TTarnel::showEvent(QShowEvent* event) {
    // Centred on the whole desktop when first shown; afterwards the window stays where it is put.
    if (!positioned_ && !event->spontaneous()) {
        positioned_ = true;
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            move(desktop_centre(primary->virtualGeometry(), frameGeometry().size()));
    }
    QMainWindow::showEvent(event);
}

void TTarnel::closeEvent(QCloseEvent* event) {
    // A close never hides the window: it stays until it is destroyed at the end of the program.
    event->ignore();
    close_main_window(*this, send_.rules(), [this](TCloseAction& action) {
        return run_event_handler([&] { FormClose(this, action); });
    });
}

void TTarnel::FormCreate(QObject* /*Sender*/) { show_message(text_of(kGreeting)); }

void TTarnel::FormClose(QObject* /*Sender*/, TCloseAction& Action) { form_close(IdTCPServer1, Action); }

void TTarnel::IdTCPServer1Execute(TIdPeerThread& AThread) { hand_on_next_line(AThread, received_lines_); }

void TTarnel::N3Click(QObject* /*Sender*/) { turn_on(*this, IdTCPServer1, server_ip); }

// Off this thread, so that the window goes on repainting and answering the desktop, and lines go
// on reaching the received field, however long the lookup and connect take.
void TTarnel::N4Click(QObject* /*Sender*/) { send_message(*this, send_.rules(), IdTCPClient1, server_ip); }

void TTarnel::N9Click(QObject* /*Sender*/) { exit_program(*this, IdTCPServer1); }

std::u16string TTarnel::input_box(std::u16string_view caption, std::u16string_view prompt,
                                  std::u16string_view default_text) {
    return tarnel::input_box(text_of(caption), text_of(prompt), text_of(default_text)).toStdU16String();
}

void TTarnel::show_error_dialog(std::u16string_view text) { tarnel::show_error_dialog(text_of(text)); }

std::u16string TTarnel::outgoing_text() { return sms_send->text().toStdU16String(); }

void TTarnel::show_messaging_state(MessagingState state) {
    const bool on = state == MessagingState::on;
    N3->setEnabled(!on);
    N4->setEnabled(on);
    ip1->setEnabled(on);
}

void TTarnel::wait_off_ui_thread(const std::function<void()>& work) { send_.run_off_ui_thread(work); }

void TTarnel::request_end() { Application->Terminate(); }

bool TTarnel::end_requested() const { return !Application || Application->Terminated(); }

}  // namespace tarnel
