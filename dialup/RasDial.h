// TRasDial: dials a dial-up entry, follows the dial through its states, retries a dial that
// fails, and hangs up. Every transfer dialog carries one to ask whether a connection is up; the
// connect dialog's own one holds the connection between jobs. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "RAS.h"

// The connection states reported through RasState: the facility's own progress states, passed
// on unchanged, and two of this component's.
enum TDialState : uint8_t {
    dsConnectDevice = 2,   // the device is being connected
    dsAuthenticate = 5,    // authentication is starting
    dsAuthenticated = 14,  // authenticated: the connection is up
    dsIPConnected = 22,    // the poll found a connection up with an IP link
    dsHungUp = 23,         // this component hung up
};

// iError is 0, or the dial's final error code (600 or more).
using TStateFunction = std::function<void(TDialState State, int iError)>;

class TRasDial : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Connect READ Connect WRITE SetConnect)
    Q_PROPERTY(QString UserID READ UserID WRITE SetUserID)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(QString RasEntryName READ RasEntryName WRITE SetRasEntryName)
    Q_PROPERTY(bool RASDisabled READ RASDisabled)
    Q_PROPERTY(QStringList RASEntries READ RASEntries)
    Q_PROPERTY(int DialRetries READ DialRetries WRITE SetDialRetries)

public:
    // Reaches dial-up networking and lists its entries; where either fails the component is
    // disabled and every operation does nothing.
    explicit TRasDial(QObject* owner = nullptr);
    ~TRasDial() override;

    // True while an attempt or a connection is in hand (a connection that went down since is
    // not). Writing true dials RasEntryName (when it is set and nothing is in hand); writing
    // false hangs up.
    bool Connect() const;
    void SetConnect(bool value);
    TStateFunction RasState;
    QString UserID() const { return FUserID; }
    void SetUserID(const QString& value) { FUserID = value; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }
    QString RasEntryName() const { return FRasEntryName; }
    // Also loads the entry's stored user name and password into UserID and Password.
    void SetRasEntryName(const QString& value);
    bool RASDisabled() const { return !FRAS; }
    QStringList RASEntries() const { return FRAS ? FRAS->Entries() : QStringList(); }
    // Attempts allowed for a dial that fails; 0 and 1 both mean one.
    int DialRetries() const { return FDialRetries; }
    void SetDialRetries(int value) { FDialRetries = value; }

    // Hangs up RasEntryName's connection although this component does not hold it: one the
    // program dialled with a component that is gone. Raises RasState(23) when it was up.
    void HangUpEntry();
    // True when any connection is up with an IP link, not only one this component made.
    bool IsConnected();
    void CreateEntry();
    void EditEntry(const QString& entryName);

    // The attempt count of the dial in hand; the connect dialog's Cancel sets it back to 1.
    int Attempt() const { return FAttempt; }
    void ResetAttempts() { FAttempt = 1; }
    // The facility's sentence for an error code reported through RasState.
    QString ErrorText(int iError) const;

private:
    void Dial();
    void HangUp();
    void DialProgress(unsigned state, int error);
    void PollConnected();

    std::unique_ptr<TRAS> FRAS;
    unsigned FHandle = 0;
    int FAttempt = 1;
    bool FHangingUp = false;
    QString FUserID;
    QString FPassword;
    QString FRasEntryName;
    int FDialRetries = 0;
    QTimer FTimer;
};
