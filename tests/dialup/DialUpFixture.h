// A private system bus with a scripted NetworkManager on it, and a recorder of dial reports.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FakeNetworkManager.h"
#include "RasDial.h"

class DialUpFixture : public ::testing::Test {
protected:
    TPrivateSystemBus Bus;
    TFakeNetworkManager NetworkManager{Bus.Address()};

    static TFakeProfile Profile(const QString& id, std::vector<TFakeActivation> activations = {}) {
        TFakeProfile profile;
        profile.Id = id;
        profile.UserName = id.toLower() + QStringLiteral("-user");
        profile.Password = id.toLower() + QStringLiteral("-secret");
        profile.Activations = std::move(activations);
        return profile;
    }
    static TFakeActivation Fails(unsigned reason = 6, unsigned deviceReason = 0) {
        TFakeActivation a;
        a.Kind = TFakeActivation::akFails;
        a.Reason = reason;
        a.DeviceReason = deviceReason;
        return a;
    }
    static TFakeActivation Succeeds() { return {}; }
    static TFakeActivation Hangs() {
        TFakeActivation a;
        a.Kind = TFakeActivation::akHangs;
        return a;
    }
    static TFakeActivation Refused(const QString& message) {
        TFakeActivation a;
        a.Kind = TFakeActivation::akRefused;
        a.Message = message;
        return a;
    }
};

// Every RasState report of a component, in order.
struct TDialReports {
    std::vector<std::pair<int, int>> Seen;  // (State, iError)

    void Attach(TRasDial& dial) {
        dial.RasState = [this](TDialState State, int iError) { Seen.emplace_back(State, iError); };
    }
    bool Has(int state, int error = 0) const {
        for (const auto& [s, e] : Seen) {
            if (s == state && e == error) {
                return true;
            }
        }
        return false;
    }
    int Errors() const {
        int n = 0;
        for (const auto& report : Seen) {
            n += report.second != 0 ? 1 : 0;
        }
        return n;
    }
    int LastError() const {
        for (auto it = Seen.rbegin(); it != Seen.rend(); ++it) {
            if (it->second != 0) {
                return it->second;
            }
        }
        return 0;
    }
};
