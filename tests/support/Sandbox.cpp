/*
 * Sandbox gives each test a private temporary root and points HOME, the XDG folders, TMPDIR and
 * the default model host into it. On destruction it restores each variable's earlier value, or
 * unsets it, and deletes the tree. ScopedEnv does the same for a single variable over a scope, and
 * writeText/readText move whole files as raw bytes.
 */
#include "Sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorenta::test {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    // An empty value unsets the variable rather than setting it to an empty string.
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        setenv(name_, saved_->c_str(), 1);
    else
        unsetenv(name_);
}

Sandbox::Sandbox() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is read before this constructor redirects it, so the root goes under the caller's
    // temporary folder, or /tmp when TMPDIR is unset or empty.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vorenta-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    fs::create_directories(home());
    fs::create_directories(tmp());
    fs::create_directories(documents());
    setEnv("HOME", home());
    setEnv("XDG_CONFIG_HOME", config());
    setEnv("XDG_DATA_HOME", data());
    setEnv("XDG_DOCUMENTS_DIR", documents());
    setEnv("TMPDIR", tmp());
    // The built-in model source points at a folder that does not exist: no test reaches the
    // internet for a model, whatever it runs.
    setEnv("VORENTA_DEFAULT_MODEL_HOST", "file://" + (root_ / "no-model-host").string());
}

Sandbox::~Sandbox() {
    // Each variable goes back to the value recorded before its first change, or is unset if it had
    // none.
    for (auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

void Sandbox::setEnv(const char* name, const fs::path& value) {
    // Only the first change records the old value, so setting a variable twice still restores the
    // value it had before the sandbox.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

fs::path sourceDir() {
    // VORENTA_SOURCE_DIR is a compile-time definition.
    return VORENTA_SOURCE_DIR;
}

void writeText(const fs::path& p, const std::string& text) {
    // Missing parent folders are created first. A failed open writes nothing and reports no error.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string readText(const fs::path& p) {
    // A missing or unreadable file yields an empty string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vorenta::test
