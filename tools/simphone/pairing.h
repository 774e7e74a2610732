// The simulated phone's side of pairing: it hands out its public key and
// Wi-Fi address, answers "Pair" as a script says, and on trust serves TLS
// with the device certificate of the new pair record.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simphone/simphone.h"

namespace simphone {

struct PairingScript {
    // "PairingDialogResponsePending" this many times before the user answers.
    int pending = 0;
    // The user's answer: trust, or a lockdown error ("UserDeniedPairing", "PasswordProtected").
    std::string refusal;
    std::optional<Bytes> escrow_bag;
    std::string wifi_address = "a4:b1:c1:00:00:01";
};

// What the phone saw of the "Pair" requests.
struct PairingLog {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> requests;
    std::vector<std::string> host_ids;  // of the trusted pairings
    // Every way in which a request differed from what a phone expects.
    std::vector<std::string> problems;
    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(requests.size());
    }
};

// Makes the phone of `udid` pairable as scripted.
std::shared_ptr<PairingLog> enable_pairing(Simulator& simulator, const std::string& udid, PairingScript script);

}  // namespace simphone
