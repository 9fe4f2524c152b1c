#pragma once
// The user-defaults store: one JSON object in $XDG_CONFIG_HOME/vorenta/defaults.json.
//
// Reading never fails: a missing file is an empty store; a file that cannot be read or is not a
// JSON object reads as empty too, and before the first write replaces it, it is kept aside
// (renamed with a timestamp) so nothing the user had is lost. Typed getters return nothing when
// the key is missing or holds another type. Every set writes the whole file atomically at once.
// A failed write keeps the change in memory and reports false.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorenta {

class UserDefaults {
public:
    // The standard store of the user (paths::config() / "defaults.json").
    UserDefaults();
    explicit UserDefaults(std::filesystem::path file);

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

    // Where an unreadable file was moved by the last write, empty when none was.
    const std::filesystem::path& keptAsidePath() const { return keptAside_; }

private:
    bool set(const std::string& key, nlohmann::json value);
    bool save();

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    bool unreadable_ = false;
    std::filesystem::path keptAside_;
};

}  // namespace vorenta
