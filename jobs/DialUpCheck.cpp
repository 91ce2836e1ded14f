#include "DialUpCheck.h"

#include "DialWithoutScreen.h"
#include "RasDial.h"

TDialUpOutcome EnsureDialUp(const TOptionsData& options, TRasDial*& given,
                            std::unique_ptr<TRasDial>& own, const std::function<bool()>& dialog,
                            const std::function<bool()>& cancelled) {
    TDialUpOutcome outcome;
    if (options.ConnectionType != ctDialUp) {
        return outcome;
    }
    if (given == nullptr) {
        if (!own) {
            own = std::make_unique<TRasDial>();
        }
        given = own.get();
    }
    if (given->IsConnected()) {
        return outcome;
    }
    if (dialog) {
        outcome.Up = dialog();
        outcome.Error = QStringLiteral("The dial-up connection was not made.");
    } else {
        outcome.Up = DialWithoutScreen(*given, FieldText(options.RasEntry), options.DialRetries,
                                       outcome.Error, std::chrono::minutes(3), cancelled);
    }
    outcome.Dialled = outcome.Up;
    return outcome;
}
