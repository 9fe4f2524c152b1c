#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace vorenta {

namespace fs = std::filesystem;

UserDefaults::UserDefaults() : UserDefaults(paths::config() / "defaults.json") {}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::string text;
    if (!readWholeFile(file_, text)) {
        unreadable_ = true;
        return;
    }
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
    } else {
        unreadable_ = true;
    }
}

bool UserDefaults::hasObject(const std::string& key) const {
    return values_.contains(key);
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<long long> UserDefaults::integerValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool UserDefaults::setBool(const std::string& key, bool value) {
    return set(key, value);
}
bool UserDefaults::setInteger(const std::string& key, long long value) {
    return set(key, value);
}
bool UserDefaults::setDouble(const std::string& key, double value) {
    return set(key, value);
}
bool UserDefaults::setString(const std::string& key, const std::string& value) {
    return set(key, value);
}

bool UserDefaults::remove(const std::string& key) {
    values_.erase(key);
    return save();
}

bool UserDefaults::set(const std::string& key, nlohmann::json value) {
    values_[key] = std::move(value);
    return save();
}

bool UserDefaults::save() {
    if (unreadable_) {
        keptAside_ = keepAside(file_);
        // Only overwrite once the old file is safely out of the way.
        std::error_code ec;
        if (keptAside_.empty() && fs::exists(file_, ec)) return false;
        unreadable_ = false;
    }
    try {
        writeFileAtomically(
            file_, values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return true;
    } catch (const VorentaError&) {
        return false;
    }
}

}  // namespace vorenta
