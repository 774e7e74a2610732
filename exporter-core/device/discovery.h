// Finding the iPhones that usbmuxd can reach, by cable or over the network.
//
// Each operation is a task polled by its caller; each opens its own usbmuxd
// connection and closes it before it ends, on success, on failure, and when
// the caller drops the task unfinished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "device/lockdown.h"
#include "device/records.h"
#include "device/usbmuxd.h"

namespace device {

enum class Transport { Usb, Network };

// One listed phone, however many ways it is attached.
struct ConnectedDevice {
    std::string udid;
    // usbmuxd's number of the kept connection: the udid's last USB record if
    // it has one, else its first record.
    std::uint32_t device_id = 0;
    Transport transport = Transport::Network;
    // usbmuxd holds a pair record for the udid that parses as one.
    bool paired = false;

    bool operator==(const ConnectedDevice&) const = default;
};

// "USB" is Usb; "Network" and every other kind is Network.
Transport transport_of(const DeviceRecord& record);

// The label that this program gives itself in every lockdown request.
inline constexpr const char* kLabel = "Dellmorrow";

// What the device operations reach a phone's services through.
class Provider {
public:
    Provider(ClientConfig config, DeviceRecord device) : config_(std::move(config)), device_(std::move(device)) {}

    const DeviceRecord& device() const { return device_; }
    const std::string& label() const { return label_; }
    const ClientConfig& config() const { return config_; }

    // The phone's pair record, read from usbmuxd on a new connection.
    Task<DeviceResult<PairRecord>> pair_record() const;
    // The phone's lockdown service, on a new usbmuxd connection.
    Task<DeviceResult<LockdownClient>> lockdown() const;
    // A byte tunnel to `port` of the phone, on a new usbmuxd connection.
    Task<DeviceResult<std::unique_ptr<ByteStream>>> connect(std::uint16_t port) const;

private:
    ClientConfig config_;
    DeviceRecord device_;
    std::string label_ = kLabel;
};

Task<Result<std::vector<ConnectedDevice>>> list_devices();
Task<Result<DeviceRecord>> find(std::string udid);
Provider provider(const DeviceRecord& device);

// The same operations against another usbmuxd or with other time limits;
// used by the tests only.
Task<Result<std::vector<ConnectedDevice>>> list_devices(ClientConfig config);
Task<Result<DeviceRecord>> find(std::string udid, ClientConfig config);
Provider provider(const DeviceRecord& device, ClientConfig config);

}  // namespace device
