#include "app/qt/dialogs.h"

#include "app/core/texts.h"
#include "app/core/uncaught_error.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tarnel {
namespace {

constexpr int kInputMaxLength = 255;
constexpr int kInputFieldWidthInChars = 40;

DialogHook& dialog_hook() {
    static DialogHook hook;
    return hook;
}

// One "OK" that Enter, Esc and the close button all answer; plain text only, so a message can
// never be read as markup.
void run_message_box(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, with_line_breaks(text), QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setText(QStringLiteral("OK"));  // the same on every desktop theme, no access key
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    exec_dialog(box);
}

}  // namespace

int exec_dialog(QDialog& dialog) {
    // A copy, so a hook may replace itself while it runs.
    if (const DialogHook hook = dialog_hook()) hook(dialog);
    return dialog.exec();
}

void set_dialog_hook(DialogHook hook) { dialog_hook() = std::move(hook); }

QString with_line_breaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void show_message(const QString& text) {
    run_message_box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text);
}

QString input_box(const QString& caption, const QString& prompt, const QString& default_text) {
    QDialog box;
    box.setWindowTitle(caption);

    auto* layout = new QVBoxLayout(&box);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* prompt_label = new QLabel(prompt, &box);
    prompt_label->setTextFormat(Qt::PlainText);
    prompt_label->setWordWrap(true);
    layout->addWidget(prompt_label);

    auto* field = new QLineEdit(&box);
    field->setMaxLength(kInputMaxLength);
    field->setText(default_text);
    field->selectAll();  // typing replaces the default
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * kInputFieldWidthInChars);
    prompt_label->setBuddy(field);
    layout->addWidget(field);

    // Two buttons of our own rather than a button box, whose order follows the desktop theme:
    // "OK" is always on the left.
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();

    // Esc and the close button reject, like Cancel.
    return exec_dialog(box) == QDialog::Accepted ? field->text() : default_text;
}

void show_error_dialog(const QString& text) {
    run_message_box(QMessageBox::Critical, QString::fromUtf16(kErrorDialogCaption), text);
}

void show_uncaught_error(const QString& message) {
    run_message_box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdU16String(with_full_stop(message.toStdU16String())));
}

}  // namespace tarnel
