#include "app/qt/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tarnel {
namespace {

// The options every Qt program takes: QApplication reads them itself, so they are only let
// through here. Hidden, as they are Qt's and not the program's.
const char* const qt_options_with_value[] = {
    "style", "stylesheet", "qmljsdebugger", "platform", "platformpluginpath", "platformtheme",
    "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
    "geometry", "dialogs", "fontengine",
};
// The only ones Qt also takes as -name=value.
const char* const qt_options_joined_to_value[] = {"style", "stylesheet", "qmljsdebugger"};

QList<QCommandLineOption> qt_options() {
    static const char* const flags[] = {"widgetcount", "reverse"};
    QList<QCommandLineOption> options;
    for (const char* name : qt_options_with_value)
        options.append(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char* name : flags) options.append(QCommandLineOption(QString::fromLatin1(name)));
    for (QCommandLineOption& option : options) option.setFlags(QCommandLineOption::HiddenFromHelp);
    return options;
}

// A Qt option written -name=value where Qt takes only -name value: Qt would pass over it unseen.
// Its name and value as written, or nothing.
QString qt_option_joined_to_value(const QStringList& arguments) {
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--")) break;
        if (!argument.startsWith(u'-') || !argument.contains(u'=')) continue;
        QString written = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        const QString name = written.left(written.indexOf(u'='));
        const auto is = [&](const char* qt_name) { return name == QLatin1String(qt_name); };
        if (std::any_of(std::begin(qt_options_with_value), std::end(qt_options_with_value), is) &&
            std::none_of(std::begin(qt_options_joined_to_value), std::end(qt_options_joined_to_value), is))
            return written;
    }
    return {};
}

CommandLineOutcome refused(const QString& why, const QString& help) {
    return tarnel::usage_error(why.toStdU16String(), help.toStdU16String());
}

}  // namespace

CommandLineOutcome read_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "One-line messages between two computers on the local network, over TCP port 8080.\n"
        "Qt's own options (-platform, -style, -display, ...) are taken as well."));
    // Qt's options are single-dash words (-platform xcb), not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption(): its --help-all lists Qt's options through the Qt application object,
    // which is not made yet.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions(qt_options());

    // Without an application object Qt cannot know the program's name.
    const QString help_text = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tarnel"));
    if (!parser.parse(arguments)) return refused(parser.errorText(), help_text);
    if (const QString joined = qt_option_joined_to_value(arguments); !joined.isEmpty())
        return refused(QStringLiteral("Unknown option '%1'.").arg(joined), help_text);
    if (!parser.positionalArguments().isEmpty())
        return refused(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()),
                       help_text);
    if (parser.isSet(help)) return printed(help_text.toStdU16String());
    if (parser.isSet(version)) return printed(u"tarnel " TARNEL_VERSION u"\n");
    return {};
}

QStringList arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

int report(const CommandLineOutcome& outcome) {
    const QByteArray text = QString::fromStdU16String(outcome.text).toLocal8Bit();
    std::FILE* stream = outcome.exit_code == 0 ? stdout : stderr;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fflush(stream);
    return outcome.exit_code;
}

}  // namespace tarnel
