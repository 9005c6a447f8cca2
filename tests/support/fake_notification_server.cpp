// A desktop notification server for the tests and benchmarks, on the session bus the environment
// names: it takes org.freedesktop.Notifications, answers its calls and writes each one on stdout
// as a line of JSON, {"call": "Notify", ...}, after {"event": "ready"} once the name is its own.
//   --reply-delay-ms N   answers each call N ms late (a slow server); it goes on taking calls
//   --notify-delay-ms N  answers Notify N ms late, the other calls as --reply-delay-ms says;
//                        each late answer is followed by {"event": "answered Notify"}
//   --no-markup          does not offer body markup
// Commands on stdin:
//   invoke ID ACTION [TOKEN]   emits ActivationToken(ID, TOKEN) when a token is given, then
//                              ActionInvoked(ID, ACTION)    -> {"event": "invoked"}
// It ends at the end of stdin.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Compact JSON has no line breaks of its own, so one record is one line. The flush matters because
// stdout into a pipe is buffered, and a reader would otherwise wait for a record already written.
void write_record(const QJsonObject& record) {
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// An argument may arrive still marshalled, as a QDBusArgument that only qdbus_cast can read, or
// already as a plain value in the variant; both end up as T.
template <class T>
T unpacked(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

QJsonObject hints_record(const QVariantMap& hints) {
    QJsonObject record;
    for (auto hint = hints.begin(); hint != hints.end(); ++hint) {
        QVariant value = hint.value();
        // A hint may sit in a D-Bus variant wrapper, which is taken off first so that the JSON
        // holds the value inside.
        if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        record.insert(hint.key(), QJsonValue::fromVariant(value));
    }
    return record;
}

// Handles each call in one pass: it builds the record and the answer together, writes the record
// at once and leaves the reply to a timer. The records therefore keep the order in which calls
// arrived, whatever the delays.
class FakeServer final : public QDBusVirtualObject {
public:
    FakeServer(QDBusConnection bus, int reply_delay_ms, int notify_delay_ms, bool markup)
        : bus_(std::move(bus)), reply_delay_ms_(reply_delay_ms), notify_delay_ms_(notify_delay_ms), markup_(markup) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // False leaves the message unhandled, and nothing is recorded for it; a call with an
        // unknown method or a wrong number of arguments ends the same way below.
        if (message.interface() != kInterface) return false;
        const QString method = message.member();
        const QList<QVariant> args = message.arguments();
        QJsonObject record{{QStringLiteral("call"), method}};
        QList<QVariant> answer;
        if (method == QLatin1String("Notify") && args.size() == 8) {
            const uint replaces = args[1].toUInt();
            // A nonzero replaces id is given back unchanged, and only a new notification counts
            // up. The first Notify gets 1, one that replaces 1 gets 1 again, and the next new one
            // gets 2.
            const uint id = replaces != 0 ? replaces : ++last_id_;
            record.insert(QStringLiteral("app_name"), args[0].toString());
            record.insert(QStringLiteral("replaces_id"), static_cast<qint64>(replaces));
            record.insert(QStringLiteral("id"), static_cast<qint64>(id));
            record.insert(QStringLiteral("app_icon"), args[2].toString());
            record.insert(QStringLiteral("summary"), args[3].toString());
            record.insert(QStringLiteral("body"), args[4].toString());
            record.insert(QStringLiteral("actions"), QJsonArray::fromStringList(unpacked<QStringList>(args[5])));
            record.insert(QStringLiteral("hints"), hints_record(unpacked<QVariantMap>(args[6])));
            record.insert(QStringLiteral("expire_timeout"), args[7].toInt());
            answer << id;
        } else if (method == QLatin1String("CloseNotification") && args.size() == 1) {
            record.insert(QStringLiteral("id"), static_cast<qint64>(args[0].toUInt()));
            // Goes out before the reply, which waits for the timer even at a delay of 0. The
            // arguments stay unsigned, as the signal's D-Bus signature needs.
            emit_signal(QStringLiteral("NotificationClosed"), {args[0].toUInt(), 3u});  // closed by a call
        } else if (method == QLatin1String("GetCapabilities")) {
            QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
            if (markup_) capabilities << QStringLiteral("body-markup");
            answer << capabilities;
        } else if (method == QLatin1String("GetServerInformation")) {
            answer << QStringLiteral("fake") << QStringLiteral("tarnel tests") << QStringLiteral("1") << QStringLiteral("1.2");
        } else {
            return false;
        }
        write_record(record);
        // Keeps Qt from generating a reply of its own when this handler returns; the real one is
        // built now and copied into the timer's lambda.
        message.setDelayedReply(true);
        const QDBusMessage reply = message.createReply(answer);
        const bool notify = method == QLatin1String("Notify");
        // With 200 for replies and 50 for Notify, Notify is answered after 50 ms and
        // GetCapabilities after 200. The timer has no context object although the lambda uses
        // `this`, so the server must outlive the event loop, as it does in main().
        QTimer::singleShot(notify && notify_delay_ms_ >= 0 ? notify_delay_ms_ : reply_delay_ms_, [bus = bus_, reply, notify, this] {
            bus.send(reply);
            if (notify && notify_delay_ms_ >= 0) write_record({{QStringLiteral("event"), QStringLiteral("answered Notify")}});
        });
        return true;
    }

    void emit_signal(const QString& name, const QList<QVariant>& arguments) {
        // The signal names no destination, so the bus passes it to every client that listens for
        // it.
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
        signal.setArguments(arguments);
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
    const int reply_delay_ms_;
    const int notify_delay_ms_;
    const bool markup_;
    uint last_id_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int reply_delay_ms = 0;
    // Negative means that Notify has no delay of its own and follows the common one. An explicit 0
    // is a delay too, and its answers are reported.
    int notify_delay_ms = -1;
    bool markup = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reply-delay-ms") == 0 && i + 1 < argc)
            reply_delay_ms = std::stoi(argv[++i]);
        else if (std::strcmp(argv[i], "--notify-delay-ms") == 0 && i + 1 < argc)
            notify_delay_ms = std::stoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-markup") == 0)
            markup = false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake notification server: no session bus\n");
        return 1;
    }
    FakeServer server(bus, reply_delay_ms, notify_delay_ms, markup);
    // The object is in place before the name is asked for, so a client that sees the name appear
    // finds its calls handled.
    if (!bus.registerVirtualObject(kPath, &server)) return 1;
    // A server of an earlier test may still be leaving.
    const auto owned = bus.interface()->registerService(kService, QDBusConnectionInterface::ReplaceExistingService,
                                                        QDBusConnectionInterface::AllowReplacement);
    // Only outright ownership will do: while another process holds the name, calls to it would go
    // there and not to this server.
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "fake notification server: cannot own %s\n", qPrintable(kService));
        return 1;
    }
    write_record({{QStringLiteral("event"), QStringLiteral("ready")}});

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray unread;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // An ended stdin stays readable, so the notifier would go on firing until the loop has
            // stopped.
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        unread.append(chunk, got);
        // Each turn handles one whole line and then cuts it off with its newline; a part line
        // waits for the next read.
        for (qsizetype end; (end = unread.indexOf('\n')) >= 0; unread.remove(0, end + 1)) {
            const QList<QByteArray> words = unread.left(end).split(' ');
            if (words.size() >= 3 && words[0] == "invoke") {
                const uint id = words[1].toUInt();
                // "invoke 7 open abc" sends ActivationToken(7, "abc") and then ActionInvoked(7,
                // "open"), so a client already holds the token when the action reaches it. Without
                // the fourth word only the action is sent.
                if (words.size() >= 4) server.emit_signal(QStringLiteral("ActivationToken"), {id, QString::fromUtf8(words[3])});
                server.emit_signal(QStringLiteral("ActionInvoked"), {id, QString::fromUtf8(words[2])});
                write_record({{QStringLiteral("event"), QStringLiteral("invoked")}});
            }
        }
    });
    return application.exec();
}
