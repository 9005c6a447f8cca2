#pragma once
// The program's modal boxes: the plain message box, the address input box, the error dialog and
// the uncaught-error box.

#include <QString>

#include <functional>

class QDialog;

namespace tarnel {

// Runs `dialog` modally and returns its result. Every box of the program is run through here.
int exec_dialog(QDialog& dialog);

// Called with each box, fully built, just before it runs; tests use it to look at the box and to
// answer it. Empty (the default) for the program itself.
using DialogHook = std::function<void(QDialog&)>;
void set_dialog_hook(DialogHook hook);

// The text as Qt's plain-text labels show it: a CR LF or a lone CR starts a new line.
QString with_line_breaks(QString text);

// The plain message box: the title as caption, no icon, one "OK".
void show_message(const QString& text);

// The input box: OK gives the text exactly as typed, Cancel, Esc and the close button give
// `default_text`.
QString input_box(const QString& caption, const QString& prompt, const QString& default_text);

// The error dialog: caption "Error", the stop icon, one "OK".
void show_error_dialog(const QString& text);

// The uncaught-error box: the title as caption, the stop icon, one "OK", the full-stop rule
// (with_full_stop).
void show_uncaught_error(const QString& message);

}  // namespace tarnel
