// A password on its way to the core. It cannot be printed or logged, and its
// bytes are overwritten before the memory is given back, so the model's copy
// is gone once the open has used it.
#pragma once

#include <QString>
#include <string>

#include "secret_memory.h"

namespace qv {

// Overwrites a text's bytes in place and empties it.
inline void wipeText(std::string& text) {
    secret::wipe(text);
    text.clear();
}

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(const QString& text) {
        QByteArray utf8 = text.toUtf8();
        bytes_.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        utf8.fill('\0');
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept { bytes_.swap(other.bytes_); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_.swap(other.bytes_);
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    const std::string& reveal() const { return bytes_; }

    // Overwrites the text in place and empties it; the buffer stays allocated
    // (std::string may keep short texts inside itself either way).
    void wipe() { wipeText(bytes_); }

private:
    std::string bytes_;
};

}  // namespace qv
