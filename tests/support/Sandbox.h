#pragma once
// A private HOME for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DOCUMENTS_DIR and TMPDIR
// point into a fresh folder that is removed afterwards, and VORENTA_DEFAULT_MODEL_HOST at a
// folder that does not exist. Restores the previous environment.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vorenta::test {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }
    std::filesystem::path documents() const { return root_ / "home" / "Documents"; }
    std::filesystem::path config() const { return root_ / "home" / ".config"; }
    std::filesystem::path data() const { return root_ / "home" / ".local" / "share"; }

private:
    void setEnv(const char* name, const std::filesystem::path& value);
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Sets an environment variable for a scope (unsets it when `value` is empty) and restores what
// it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The repository's root folder.
std::filesystem::path sourceDir();

// Writes a small text file, creating folders.
void writeText(const std::filesystem::path& p, const std::string& text);
std::string readText(const std::filesystem::path& p);

}  // namespace vorenta::test
