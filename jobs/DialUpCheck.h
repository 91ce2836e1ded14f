// The transfer jobs' first step: where the upstream is reached over dial-up and no connection
// is up, bring one up — through the connect dialog when the job has a window, else by itself.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "OptionsData.h"

class TRasDial;

struct TDialUpOutcome {
    bool Up = true;        // the job may go on
    bool Dialled = false;  // this check brought the connection up
    QString Error;         // why not, when it may not
};

// given, when set, answers whether a connection is up; otherwise own is made and used. cancelled
// ends a dial made without a dialog (the job was cancelled meanwhile).
TDialUpOutcome EnsureDialUp(const TOptionsData& options, TRasDial*& given,
                            std::unique_ptr<TRasDial>& own, const std::function<bool()>& dialog,
                            const std::function<bool()>& cancelled = {});
