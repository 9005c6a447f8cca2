#pragma once
// The program's own texts, in UTF-16: both windows take them as they are (Qt's QString and the
// system's W functions are UTF-16 too). Only the wire is Windows-1251.

namespace tarnel {

// The program's name: caption of the boxes without one of their own.
inline constexpr char16_t kTitle[] = u"Tarnel";
// The main window's caption: the title, five spaces, then the version as the window shows it.
inline constexpr char16_t kCaption[] = u"Tarnel     v.1.0.";
// The greeting: a lone CR starts its second line.
inline constexpr char16_t kGreeting[] = u"Фенро, поехали!\r;-)";

// The address input box of the turn-on command, and the address it offers: a private-network
// one, the same at every turn-on.
inline constexpr char16_t kAddressCaption[] = u"Ищем сервер";
inline constexpr char16_t kAddressPrompt[] = u"Введите ip сервера";
inline constexpr char16_t kDefaultServerAddress[] = u"192.168.0.1";

// The send command's refusal of an empty field, shown in the error dialog.
inline constexpr char16_t kEmptyMessageError[] = u"Ваше сообщение должно содержать хотябы один символ";
inline constexpr char16_t kErrorDialogCaption[] = u"Error";

// The labels above the two fields, and the rule between them: this many low lines.
inline constexpr char16_t kSentLabel[] = u"Отправляемое сообщение :";
inline constexpr char16_t kReceivedLabel[] = u"Полученное сообщение :";
inline constexpr int kRuleLength = 39;

// The menu: the bar's titles, trailing blanks and all, and their items. "&" marks the only
// access key, the first letter of the only caption that holds a letter or digit for one.
inline constexpr char16_t kN1Caption[] = u"Фаил          ";
inline constexpr char16_t kN3Caption[] = u"Включить";
inline constexpr char16_t kN4Caption[] = u"Отправить сообщение";
inline constexpr char16_t kN9Caption[] = u"Выход";
inline constexpr char16_t kN2Caption[] = u"Изменить     ";
inline constexpr char16_t kIp1Caption[] = u"&ip сервера";
inline constexpr char16_t kN6Caption[] = u"порт";
inline constexpr char16_t kN5Caption[] = u"Дополнительно";
inline constexpr char16_t kN7Caption[] = u"о программе";
inline constexpr char16_t kN8Caption[] = u"об авторе";

}  // namespace tarnel
