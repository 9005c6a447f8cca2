#pragma once
// Identifiers of the main window's controls and menu items, and of the input box's parts. The
// resource script and the test driver read them too, so this is plain preprocessor text.

#define TARNEL_ID_LABEL1 101
#define TARNEL_ID_SMS_SEND 102
#define TARNEL_ID_LABEL3 103
#define TARNEL_ID_LABEL2 104
#define TARNEL_ID_SMS_RECIEVE 105

#define TARNEL_ID_N3 201
#define TARNEL_ID_N4 202
#define TARNEL_ID_N9 203
#define TARNEL_ID_IP1 204
#define TARNEL_ID_N6 205
#define TARNEL_ID_N7 206
#define TARNEL_ID_N8 207

#define TARNEL_ID_INPUT_BOX 300
#define TARNEL_ID_INPUT_PROMPT 301
#define TARNEL_ID_INPUT_FIELD 302

#define TARNEL_ID_ICON 1

// The window class of the main window, so that a driver finds it among others.
#define TARNEL_MAIN_WINDOW_CLASS L"TTarnel"
