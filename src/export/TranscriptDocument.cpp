/*
 * Saves and loads the native transcript document, a JSON file tagged with a format name and a
 * version. Writing builds the text by hand, so key order, indentation and number forms are fixed.
 * Every string is checked as UTF-8, non-finite numbers become tagged strings that round-trip, and
 * embeddings are stored as base64 of little-endian floats. Reading parses with nlohmann::json,
 * checks each member's type and throws TranscriptDocumentError: -2 for malformed content, -3 for a
 * newer version, -1 and -4 for file read and write failures, -5 for bad UTF-8. Loading then
 * resolves relative stored paths against the document's folder.
 */
#include "export/TranscriptDocument.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "export/JSONText.h"
#include "platform/AtomicFile.h"

namespace vorenta {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Parsing rejects any document whose "format" member differs from this.
constexpr const char* kFormatName = "vorenta-transcript";

// ---- writing ---------------------------------------------------------------------------------

// Refuses text that a JSON reader would reject, so a written document always reads back.
void requireUTF8(std::string_view s, const char* what) {
    // For "é" as bytes C3 A9: C3 & E0 is C0, so n = 1 and cp = 0x03, then cp becomes (0x03 << 6) |
    // 0x29 = 0xE9. That is at least kMin[1] = 0x80, so the sequence is accepted.
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        const unsigned c = p[i];
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            // Stray continuation bytes and lead bytes from F8 up match no pattern, and n = 99
            // marks them invalid.
            n = 99;
        }
        bool ok = n <= 3;
        for (size_t k = 1; ok && k <= n; ++k) {
            // A sequence cut off by the end of the string also fails here, because i + k must stay
            // inside s.
            if (i + k >= s.size() || (p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok)
            throw TranscriptDocumentError(-5, std::string("文字起こしを保存できません: ") + what +
                                                  " に UTF-8 として正しくない文字が含まれています");
        // Skips the lead byte and its n continuation bytes.
        i += n + 1;
    }
}

// Every string goes through the UTF-8 check before it is written, and what, for example
// "segments[3]", names the field in the error.
void appendString(std::string& out, std::string_view s, const char* what) {
    requireUTF8(s, what);
    out += '"';
    appendEscapedJSON(out, s);
    out += '"';
}

template <class Float, class Bits>
void appendExactNumber(std::string& out, Float v) {
    // The shortest text that reads back to the same double. Widening a float is exact, so reading
    // narrows it back to the very same float.
    if (std::isfinite(v)) {
        appendShortestDouble(out, static_cast<double>(v));
    } else if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
        // NaN keeps its sign and payload: the bit pattern in hexadecimal.
        const auto bits = std::bit_cast<Bits>(v);
        char buf[32];
        // Zero-padded to two hex digits per byte: 16 for a double, 8 for a float. readExactNumber
        // requires exactly that length.
        std::snprintf(buf, sizeof buf, "\"NaN:0x%0*llx\"", static_cast<int>(sizeof(Bits) * 2),
                      static_cast<unsigned long long>(bits));
        out += buf;
    }
}
void appendDouble(std::string& out, double v) {
    appendExactNumber<double, uint64_t>(out, v);
}
void appendFloat(std::string& out, float v) {
    appendExactNumber<float, uint32_t>(out, v);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Embeddings are long float arrays that nobody reads by eye: base64 of the little-endian
// IEEE-754 bytes is exact (NaN payloads included), compact and fast to write and read.
void appendEmbedding(std::string& out, const std::vector<float>& e) {
    // The floats' little-endian IEEE-754 bytes.
    thread_local std::vector<unsigned char> bytes;
    // The buffer is kept per thread and reused, so writing many segments does not allocate again
    // for each one.
    bytes.resize(e.size() * 4);
    // On little-endian hosts the floats' memory already has the wanted byte order and is copied as
    // is. Otherwise each float's bits are stored lowest byte first.
    if constexpr (std::endian::native == std::endian::little) {
        if (!e.empty()) std::memcpy(bytes.data(), e.data(), bytes.size());
    } else {
        for (size_t i = 0; i < e.size(); ++i) {
            const uint32_t b = std::bit_cast<uint32_t>(e[i]);
            for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<unsigned char>(b >> (8 * k));
        }
    }
    const size_t n = bytes.size();
    const size_t at = out.size();
    // Two quotes plus four characters for every started group of 3 bytes. Two floats are 8 bytes,
    // giving (8 + 2) / 3 * 4 = 12 characters, so 14 in all.
    out.resize(at + 2 + (n + 2) / 3 * 4);
    char* o = out.data() + at;
    *o++ = '"';
    const unsigned char* p = bytes.data();
    size_t k = 0;
    // Each full 3-byte group becomes four 6-bit indices, highest bits first.
    for (; k + 3 <= n; k += 3) {
        const uint32_t v = (uint32_t(p[k]) << 16) | (uint32_t(p[k + 1]) << 8) | p[k + 2];
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = kBase64[(v >> 6) & 63];
        o[3] = kBase64[v & 63];
        o += 4;
    }
    // Two leftover bytes give three characters and one '='. One leftover byte gives two characters
    // and "==".
    if (k < n) {
        const uint32_t v = (uint32_t(p[k]) << 16) | (k + 1 < n ? uint32_t(p[k + 1]) << 8 : 0);
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = k + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    *o = '"';
}

// An upper bound of a row's text, so the document is built in one allocation.
size_t estimatedSize(const SpeakerSegment& s) {
    // About 5.3 base64 characters per float, so 6 per float stays above it. Text is doubled to
    // leave room for escapes.
    size_t n = 640 + s.id.size() + s.speakerID.size() + s.speakerDisplayName.size() +
               2 * (s.text.size() + s.rawText.size()) + s.embedding.size() * 6;
    for (const auto& w : s.wordTimings) n += 96 + 2 * w.text.size();
    return n;
}

void appendKey(std::string& out, const char* key, const char* indent) {
    out += indent;
    out += '"';
    out += key;
    out += "\": ";
}

void appendSegment(std::string& out, const SpeakerSegment& s, size_t index) {
    const std::string where = "segments[" + std::to_string(index) + "]";
    // The key order is fixed so the same document always gives the same bytes. readSegment looks
    // members up by name, not position.
    out += "    {\n";
    const char* in = "      ";
    appendKey(out, "id", in);
    appendString(out, s.id, where.c_str());
    out += ",\n";
    appendKey(out, "speakerID", in);
    appendString(out, s.speakerID, where.c_str());
    out += ",\n";
    appendKey(out, "speakerDisplayName", in);
    appendString(out, s.speakerDisplayName, where.c_str());
    out += ",\n";
    appendKey(out, "detectLanguage", in);
    appendString(out, s.detectLanguage, where.c_str());
    out += ",\n";
    appendKey(out, "startTime", in);
    appendDouble(out, s.startTime);
    out += ",\n";
    appendKey(out, "endTime", in);
    appendDouble(out, s.endTime);
    out += ",\n";
    appendKey(out, "text", in);
    appendString(out, s.text, where.c_str());
    out += ",\n";
    appendKey(out, "rawText", in);
    appendString(out, s.rawText, where.c_str());
    out += ",\n";
    appendKey(out, "embedding", in);
    appendEmbedding(out, s.embedding);
    out += ",\n";
    appendKey(out, "confidence", in);
    appendFloat(out, s.confidence);
    out += ",\n";
    appendKey(out, "split", in);
    out += s.split ? "true" : "false";
    out += ",\n";
    appendKey(out, "isSpeakerManuallyEdited", in);
    out += s.isSpeakerManuallyEdited ? "true" : "false";
    out += ",\n";
    appendKey(out, "wordTimings", in);
    if (s.wordTimings.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (size_t w = 0; w < s.wordTimings.size(); ++w) {
            const auto& t = s.wordTimings[w];
            out += "        {\"text\": ";
            appendString(out, t.text, where.c_str());
            out += ", \"start\": ";
            appendDouble(out, t.start);
            out += ", \"end\": ";
            appendDouble(out, t.end);
            // Each word timing sits on one line, and only the last has no trailing comma.
            out += w + 1 < s.wordTimings.size() ? "},\n" : "}\n";
        }
        out += "      ]";
    }
    out += "\n    }";
}

// ---- reading ---------------------------------------------------------------------------------

[[noreturn]] void malformed(const std::string& detail) {
    // Code -2 covers every structural problem; detail carries the member path that the caller
    // built.
    throw TranscriptDocumentError(-2,
                                  "保存された文字起こしの形式が正しくありません（" + detail + "）");
}

// A missing key throws for every member read through here. The reference returned points into obj.
const json& member(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) malformed(where + " に \"" + key + "\" がありません");
    return *it;
}

std::string readString(const json& obj, const char* key, const std::string& where) {
    const json& v = member(obj, key, where);
    if (!v.is_string()) malformed(where + "." + key + " が文字列ではありません");
    return v.get<std::string>();
}

bool readBool(const json& obj, const char* key, const std::string& where) {
    const json& v = member(obj, key, where);
    if (!v.is_boolean()) malformed(where + "." + key + " が真偽値ではありません");
    return v.get<bool>();
}

template <class Float, class Bits>
Float readExactNumber(const json& v, const std::string& what) {
    // Any JSON number is read as a double and then, for float members, narrowed.
    if (v.is_number()) return static_cast<Float>(v.get<double>());
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "Infinity") return std::numeric_limits<Float>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<Float>::infinity();
        // Accepted only as "NaN:0x" followed by exactly 16 hex digits for a double or 8 for a
        // float.
        if (s.rfind("NaN:0x", 0) == 0 && s.size() == 6 + sizeof(Bits) * 2) {
            char* end = nullptr;
            const unsigned long long bits = std::strtoull(s.c_str() + 6, &end, 16);
            const Float f = std::bit_cast<Float>(static_cast<Bits>(bits));
            // The whole hex text must be consumed and the bits must be a NaN, so the bits of an
            // ordinary number are rejected.
            if (*end == '\0' && std::isnan(f)) return f;
        }
    }
    malformed(what + " が数値ではありません");
}

double readDouble(const json& obj, const char* key, const std::string& where) {
    return readExactNumber<double, uint64_t>(member(obj, key, where), where + "." + key);
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::vector<float> readEmbedding(const json& obj, const std::string& where) {
    const std::string s = readString(obj, "embedding", where);
    const std::string what = where + ".embedding";
    // Padded base64 always has a length divisible by 4; an empty string passes and gives an empty
    // embedding.
    if (s.size() % 4 != 0) malformed(what + " の長さが正しくありません");
    std::string bytes;
    bytes.reserve(s.size() / 4 * 3);
    for (size_t i = 0; i < s.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            // '=' counts as padding only in the third or fourth position of the last group.
            // Anywhere else it reaches base64Value, which returns -1.
            if (s[i + k] == '=' && i + 4 == s.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                v[k] = base64Value(s[i + k]);
                // A real character after padding is rejected, so "AB=C" fails while "AB==" is
                // accepted.
                if (v[k] < 0 || pad > 0) malformed(what + " が base64 ではありません");
            }
        }
        const uint32_t x = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        bytes += static_cast<char>(x >> 16);
        // One '=' drops the group's last byte, two drop the last two.
        if (pad < 2) bytes += static_cast<char>((x >> 8) & 0xFF);
        if (pad < 1) bytes += static_cast<char>(x & 0xFF);
    }
    // The decoded bytes must form whole 4-byte floats.
    if (bytes.size() % 4 != 0) malformed(what + " の長さが正しくありません");
    std::vector<float> e(bytes.size() / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < e.size(); ++i) {
        // The bytes are put together little-endian whatever the host order, matching
        // appendEmbedding.
        const uint32_t b = p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) |
                           (static_cast<uint32_t>(p[4 * i + 3]) << 24);
        e[i] = std::bit_cast<float>(b);
    }
    return e;
}

// Every member is required. The first one missing or of the wrong type throws with its path, for
// example "segments[2].wordTimings[0]".
SpeakerSegment readSegment(const json& j, size_t index) {
    const std::string where = "segments[" + std::to_string(index) + "]";
    if (!j.is_object()) malformed(where + " がオブジェクトではありません");
    SpeakerSegment s;
    s.id = readString(j, "id", where);
    s.speakerID = readString(j, "speakerID", where);
    s.speakerDisplayName = readString(j, "speakerDisplayName", where);
    s.detectLanguage = readString(j, "detectLanguage", where);
    s.startTime = readDouble(j, "startTime", where);
    s.endTime = readDouble(j, "endTime", where);
    s.text = readString(j, "text", where);
    s.rawText = readString(j, "rawText", where);
    s.embedding = readEmbedding(j, where);
    s.confidence =
        readExactNumber<float, uint32_t>(member(j, "confidence", where), where + ".confidence");
    s.split = readBool(j, "split", where);
    s.isSpeakerManuallyEdited = readBool(j, "isSpeakerManuallyEdited", where);
    const json& words = member(j, "wordTimings", where);
    if (!words.is_array()) malformed(where + ".wordTimings が配列ではありません");
    s.wordTimings.reserve(words.size());
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string ww = where + ".wordTimings[" + std::to_string(w) + "]";
        if (!words[w].is_object()) malformed(ww + " がオブジェクトではありません");
        s.wordTimings.push_back({readString(words[w], "text", ww),
                                 readDouble(words[w], "start", ww),
                                 readDouble(words[w], "end", ww)});
    }
    return s;
}

// The key must be present. JSON null gives an empty path, which render writes back as null.
fs::path readOptionalPath(const json& doc, const char* key) {
    const json& v = member(doc, key, "文書");
    if (v.is_null()) return {};
    if (!v.is_string()) malformed(std::string(key) + " が文字列ではありません");
    return fs::path(v.get<std::string>());
}

}  // namespace

namespace {

std::string render(const TranscriptDocument& doc, bool withPreparedAudio) {
    std::string out;
    // A capacity estimate only: fixed header room, the two paths and each segment's upper bound.
    size_t capacity = 1024 + doc.sourcePath.native().size() + doc.preparedAudioPath.native().size();
    for (const auto& seg : doc.segments) capacity += estimatedSize(seg);
    out.reserve(capacity);
    out += "{\n  \"format\": \"";
    out += kFormatName;
    out += "\",\n  \"version\": " + std::to_string(kTranscriptDocumentVersion) + ",\n";
    appendKey(out, "source", "  ");
    if (doc.sourcePath.empty())
        out += "null";
    else
        appendString(out, doc.sourcePath.string(), "source");
    out += ",\n";
    appendKey(out, "preparedAudio", "  ");
    // null when the caller leaves the prepared audio out or no path is set.
    // writeTranscriptDocument leaves it out when the file is not found.
    if (!withPreparedAudio || doc.preparedAudioPath.empty())
        out += "null";
    else
        appendString(out, doc.preparedAudioPath.string(), "preparedAudio");
    out += ",\n";
    appendKey(out, "totalAudioDuration", "  ");
    appendDouble(out, doc.totalAudioDuration);
    out += ",\n";
    appendKey(out, "audioFormat", "  ");
    if (!doc.audioFormat) {
        out += "null";
    } else {
        out += "{\"sampleRate\": ";
        appendDouble(out, doc.audioFormat->sampleRate);
        out += ", \"channels\": " + std::to_string(doc.audioFormat->channels) + "}";
    }
    out += ",\n";
    // Settings are kept in their stored forms, the same ones the user-defaults file holds.
    json settings = json::object();
    // View-owned settings are not written. Every other descriptor writes its stored form under its
    // name.
    for (const auto& d : settingDescriptors())
        if (!d.viewOwned) settings[d.name] = d.get(doc.settings);
    appendKey(out, "settings", "  ");
    out += settings.dump();  // validated choices and numbers only: always ASCII
    out += ",\n";
    appendKey(out, "segments", "  ");
    if (doc.segments.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (size_t i = 0; i < doc.segments.size(); ++i) {
            appendSegment(out, doc.segments[i], i);
            out += i + 1 < doc.segments.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    // The document always ends with a line feed.
    out += "\n}\n";
    return out;
}

}  // namespace

std::string renderTranscriptDocument(const TranscriptDocument& doc) {
    return render(doc, true);
}

TranscriptDocument parseTranscriptDocument(std::string_view text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // The message gives the byte offset where parsing stopped.
        malformed("JSON として読めません: バイト " + std::to_string(e.byte));
    }
    if (!root.is_object()) malformed("先頭がオブジェクトではありません");
    auto format = root.find("format");
    // The format is checked before the version, so other JSON files fail with the format message.
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormatName)
        malformed("Vorenta の文字起こしファイルではありません");
    const json& version = member(root, "version", "文書");
    if (!version.is_number_integer() || version.get<long long>() < 1)
        malformed("version が正しくありません");
    // A version above what this reader knows gets its own code, -3, rather than the malformed
    // error.
    if (version.get<long long>() > kTranscriptDocumentVersion)
        throw TranscriptDocumentError(
            -3, "この文字起こしファイルは新しい形式（バージョン " +
                    std::to_string(version.get<long long>()) +
                    "）で保存されているため読み込めません。Vorenta を更新してください");

    TranscriptDocument doc;
    doc.sourcePath = readOptionalPath(root, "source");
    doc.preparedAudioPath = readOptionalPath(root, "preparedAudio");
    doc.totalAudioDuration = readDouble(root, "totalAudioDuration", "文書");
    // audioFormat is optional: missing or null leaves doc.audioFormat empty. Otherwise the sample
    // rate must be above 0, which NaN fails since !(NaN > 0) holds, and channels must be an
    // integer from 1 to 64.
    if (auto f = root.find("audioFormat"); f != root.end() && !f->is_null()) {
        if (!f->is_object()) malformed("audioFormat がオブジェクトではありません");
        AudioFormatInfo info;
        info.sampleRate = readDouble(*f, "sampleRate", "audioFormat");
        const json& channels = member(*f, "channels", "audioFormat");
        if (!channels.is_number_integer() || channels.get<long long>() < 1 ||
            channels.get<long long>() > 64 || !(info.sampleRate > 0))
            malformed("audioFormat が正しくありません");
        info.channels = static_cast<int>(channels.get<long long>());
        doc.audioFormat = info;
    }
    const json& settings = member(root, "settings", "文書");
    if (!settings.is_object()) malformed("settings がオブジェクトではありません");
    // Only settings present in the file are applied through each descriptor's set; absent ones
    // keep the value doc.settings starts with.
    for (const auto& d : settingDescriptors()) {
        auto it = settings.find(d.name);
        if (it != settings.end()) d.set(doc.settings, *it);
    }
    const json& segments = member(root, "segments", "文書");
    if (!segments.is_array()) malformed("segments が配列ではありません");
    doc.segments.reserve(segments.size());
    // Segments are read in order, and the first malformed one throws.
    for (size_t i = 0; i < segments.size(); ++i)
        doc.segments.push_back(readSegment(segments[i], i));
    return doc;
}

void writeTranscriptDocument(const fs::path& path, const TranscriptDocument& doc) {
    std::error_code ec;
    // This fs::exists overload reports errors through ec instead of throwing, and returns false
    // then, so an unreadable location counts as missing.
    const bool preparedExists =
        !doc.preparedAudioPath.empty() && fs::exists(doc.preparedAudioPath, ec);
    const std::string text = render(doc, preparedExists);
    try {
        writeFileAtomically(path, text);
    } catch (const FileWriteError& e) {
        // Write failures become code -4 with the target path and the writer's reason.
        throw TranscriptDocumentError(
            -4, "文字起こしを保存できません: " + path.string() + "（" + e.reason() + "）");
    }
}

TranscriptDocument readTranscriptDocument(const fs::path& path) {
    std::string text;
    if (!readWholeFile(path, text))
        throw TranscriptDocumentError(-1, "文字起こしファイルを読み込めません: " + path.string());
    try {
        TranscriptDocument doc = parseTranscriptDocument(text);
        // Relative stored paths are resolved against the document's own folder.
        doc.sourcePath = resolveDocumentPath(path, doc.sourcePath);
        doc.preparedAudioPath = resolveDocumentPath(path, doc.preparedAudioPath);
        return doc;
    } catch (const TranscriptDocumentError& e) {
        // Keeps the parse error's code and appends the file path to its description.
        throw TranscriptDocumentError(e.code(), e.description() + ": " + path.string());
    }
}

fs::path resolveDocumentPath(const fs::path& documentFile, const fs::path& stored) {
    // Empty and absolute paths are returned unchanged. A document /a/b/f with stored "../x.wav"
    // gives /a/b/../x.wav, normalized to /a/x.wav.
    if (stored.empty() || stored.is_absolute()) return stored;
    return (fs::absolute(documentFile).parent_path() / stored).lexically_normal();
}

fs::path transcriptDocumentPathFor(const fs::path& base) {
    // Keeps the folder and the name without extension and appends kTranscriptDocumentExtension, so
    // /a/rec.m4a becomes /a/rec followed by that extension.
    return base.parent_path() / (base.stem().string() + std::string(kTranscriptDocumentExtension));
}

}  // namespace vorenta
