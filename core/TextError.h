#pragma once

#include <stdexcept>
#include <string>

namespace core {

// A text conversion or settings-file failure, with the system's own reason.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file could not be written: what() is its path and the system's
// reason ("/opt/lir2orbit/config.ini: Permission denied").
class SettingsWriteError : public TextError {
public:
    using TextError::TextError;
};

// The settings file is something that cannot be read as one (a directory, a
// FIFO, a device): what() is its path and what it is instead.
class SettingsReadError : public TextError {
public:
    using TextError::TextError;
};

}  // namespace core
