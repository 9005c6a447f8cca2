#include "app/qt/arrival_notification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>

#include <string>
#include <utility>

namespace tarnel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kProgramName = QStringLiteral("Tarnel");
const QString kDefaultAction = QStringLiteral("default");
const QString kDefaultActionLabel = QStringLiteral("Открыть");
constexpr int kCallTimeoutMs = static_cast<int>(ArrivalNotification::kCallPatience.count());
constexpr int kLateAnswerMs = static_cast<int>(ArrivalNotification::kLateAnswer.count());
constexpr int kServerDecidesExpiry = -1;

QDBusMessage call_to_server(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

QString notification_body(const QString& text, bool server_reads_markup) {
    QString body;
    body.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F) {
            body += QChar(0xFFFD);
        } else if (!server_reads_markup) {
            body += c;
        } else if (u == u'&') {
            body += QLatin1String("&amp;");
        } else if (u == u'<') {
            body += QLatin1String("&lt;");
        } else if (u == u'>') {
            body += QLatin1String("&gt;");
        } else if (u == u'"') {
            body += QLatin1String("&quot;");
        } else if (u == u'\'') {
            body += QLatin1String("&#39;");
        } else {
            body += c;
        }
    }
    return body;
}

ArrivalNotification::ArrivalNotification(QWidget& window, BusConnector connect_bus)
    : window_(window), connect_bus_(connect_bus) {
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &ArrivalNotification::send_due);
    overdue_.setSingleShot(true);
    connect(&overdue_, &QTimer::timeout, this, &ArrivalNotification::on_call_overdue);
    connect(&probe_, &BusProbe::finished, this, &ArrivalNotification::on_probed);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (user_at(focused)) user_came_back();
    });
}

ArrivalNotification::~ArrivalNotification() { close(shown_id_); }

std::optional<QString> ArrivalNotification::session_bus_address() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime_dir.isEmpty() || !QFileInfo::exists(runtime_dir + QStringLiteral("/bus"))) return std::nullopt;
    return QStringLiteral("unix:path=") + runtime_dir + QStringLiteral("/bus");
}

std::optional<QDBusConnection> ArrivalNotification::session_bus() {
    if (!session_bus_address()) return std::nullopt;
    return QDBusConnection::sessionBus();
}

bool ArrivalNotification::user_at(const QWindow* focused) const {
    // The program's boxes are all modal; any other window may as well be another program's.
    return focused && (focused == window_.windowHandle() || focused->modality() != Qt::NonModal);
}

bool ArrivalNotification::user_at_program() const { return user_at(QGuiApplication::focusWindow()); }

bool ArrivalNotification::on_the_bus() {
    if (bus_) return bus_->isConnected();
    // Only once a popup is due: a window that never needs one leaves the bus, and Qt's thread
    // for it, alone.
    if (bus_tried_ || probe_.under_way()) return false;
    if (since_probe_failed_.isValid() && std::chrono::milliseconds(since_probe_failed_.elapsed()) < kProbeAgain)
        return false;
    const std::optional<QString> address = session_bus_address();
    const std::optional<QByteArray> socket = address ? bus_socket_path(*address) : std::nullopt;
    if (!socket) {
        // A bus reached some other way than a local socket is left to Qt.
        connect_bus();
        return bus_ && bus_->isConnected();
    }
    probe_.start(*socket, kProbePatience);
    return false;
}

void ArrivalNotification::on_probed(BusProbe::Outcome outcome) {
    if (outcome != BusProbe::Outcome::answers) {
        since_probe_failed_.start();
        return;
    }
    connect_bus();
    send_when_due();
}

void ArrivalNotification::connect_bus() {
    // Tried once: without a bus then, there is none for this run.
    bus_tried_ = true;
    bus_ = connect_bus_();
    if (!bus_ || !bus_->isConnected()) return;
    // From any sender: each signal is checked against the server's name. Naming the service here
    // would have Qt ask the bus for its owner and wait.
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(on_action_invoked(QDBusMessage)));
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("ActivationToken"), this,
                  SLOT(on_activation_token(QDBusMessage)));
    bus_->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(on_closed(QDBusMessage)));
    server_watch_.setConnection(*bus_);
    server_watch_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    server_watch_.setWatchedServices({kService});
    connect(&server_watch_, &QDBusServiceWatcher::serviceOwnerChanged, this, &ArrivalNotification::forget_server);
}

void ArrivalNotification::line_arrived(const QString& text) {
    // A hidden window is not behind others: it has not been shown yet, or is going.
    if (!window_.isVisible()) return;
    notices_.line_shown(text.toStdU16String(), user_at_program());
    if (notices_.due_at() && on_the_bus()) send_when_due();
}

void ArrivalNotification::send_when_due() {
    // A call still awaited, or a replacement already timed: that one takes the newest line.
    const auto due = notices_.due_at();
    if (!due || due_.isActive() || !bus_ || !bus_->isConnected()) return;
    const auto now = ArrivalNotices::Clock::now();
    if (*due <= now)
        send_due();
    else
        due_.start(std::chrono::ceil<std::chrono::milliseconds>(*due - now));
}

void ArrivalNotification::send_due() {
    const std::optional<std::u16string> text = notices_.take_due(ArrivalNotices::Clock::now());
    if (!text) {
        send_when_due();  // a timer a little early: the line is still due, a moment later
        return;
    }
    came_back_during_call_ = false;
    if (reads_markup_)
        notify(*text);
    else
        ask_capabilities(*text);
}

void ArrivalNotification::ask_capabilities(const std::u16string& text) {
    call_under_way_ = ++calls_made_;
    // Which program the server is, to know its signals; asked once per server, as the answers
    // to calls do not say it on every Qt.
    const QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
                               << kService;
    auto* asked = new QDBusPendingCallWatcher(bus_->asyncCall(owner, kCallTimeoutMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QString> name = *answered;
        if (!name.isError()) server_ = name.value();
    });
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(call_to_server(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *answered;
        // No server now, or the user came back meanwhile: nothing to show. The next line asks again.
        if (capabilities.isError() || std::exchange(came_back_during_call_, false)) {
            call_ended();
            return;
        }
        reads_markup_ = capabilities.value().contains(QStringLiteral("body-markup"));
        notify(text);
    });
}

void ArrivalNotification::notify(const std::u16string& text) {
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnel"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage message = call_to_server(QStringLiteral("Notify"));
    message << kProgramName << shown_id_ << QStringLiteral("tarnel") << kProgramName
            << notification_body(QString::fromStdU16String(text), *reads_markup_)
            << QStringList{kDefaultAction, kDefaultActionLabel} << hints << kServerDecidesExpiry;
    const std::uint64_t serial = call_under_way_ = ++calls_made_;
    overdue_.start(kCallPatience);
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message, kLateAnswerMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, serial](QDBusPendingCallWatcher* answered) { on_notify_answered(answered, serial); });
}

void ArrivalNotification::on_notify_answered(QDBusPendingCallWatcher* call, std::uint64_t serial) {
    call->deleteLater();
    const QDBusPendingReply<uint> id = *call;
    if (serial != call_under_way_) {
        // Answered after its time: its popup is on screen all the same. Kept as the one shown
        // when no other is, so the next line replaces it and coming back withdraws it; closed
        // otherwise.
        if (id.isError() || id.value() == shown_id_) return;
        if (shown_id_ == 0 && call_under_way_ == 0 && !user_at_program())
            shown_id_ = last_id_ = id.value();
        else
            close(id.value());
        return;
    }
    if (id.isError()) {
        shown_id_ = 0;
        reads_markup_.reset();  // another server may come; it is asked again
    } else {
        shown_id_ = last_id_ = id.value();
    }
    call_ended();
}

void ArrivalNotification::on_call_overdue() {
    // The answer may yet come; on_notify_answered() takes it as late.
    if (call_under_way_ != 0) call_ended();
}

void ArrivalNotification::call_ended() {
    call_under_way_ = 0;
    came_back_during_call_ = false;
    overdue_.stop();
    // The user came back meanwhile: the popup goes, unless a line came after they left again,
    // which then replaces it.
    if (notices_.answered() == ArrivalNotices::Then::withdraw) close(std::exchange(shown_id_, 0u));
    send_when_due();
}

void ArrivalNotification::user_came_back() {
    due_.stop();
    notices_.user_came_back();
    if (call_under_way_ != 0) {
        came_back_during_call_ = true;  // withdrawn once answered
        return;
    }
    close(std::exchange(shown_id_, 0u));
}

void ArrivalNotification::close(uint id) {
    if (id != 0 && bus_ && bus_->isConnected()) bus_->send(call_to_server(QStringLiteral("CloseNotification")) << id);
}

bool ArrivalNotification::ours(const QDBusMessage& signal) const {
    const QList<QVariant> arguments = signal.arguments();
    return last_id_ != 0 && signal.service() == server_ && !arguments.isEmpty() && arguments.front().toUInt() == last_id_;
}

void ArrivalNotification::on_action_invoked(const QDBusMessage& signal) {
    if (!ours(signal) || signal.arguments().value(1).toString() != kDefaultAction) return;
    bring_window_up();
}

void ArrivalNotification::on_activation_token(const QDBusMessage& signal) {
    // Sent just before the action it is for.
    if (ours(signal)) activation_token_ = signal.arguments().value(1).toString();
}

void ArrivalNotification::on_closed(const QDBusMessage& signal) {
    if (ours(signal) && shown_id_ == last_id_) shown_id_ = 0;  // a new line makes a new popup
}

void ArrivalNotification::forget_server(const QString& /*service*/, const QString& /*old_owner*/, const QString& new_owner) {
    reads_markup_.reset();
    shown_id_ = last_id_ = 0;
    server_ = new_owner;
}

void ArrivalNotification::bring_window_up() {
    // On Wayland only the compositor's token lets a window take the focus from another program's;
    // Qt passes on the one in XDG_ACTIVATION_TOKEN at its next activation, and clears it.
    const QString token = std::exchange(activation_token_, QString());
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

}  // namespace tarnel
