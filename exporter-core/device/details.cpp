/*
 * Builds a DeviceInfo in one coroutine whose steps each depend on the one before: the lookup
 * yields the record for a Provider, which yields the pair record and the lockdown client, and the
 * session needs both. A failure in these steps ends the task with an error. After that the same
 * client is asked for one value at a time.
 */
#include "device/details.h"

namespace device {

Task<Result<DeviceInfo>> device_info(std::string udid, ClientConfig config) {
    // udid and config are copied here because both are used again below.
    auto found = co_await find(udid, config);
    if (!found) co_return fail(std::move(found).error());
    const Provider phone = provider(*found, std::move(config));

    auto record = co_await phone.pair_record();
    if (!record) co_return fail(error::Error::not_paired());

    auto lockdown = co_await phone.lockdown();
    if (!lockdown) co_return fail(error::from_device_error(std::move(lockdown).error()));
    auto session = co_await lockdown->start_session(*record);
    if (!session) co_return fail(error::from_device_error(std::move(session).error()));

    DeviceInfo info;
    info.udid = udid;
    const struct {
        const char* key;
        std::string DeviceInfo::*field;
    } texts[] = {
        {"DeviceName", &DeviceInfo::name},
        {"SerialNumber", &DeviceInfo::serial},
        {"ProductType", &DeviceInfo::product_type},
        {"ProductVersion", &DeviceInfo::ios_version},
        {"BuildVersion", &DeviceInfo::build},
    };
    for (const auto& text : texts) {
        auto value = co_await lockdown->get_value(std::nullopt, text.key);
        if (!value) continue;
        // A value of another type, such as an integer ProductType, yields no string and is
        // skipped.
        if (auto s = plist_string_value(value->get())) info.*text.field = std::move(*s);
    }
    auto encrypts = co_await lockdown->get_value("com.apple.mobile.backup", "WillEncrypt");
    if (encrypts) info.backup_encryption = plist_bool_value(encrypts->get());
    co_return std::move(info);
}

Task<Result<DeviceInfo>> device_info(std::string udid) { return device_info(std::move(udid), ClientConfig{}); }

}  // namespace device
