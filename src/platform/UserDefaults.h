#pragma once
// The user-defaults store: one JSON object in $XDG_CONFIG_HOME/vorenta/defaults.json.
//
// Reading never fails: a missing file is an empty store; a file that cannot be read or is not a
// JSON object reads as empty too, and before a write replaces it, it is kept aside (renamed with
// a timestamp) so nothing the user had is lost. Typed getters return nothing when the key is
// missing or holds another type.
//
// Writers never lose each other's changes: every set or remove takes the store's file lock
// (FileLock), re-reads the file, applies its one change to what the file holds and writes the
// result atomically — another object or another process that set other keys in the meantime
// keeps them. The values in memory are refreshed from the file by each write and by reload().
// A failed write keeps the change in memory, reports false, and is retried with the next write.
//
// Thread: every member may be called from any thread; one object (standard()) serves the whole
// process.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorenta {

class UserDefaults {
public:
    // The standard store of the user (paths::config() / "defaults.json").
    UserDefaults();
    explicit UserDefaults(std::filesystem::path file);

    // The process's one standard store, created on first use with the configuration folder of
    // that moment.
    static UserDefaults& standard();

    const std::filesystem::path& file() const { return file_; }

    bool hasObject(const std::string& key) const;
    // The stored JSON value of `key`, whatever its type.
    std::optional<nlohmann::json> object(const std::string& key) const;
    bool setObject(const std::string& key, const nlohmann::json& value) { return set(key, value); }
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<long long> integerValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    bool setBool(const std::string& key, bool value);
    bool setInteger(const std::string& key, long long value);
    bool setDouble(const std::string& key, double value);
    bool setString(const std::string& key, const std::string& value);
    bool remove(const std::string& key);

    // Reads the file again; changes not yet written stay on top of what it holds.
    void reload();

    // Where an unreadable file was moved by the last write, empty when none was.
    std::filesystem::path keptAsidePath() const;

private:
    // A change not yet on disk: the value to set, or nothing to remove the key.
    using Change = std::optional<nlohmann::json>;

    bool set(const std::string& key, nlohmann::json value);
    bool write(const std::string& key, Change change);
    // The file's object, or nothing when the file exists but does not read as one.
    std::optional<nlohmann::json> readFile() const;
    void applyPending(nlohmann::json& values) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;  // guards everything below
    nlohmann::json values_ = nlohmann::json::object();
    std::map<std::string, Change> pending_;
    std::filesystem::path keptAside_;
};

}  // namespace vorenta
