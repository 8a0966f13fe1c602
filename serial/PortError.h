// The error raised when a port cannot be opened. Its text is one of the
// fixed port error texts below; windows show it as it stands.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace seqlink {

namespace PortErrorText {
inline constexpr const char* kAlreadyOpen = "This serial port already opened";
inline constexpr const char* kCannotOpen = "Error opening serial port";
inline constexpr const char* kNotACommHandle = "File handle is not a comm handle ";
inline constexpr const char* kBufferSetup = "Cannot setup comm buffer";
inline constexpr const char* kEvent = "Unable to create event";
inline constexpr const char* kReadThread = "Unable to create read thread";
inline constexpr const char* kWriteThread = "Unable to create write thread";
}  // namespace PortErrorText

class PortError : public std::runtime_error {
public:
    explicit PortError(const char* text, std::string reason = {})
        : std::runtime_error(text), reason_(std::move(reason)) {}
    // The system's reason behind the fixed text, in plain English words
    // ("no such device", "permission denied", "busy", "not a serial line");
    // empty when there is none to tell.
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

}  // namespace seqlink
