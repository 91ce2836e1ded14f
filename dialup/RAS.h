// TRAS: the dial-up networking facility for one task — reached when created, its entries listed
// then, and let go when freed.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "DialUpNetworking.h"

class ERASException : public std::runtime_error {
public:
    explicit ERASException(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message) {}
    const QString Message;
};

class TRAS {
public:
    // Raises ERASException "Unable to load RAS libraries" where there is no dial-up networking,
    // and with the facility's own text when the entries cannot be listed.
    TRAS();

    // The facility's dialog for a new entry, then the entries listed again.
    void CreateEntry();
    // The facility's dialog for the named entry; nothing for an empty name.
    void EditEntry(const QString& entryName);

    const QStringList& Entries() const { return FEntries; }
    TDialUpNetworking& Networking() { return *FNetworking; }

private:
    void ListEntries();
    void Check(int error);

    std::unique_ptr<TDialUpNetworking> FNetworking;
    QString FErrorText;  // the facility's text for the last failure
    QStringList FEntries;
};
