// Replaces the program's message boxes for the lifetime of the object: records every box and
// answers from a script (maOK, or maNo to a question, once the script runs out).
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "MessageBox.h"

struct TShownMessageBox {
    TMessageKind Kind;
    QString Caption;
    QString Text;
};

class TScriptedMessageBoxes {
public:
    explicit TScriptedMessageBoxes(std::deque<TMessageAnswer> answers = {});
    ~TScriptedMessageBoxes();
    TScriptedMessageBoxes(const TScriptedMessageBoxes&) = delete;
    TScriptedMessageBoxes& operator=(const TScriptedMessageBoxes&) = delete;

    const std::vector<TShownMessageBox>& Shown() const { return FShown; }

private:
    std::deque<TMessageAnswer> FAnswers;
    std::vector<TShownMessageBox> FShown;
    TMessageBoxHandler FPrevious;
};
