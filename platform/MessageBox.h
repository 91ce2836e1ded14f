// The one way the program asks or tells the user something in a box. Forms install the real
// dialog (platform_widgets); tests install a scripted answerer; a headless run logs and answers.
#pragma once

#include <QString>
#include <functional>

enum class TMessageKind { mkInformation, mkWarning, mkError, mkQuestion };

// mkQuestion offers Yes and No; the other kinds offer OK.
enum class TMessageAnswer { maOK, maYes, maNo };

using TMessageBoxHandler =
    std::function<TMessageAnswer(TMessageKind kind, const QString& caption, const QString& text)>;

TMessageAnswer ShowMessageBox(TMessageKind kind, const QString& caption, const QString& text);

// Replaces the handler and returns the one it replaced; an empty handler restores the default,
// which writes the box to standard error and answers OK, or No to a question.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
