/*
 * Keeps the settings in values_, an in-memory JSON object, and keeps in pending_ the changes not
 * yet on disk. A write records its change in pending_, then takes the file lock, re-reads the
 * file, applies every pending change and writes the result atomically. pending_ is cleared only
 * when that write succeeds. Getters read values_ under mutex_, and reload() lays pending_ over a
 * fresh read, so unsaved changes stay visible until a later write stores them.
 */
#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"

namespace vorenta {

namespace fs = std::filesystem;

UserDefaults::UserDefaults() : UserDefaults(paths::config() / "defaults.json") {}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
    reload();
}

// A function-local static, initialised once even under concurrent first calls, so paths::config()
// is read only at that first call.
UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    return defaults;
}

std::optional<nlohmann::json> UserDefaults::readFile() const {
    std::error_code ec;
    // A missing file is an empty store, not a failure.
    if (!fs::exists(file_, ec)) return nlohmann::json::object();
    std::string text;
    if (!readWholeFile(file_, text)) return std::nullopt;
    // Parsing with exceptions off yields a discarded value for bad JSON, which the object check
    // rejects along with valid non-objects such as "[1,2]".
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

void UserDefaults::applyPending(nlohmann::json& values) const {
    // Example: pending {"a": 1, "b": nothing} sets "a" to 1 and erases "b".
    for (const auto& [key, change] : pending_) {
        if (change)
            values[key] = *change;
        else
            values.erase(key);
    }
}

void UserDefaults::reload() {
    // The file is read before the mutex is taken, so readers are not blocked by the disk access.
    nlohmann::json values = readFile().value_or(nlohmann::json::object());
    std::lock_guard<std::mutex> lock(mutex_);
    applyPending(values);
    values_ = std::move(values);
}

bool UserDefaults::hasObject(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.contains(key);
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<long long> UserDefaults::integerValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    // An integer check, so 1.5 is refused here, while doubleValue() accepts 3 and returns 3.0.
    if (it == values_.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

fs::path UserDefaults::keptAsidePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptAside_;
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
    return write(key, std::nullopt);
}

bool UserDefaults::set(const std::string& key, nlohmann::json value) {
    return write(key, std::move(value));
}

bool UserDefaults::write(const std::string& key, Change change) {
    // The object's mutex first, then the file lock: threads of this process queue here, and
    // other processes wait on the file lock.
    std::lock_guard<std::mutex> lock(mutex_);
    // A second change to the same key replaces an earlier unsaved one.
    pending_[key] = std::move(change);
    FileLock fileLock(file_);
    // Re-reading under the file lock picks up keys that other objects or processes wrote since
    // this one last read.
    std::optional<nlohmann::json> onDisk = readFile();
    if (!onDisk) {
        // Only replace what could not be read once it is safely out of the way.
        const fs::path aside = keepAside(file_);
        std::error_code ec;
        // If the unreadable file could not be moved and still exists, it is left untouched. Memory
        // gets the change and pending_ keeps it for the next write.
        if (aside.empty() && fs::exists(file_, ec)) {
            applyPending(values_);
            return false;
        }
        if (!aside.empty()) keptAside_ = aside;
        onDisk = nlohmann::json::object();
    }
    // values_ takes the merged result even if the write below fails, so getters already see the
    // change.
    applyPending(*onDisk);
    values_ = *onDisk;
    try {
        writeFileAtomically(
            file_, onDisk->dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    } catch (const VorentaError&) {
        // pending_ is left as it is, so the next write tries these changes again.
        return false;
    }
    pending_.clear();
    return true;
}

}  // namespace vorenta
