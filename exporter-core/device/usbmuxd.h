// The usbmuxd client: requests on the operating system's usbmuxd socket and
// the tunnel to a port of a phone.
//
// Every exchange (a request and its reply, or the connect) must finish within
// `ClientConfig::usbmuxd_limit`, so a usbmuxd that stops answering can never
// stall a device listing for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/framing.h"
#include "device/records.h"
#include "device/stream.h"

namespace device {

// Where the client finds usbmuxd and how long it waits for answers. The
// program always uses the defaults; only tests point it elsewhere (a
// simulated usbmuxd) or shorten the limits.
struct ClientConfig {
    std::string usbmuxd_socket = "/var/run/usbmuxd";
    std::chrono::milliseconds usbmuxd_limit{5'000};
    // One lockdown request and its answer.
    std::chrono::milliseconds lockdown_limit{15'000};
    std::chrono::milliseconds handshake_limit{15'000};
    // Bytes of a backup read from the phone ahead of their file writes.
    std::size_t backup_read_ahead = 4u << 20;
};

class UsbmuxdConnection {
public:
    // Opens a new connection to usbmuxd.
    static Task<DeviceResult<UsbmuxdConnection>> open(ClientConfig config);

    UsbmuxdConnection(UsbmuxdConnection&&) noexcept = default;
    UsbmuxdConnection& operator=(UsbmuxdConnection&&) noexcept = default;

    // Sends `request` with the next tag and gives usbmuxd's reply to it. After
    // an exchange that failed (time limit, broken framing) the connection
    // refuses further requests.
    Task<DeviceResult<Plist>> exchange(Plist request);

    // "ListDevices": one record per readable entry of "DeviceList", in the
    // reply's order. An entry without a valid udid, device number or
    // connection type is left out.
    Task<DeviceResult<std::vector<DeviceRecord>>> list_devices();

    // "ReadPairRecord": the raw "PairRecordData" bytes of the udid's pair record.
    Task<DeviceResult<Bytes>> read_pair_record_data(std::string udid);

    // "Connect": turns this connection into a byte tunnel to `port` of the
    // phone. usbmuxd expects the port number in network byte order.
    static Task<DeviceResult<std::unique_ptr<ByteStream>>> connect(UsbmuxdConnection connection,
                                                                    std::uint32_t device_id, std::uint16_t port);

    const ClientConfig& config() const { return config_; }

private:
    UsbmuxdConnection(ClientConfig config, std::unique_ptr<UnixStream> stream)
        : config_(std::move(config)), stream_(std::move(stream)) {}

    ClientConfig config_;
    std::unique_ptr<UnixStream> stream_;
    std::uint32_t next_tag_ = 1;
    bool broken_ = false;
};

// The text of a usbmuxd "Result" reply number, for failures.
std::string describe_usbmuxd_result(std::uint64_t number);

}  // namespace device
