#include "MessageBox.h"

#include <QtGlobal>
#include <mutex>

namespace {

std::mutex HandlerLock;

TMessageAnswer AnswerOnStandardError(TMessageKind kind, const QString& caption,
                                     const QString& text) {
    qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
    return kind == TMessageKind::mkQuestion ? TMessageAnswer::maNo : TMessageAnswer::maOK;
}

TMessageBoxHandler& CurrentHandler() {
    static TMessageBoxHandler handler = AnswerOnStandardError;
    return handler;
}

}  // namespace

TMessageAnswer ShowMessageBox(TMessageKind kind, const QString& caption, const QString& text) {
    TMessageBoxHandler handler;
    {
        std::lock_guard lock(HandlerLock);
        handler = CurrentHandler();
    }
    return handler(kind, caption, text);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
    std::lock_guard lock(HandlerLock);
    TMessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = handler ? std::move(handler) : TMessageBoxHandler(AnswerOnStandardError);
    return previous;
}
