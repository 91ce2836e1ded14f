#include "RAS.h"

TRAS::TRAS() : FNetworking(TDialUpNetworking::Open()) {
    if (!FNetworking) {
        throw ERASException(QStringLiteral("Unable to load RAS libraries"));
    }
    ListEntries();
}

void TRAS::Check(int error) {
    if (error != deNone) {
        FErrorText = FNetworking->ErrorString(error);
        throw ERASException(FErrorText);
    }
}

void TRAS::ListEntries() {
    QStringList entries;
    Check(FNetworking->EnumEntries(entries));
    FEntries = entries;
}

void TRAS::CreateEntry() {
    Check(FNetworking->CreateEntry());
    ListEntries();
}

void TRAS::EditEntry(const QString& entryName) {
    if (!entryName.isEmpty()) {
        Check(FNetworking->EditEntry(entryName));
    }
}
