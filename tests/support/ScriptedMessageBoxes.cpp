#include "ScriptedMessageBoxes.h"

TScriptedMessageBoxes::TScriptedMessageBoxes(std::deque<TMessageAnswer> answers)
    : FAnswers(std::move(answers)) {
    FPrevious = SetMessageBoxHandler(
        [this](TMessageKind kind, const QString& caption, const QString& text) {
            FShown.push_back({kind, caption, text});
            if (!FAnswers.empty()) {
                const TMessageAnswer answer = FAnswers.front();
                FAnswers.pop_front();
                return answer;
            }
            return kind == TMessageKind::mkQuestion ? TMessageAnswer::maNo : TMessageAnswer::maOK;
        });
}

TScriptedMessageBoxes::~TScriptedMessageBoxes() {
    SetMessageBoxHandler(std::move(FPrevious));
}
