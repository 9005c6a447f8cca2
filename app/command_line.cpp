#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>

namespace tarnel {
namespace {

constexpr int kUsageError = 2;

// The options every Qt program takes: QApplication reads them itself, so they are only let
// through here. Hidden, as they are Qt's and not the program's.
QList<QCommandLineOption> qt_options() {
    static const char* const with_value[] = {
        "style", "stylesheet", "qmljsdebugger", "platform", "platformpluginpath", "platformtheme",
        "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
        "geometry", "dialogs", "fontengine",
    };
    static const char* const flags[] = {"widgetcount", "reverse"};
    QList<QCommandLineOption> options;
    for (const char* name : with_value)
        options.append(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char* name : flags) options.append(QCommandLineOption(QString::fromLatin1(name)));
    for (QCommandLineOption& option : options) option.setFlags(QCommandLineOption::HiddenFromHelp);
    return options;
}

QString usage_error(const QString& why, const QString& help) {
    return QStringLiteral("tarnel: ") + why + u'\n' + help;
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
    if (!parser.parse(arguments)) return {false, kUsageError, usage_error(parser.errorText(), help_text)};
    if (!parser.positionalArguments().isEmpty())
        return {false, kUsageError,
                usage_error(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()),
                            help_text)};
    if (parser.isSet(help)) return {false, 0, help_text};
    if (parser.isSet(version)) return {false, 0, QStringLiteral("tarnel " TARNEL_VERSION "\n")};
    return {};
}

QStringList arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

int report(const CommandLineOutcome& outcome) {
    const QByteArray text = outcome.text.toLocal8Bit();
    std::FILE* stream = outcome.exit_code == 0 ? stdout : stderr;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fflush(stream);
    return outcome.exit_code;
}

}  // namespace tarnel
