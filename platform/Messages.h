// The program's own window messages, numbered from the platform's first user message. Each is a
// Qt event of that number, posted (or sent) to the object that handles it.
#pragma once

#include <QEvent>
#include <QObject>

inline constexpr int WM_USER = 1024;

// The tray icon's callback from the shell; received by TTaskIcon.
inline constexpr int WM_TASKICONNOTIFY = WM_USER + 0;
// Close the splash screen.
inline constexpr int WM_CLOSESPLASH = WM_USER + 6;
// Start a scheduled download; posted to the main window by the scheduler thread.
inline constexpr int WM_SCHEDULEDDOWNLOAD = WM_USER + 7;
// Start sending the next queued post; posted by the upload job to itself, so each post starts
// after the handler of the previous exchange has returned.
inline constexpr int WM_SENDNEXTPOST = WM_USER + 7;
// Advance the splash screen's progress bar by one.
inline constexpr int WM_STEPSPLASH = WM_USER + 8;

inline QEvent::Type MessageType(int message) {
    return static_cast<QEvent::Type>(message);
}

// Queues the message for the receiver's thread; safe from any thread.
void PostMessage(QObject* receiver, int message);
// Delivers the message at once, on the calling thread; true when the receiver handled it.
bool SendMessage(QObject* receiver, int message);
