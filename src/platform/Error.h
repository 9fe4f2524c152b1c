#pragma once
// The one error type of the product. Every failure that crosses a layer is a VorentaError (or a
// subclass) carrying a string domain, an integer code and the Japanese description shown to the
// user. Third-party failures are turned into these at the boundary.
#include <stdexcept>
#include <string>

namespace vorenta {

class VorentaError : public std::runtime_error {
public:
    VorentaError(std::string domain, int code, std::string description)
        : std::runtime_error(description),
          domain_(std::move(domain)),
          code_(code),
          description_(std::move(description)) {}

    const std::string& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }
    // The text shown to the user (Japanese where the system speaks to the user).
    const std::string& description() const noexcept { return description_; }

private:
    std::string domain_;
    int code_;
    std::string description_;
};

// A long operation stopped because the user asked it to. Callers report "中止", not an error.
class OperationCancelled : public VorentaError {
public:
    OperationCancelled() : VorentaError("Cancelled", -128, "中止") {}
};

// Describes any exception the way the system reports it: a VorentaError by its description,
// anything else by what().
inline std::string describeError(const std::exception& e) {
    if (auto* v = dynamic_cast<const VorentaError*>(&e)) return v->description();
    return e.what();
}

}  // namespace vorenta
