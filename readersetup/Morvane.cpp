/*
 * Each listing export builds a fresh TReaderSetup through Listing, runs one method on it and
 * copies the list it returns into LastResult, whose reference the export hands back. ReadersList
 * keeps only the catalogue entries whose reader is present. For entries of the types "IniFile" and
 * "TextFile" that means their "IniFileName" is found as a file. For every other type it means the
 * registry key in "Path" exists. Files returns every match of one named key. GetReaderType and
 * ConfigureReader bypass the setup object and read the catalogue or build a TReaderConfig
 * directly.
 */
#include "Morvane.h"

#include "Catalogue.h"
#include "FindFiles.h"
#include "ReaderConfig.h"

namespace {

// Made afresh by every listing export; its result stays with the library until the next call.
class TReaderSetup {
public:
    const QStringList& ReadersList() {
        FResult.clear();
        const QString catalogue = CataloguePath();
        for (const QString& entry : CatalogueEntries(catalogue)) {
            const QString type = CatalogueValue(catalogue, entry, QStringLiteral("Type"), {});
            // A missing Type comes back empty here, so such an entry also takes the registry
            // branch and needs a "Path" key that exists.
            if (type != QStringLiteral("IniFile") && type != QStringLiteral("TextFile")) {
                const QString path = CatalogueValue(catalogue, entry, QStringLiteral("Path"), {});
                if (!path.isEmpty() && TFindApps::KeyExists(path)) {
                    FResult << entry;
                }
                continue;
            }
            const QString file =
                CatalogueValue(catalogue, entry, QStringLiteral("IniFileName"), {});
            // Only whether any file exists matters here, so allMatches is off and the drive search
            // ends after the first drive that holds a match.
            if (!file.isEmpty() && !Find(file, false).isEmpty()) {
                FResult << entry;
            }
        }
        return FResult;
    }

    const QStringList& Files(const QString& reader, const QString& key) {
        FResult.clear();
        const QString name = CatalogueValue(CataloguePath(), reader, key, {});
        if (!name.isEmpty()) {
            FResult = Find(name, true);
        }
        return FResult;
    }

private:
    QStringList Find(const QString& name, bool allMatches) {
        // A name that IsPathName accepts goes to FilesAtPath instead of the drive search.
        if (IsPathName(name)) {
            return FilesAtPath(name);
        }
        return FFinder.FindFiles(name, allMatches);
    }

    TFindApps FFinder;
    QStringList FResult;
};

// The working object of the call under way, and the list the last call returned.
TReaderSetup* Working = nullptr;
QStringList LastResult;

template <typename TCall>
const QStringList& Listing(TCall call) {
    TReaderSetup setup;
    Working = &setup;
    try {
        // The copy is needed: setup, and the FResult the call returned a reference to, are
        // destroyed when Listing returns.
        LastResult = call(setup);
    } catch (...) {
        // Working is cleared before the rethrow so it never keeps pointing at the local setup
        // after the stack unwinds.
        Working = nullptr;
        throw;
    }
    Working = nullptr;
    return LastResult;
}

}  // namespace

const QStringList& GetReadersList() {
    return Listing([](TReaderSetup& setup) { return setup.ReadersList(); });
}

QString GetReaderType(const QString& reader) {
    return CatalogueValue(CataloguePath(), reader, QStringLiteral("Type"), QStringLiteral("Error"));
}

const QStringList& GetExeFiles(const QString& reader) {
    return Listing(
        [&reader](TReaderSetup& setup) { return setup.Files(reader, QStringLiteral("ExeName")); });
}

const QStringList& GetIniFiles(const QString& reader) {
    return Listing([&reader](TReaderSetup& setup) {
        return setup.Files(reader, QStringLiteral("IniFileName"));
    });
}

void ConfigureReader(const QString& reader, const QString& file) {
    TReaderConfig config;
    config.Configure(reader, file);
}
