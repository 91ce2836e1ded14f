// TReaderConfig: points one newsreader at the local news server, as its catalogue entry says,
// and takes the reader's previous server (and dial-up entry) into the options.
//
// Setting names that carry meaning: "Host" (the local server's address; the old one goes to
// HostAddress), "Connection" (the dial-up entry, both ways), and, for readers that keep the port
// apart or with the name, "Port" (the local port; the old one goes to HostPort) and "Server"
// ("address:port", the port left out when it is 119; the old one is split between HostAddress
// and HostPort). Any other name is written with its fixed value only. An old server that is empty
// or names this machine is not taken: the upstream stays as it was.
#pragma once

#include <QMap>
#include <QString>

#include "OptionsData.h"
#include "Registry.h"

class TReaderConfig : public TRegistry {
public:
    // Reads the options as stored, without defaults, and opens the catalogue.
    TReaderConfig();

    // The whole export: the reader's procedure by its type, then the connection type and the
    // options (with the hosts line).
    void Configure(const QString& reader, const QString& file);

    QString OptionValue(const QString& setting) const;
    // Takes the reader's old values, by setting name, into the options: the dial-up entry as it
    // is, the server (with its port) only when it names another machine.
    void StorePrevious(const QMap<QString, QString>& previous);
    void WriteIntOrString(const QString& name, const QString& text);
    void ApplyRegistrySettings(const QString& section, const QString& basePath);

    const TOptionsData& Options() const { return FOptions; }

private:
    void RegistryProcedure(const QString& reader);
    void ProfileFileProcedure(const QString& reader, const QString& file);
    void ExplorerProcedure();
    void TextFileProcedure(const QString& reader, const QString& file);
    QString Catalogue(const QString& section, const QString& key) const;
    void OpenAbsolute(const QString& path);
    void WriteOptions();

    QString FCatalogue;
    TOptionsData FOptions;
};
