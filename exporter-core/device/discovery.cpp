/*
 * Talks to usbmuxd to list phones, look one up by udid, and open what a Provider offers for it.
 * list_devices merges the records that share a udid and adds whether a usable pair record exists.
 * find returns a single record, from which provider builds the object that opens further
 * connections. Overloads without a ClientConfig forward a default one.
 */
#include "device/discovery.h"

namespace device {

Transport transport_of(const DeviceRecord& record) { return record.is_usb() ? Transport::Usb : Transport::Network; }

// The inner coroutine takes parameters and captures nothing: parameters live in its frame, while
// captures would die with the temporary lambda at the end of the return statement.
Task<DeviceResult<PairRecord>> Provider::pair_record() const {
    // Copied into the task: the provider need not outlive it.
    return [](ClientConfig config, std::string udid) -> Task<DeviceResult<PairRecord>> {
        CO_TRY(usbmuxd, co_await UsbmuxdConnection::open(std::move(config)));
        CO_TRY(data, co_await usbmuxd.read_pair_record_data(udid));
        auto record = PairRecord::parse(data);
        if (!record) co_return device_failure("the pair record cannot be read");
        co_return std::move(*record);
    }(config_, device_.udid);
}

Task<DeviceResult<LockdownClient>> Provider::lockdown() const {
    return LockdownClient::connect(config_, device_, label_);
}

Task<DeviceResult<std::unique_ptr<ByteStream>>> Provider::connect(std::uint16_t port) const {
    return [](ClientConfig config, std::uint32_t device_id, std::uint16_t port) -> Task<DeviceResult<std::unique_ptr<ByteStream>>> {
        CO_TRY(usbmuxd, co_await UsbmuxdConnection::open(std::move(config)));
        // The connection is given away because, once connected, it carries the phone's bytes and
        // takes no more usbmuxd requests.
        co_return co_await UsbmuxdConnection::connect(std::move(usbmuxd), device_id, port);
    }(config_, device_.device_id, port);
}

Task<Result<std::vector<ConnectedDevice>>> list_devices(ClientConfig config) {
    auto opened = co_await UsbmuxdConnection::open(std::move(config));
    // The daemon runs while a phone is attached (the system starts it when
    // one is plugged in): without it no phone is reachable.
    if (!opened && opened.error().kind == error::DeviceErrorKind::NoService) co_return std::vector<ConnectedDevice>{};
    if (!opened) co_return fail(error::Error::device("usbmuxd unavailable: " + opened.error().description));
    // One connection serves the listing and then each pair record read in turn. If a read times
    // out, the phones after it are also listed as unpaired.
    auto usbmuxd = std::move(*opened);
    auto records = co_await usbmuxd.list_devices();
    if (!records) co_return fail(error::from_device_error(std::move(records).error()));

    std::vector<ConnectedDevice> devices;
    for (const auto& record : *records) {
        // Entries keep the order in which their udids first appear. Network 1 then USB 3 becomes
        // USB 3; USB 2 then Network 4 stays USB 2. The paired flag depends on the udid alone, so
        // it is not read again.
        auto known = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.udid == record.udid; });
        if (known != devices.end()) {
            if (record.is_usb()) {
                known->transport = Transport::Usb;
                known->device_id = record.device_id;
            }
            continue;
        }
        // Any failure to read or parse the pair record only means "not paired".
        auto data = co_await usbmuxd.read_pair_record_data(record.udid);
        const bool paired = data && PairRecord::parse(*data).has_value();
        devices.push_back(ConnectedDevice{record.udid, record.device_id, transport_of(record), paired});
    }
    co_return std::move(devices);
}

Task<Result<DeviceRecord>> find(std::string udid, ClientConfig config) {
    auto opened = co_await UsbmuxdConnection::open(std::move(config));
    if (!opened) co_return fail(error::from_device_error(std::move(opened).error()));
    auto records = co_await opened->list_devices();
    if (!records) co_return fail(error::from_device_error(std::move(records).error()));
    // Points into records, which must stay alive until the chosen one is copied out at the end. A
    // network record is only held as a fallback while the search goes on for a USB one.
    const DeviceRecord* chosen = nullptr;
    for (const auto& record : *records) {
        if (record.udid != udid) continue;
        if (record.is_usb()) {
            chosen = &record;
            break;
        }
        if (!chosen) chosen = &record;
    }
    if (!chosen) co_return fail(error::Error::no_device());
    co_return *chosen;
}

Provider provider(const DeviceRecord& device, ClientConfig config) { return Provider(std::move(config), device); }

Task<Result<std::vector<ConnectedDevice>>> list_devices() { return list_devices(ClientConfig{}); }
Task<Result<DeviceRecord>> find(std::string udid) { return find(std::move(udid), ClientConfig{}); }
Provider provider(const DeviceRecord& device) { return provider(device, ClientConfig{}); }

}  // namespace device
