/*
 * Loads and saves the engine parameters as up to three JSON files, whose names and order come from
 * diarizationModelFileNames. loadEngineParameters starts from the defaults and overlays each file
 * that exists: first the speech-activity keys, then the embedding mean and projection rows, then
 * the clustering values followed by a range check. A file that is present but bad throws a
 * VorentaError: code -1 when it cannot be opened, -2 when it is malformed. writeEngineParameters
 * writes all three files with the same keys the loader reads, each through writeFileAtomically.
 */
#include "engines/diarization/EngineParameters.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Error.h"

namespace vorenta::diarization {

namespace {

using nlohmann::json;

// The message carries only the file name, not its folder, plus the failing key or a short reason.
[[noreturn]] void malformed(const std::filesystem::path& file, const std::string& what) {
    throw VorentaError(
        "Diarization", -2,
        "話者分離モデルのファイルが不正です: " + file.filename().string() + "（" + what + "）");
}

json readJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that exists but cannot be opened gets code -1, distinct from the -2 used for bad
    // content.
    if (!in)
        throw VorentaError("Diarization", -1, "話者分離モデルを読み込めません: " + file.string());
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing with exceptions disabled yields a discarded value on a syntax error. Both bad syntax
    // and a non-object top level therefore end in malformed() rather than a library exception.
    json j = json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) malformed(file, "JSON オブジェクトではありません");
    return j;
}

// An absent key leaves the field at its default. Bool fields need a JSON boolean, all others a
// number. For unsigned fields such as maxAgglomerative (size_t), a negative number like -1 is
// refused before get<T> could convert it.
template <class T>
void read(const json& j, const char* key, T& field, const std::filesystem::path& file) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) malformed(file, key);
    } else {
        if (!it->is_number()) malformed(file, key);
        if constexpr (std::is_unsigned_v<T>)
            if (it->get<double>() < 0) malformed(file, key);
    }
    field = it->get<T>();
}

// An empty array gives an empty vector. Whether its length fits is left to the caller's checks.
std::vector<float> floats(const json& j, const std::filesystem::path& file, const char* key) {
    if (!j.is_array()) malformed(file, key);
    std::vector<float> v;
    for (const auto& x : j) {
        if (!x.is_number()) malformed(file, key);
        v.push_back(x.get<float>());
    }
    return v;
}

void writeJson(const std::filesystem::path& file, const json& j) {
    // Indented by one space per level, with a trailing newline.
    const std::string text = j.dump(1) + "\n";
    writeFileAtomically(file, text);
}

}  // namespace

const std::vector<std::string>& diarizationModelFileNames() {
    // Built once on first use. Callers index it as [0], [1], [2], so the order of the names fixes
    // which file holds what.
    static const std::vector<std::string> names{"segmentation.json", "embedding.json",
                                                "clustering.json"};
    return names;
}

EngineParameters loadEngineParameters(const std::filesystem::path& folder) {
    EngineParameters p;
    const auto& names = diarizationModelFileNames();
    // The error_code form of exists() returns false instead of throwing, so a path that cannot be
    // inspected is treated as absent and the defaults stay.
    std::error_code ec;
    if (auto f = folder / names[0]; std::filesystem::exists(f, ec)) {
        const json j = readJson(f);
        auto& s = p.speech;
        read(j, "floorPercentile", s.floorPercentile, f);
        read(j, "peakPercentile", s.peakPercentile, f);
        read(j, "minMarginDb", s.minMarginDb, f);
        read(j, "marginFraction", s.marginFraction, f);
        read(j, "slopeDb", s.slopeDb, f);
        read(j, "absoluteFloorDb", s.absoluteFloorDb, f);
        read(j, "flatnessThreshold", s.flatnessThreshold, f);
        read(j, "flatnessSlope", s.flatnessSlope, f);
        read(j, "smoothingFrames", s.smoothingFrames, f);
        read(j, "minRegion", s.minRegion, f);
    }
    if (auto f = folder / names[1]; std::filesystem::exists(f, ec)) {
        const json j = readJson(f);
        // Unlike the other two files, this one has required keys. The model is replaced as a
        // whole, never mixed with default parts.
        if (!j.contains("mean") || !j.contains("projection")) malformed(f, "mean / projection");
        EmbeddingModel m;
        m.mean = floats(j["mean"], f, "mean");
        if (!j["projection"].is_array()) malformed(f, "projection");
        // Each row is appended flat (row-major) and outputDim counts the rows. The dimension check
        // is left to isValid.
        for (const auto& row : j["projection"]) {
            auto r = floats(row, f, "projection");
            m.projection.insert(m.projection.end(), r.begin(), r.end());
            ++m.outputDim;
        }
        if (!m.isValid()) malformed(f, "次元が合いません");
        // The default model is replaced only after the loaded one passes isValid.
        p.embedding = std::move(m);
    }
    if (auto f = folder / names[2]; std::filesystem::exists(f, ec)) {
        const json j = readJson(f);
        auto& c = p.clustering;
        read(j, "windowSeconds", c.windowSeconds, f);
        read(j, "stepSeconds", c.stepSeconds, f);
        read(j, "maxAgglomerative", c.maxAgglomerative, f);
        read(j, "minWindowSpeech", c.minWindowSpeech, f);
        read(j, "initialSplit", c.initialSplit, f);
        read(j, "mergeCosine", c.mergeCosine, f);
        read(j, "minSpeakerSeconds", c.minSpeakerSeconds, f);
        read(j, "turnPauseSeconds", c.turnPauseSeconds, f);
        read(j, "overlapSeconds", c.overlapSeconds, f);
        read(j, "overlapPauseSeconds", c.overlapPauseSeconds, f);
        read(j, "onlineFrameSeconds", c.onlineFrameSeconds, f);
        read(j, "newSpeakerThreshold", c.newSpeakerThreshold, f);
        read(j, "newSpeakerConfirmSeconds", c.newSpeakerConfirmSeconds, f);
        read(j, "minOnlineSpeech", c.minOnlineSpeech, f);
        // Runs after all keys are read, so defaults for missing keys are checked too. The bounds
        // are strict: windowSeconds of exactly 0.1 fails, initialSplit must lie in (0, 1], and
        // maxAgglomerative must be at least 2.
        if (!(c.windowSeconds > 0.1 && c.stepSeconds > 0.005 && c.onlineFrameSeconds > 0.005 &&
              c.maxAgglomerative >= 2 && c.initialSplit > 0 && c.initialSplit <= 1))
            malformed(f, "値の範囲");
    }
    return p;
}

void writeEngineParameters(const EngineParameters& p, const std::filesystem::path& folder) {
    // Without an error_code argument, a failure to create the folder throws.
    std::filesystem::create_directories(folder);
    const auto& names = diarizationModelFileNames();
    const auto& s = p.speech;
    writeJson(folder / names[0], json{{"floorPercentile", s.floorPercentile},
                                      {"peakPercentile", s.peakPercentile},
                                      {"minMarginDb", s.minMarginDb},
                                      {"marginFraction", s.marginFraction},
                                      {"slopeDb", s.slopeDb},
                                      {"absoluteFloorDb", s.absoluteFloorDb},
                                      {"flatnessThreshold", s.flatnessThreshold},
                                      {"flatnessSlope", s.flatnessSlope},
                                      {"smoothingFrames", s.smoothingFrames},
                                      {"minRegion", s.minRegion}});
    json rows = json::array();
    // Rebuilds the rows by slicing the flat projection into outputDim pieces of kStatisticsDim
    // values each. Row r covers [r·kStatisticsDim, (r+1)·kStatisticsDim), matching the order in
    // which the loader appends them.
    for (size_t r = 0; r < p.embedding.outputDim; ++r)
        rows.push_back(std::vector<float>(
            p.embedding.projection.begin() + static_cast<long>(r * kStatisticsDim),
            p.embedding.projection.begin() + static_cast<long>((r + 1) * kStatisticsDim)));
    writeJson(folder / names[1], json{{"mean", p.embedding.mean}, {"projection", rows}});
    const auto& c = p.clustering;
    writeJson(folder / names[2], json{{"windowSeconds", c.windowSeconds},
                                      {"stepSeconds", c.stepSeconds},
                                      {"maxAgglomerative", c.maxAgglomerative},
                                      {"minWindowSpeech", c.minWindowSpeech},
                                      {"initialSplit", c.initialSplit},
                                      {"mergeCosine", c.mergeCosine},
                                      {"minSpeakerSeconds", c.minSpeakerSeconds},
                                      {"turnPauseSeconds", c.turnPauseSeconds},
                                      {"overlapSeconds", c.overlapSeconds},
                                      {"overlapPauseSeconds", c.overlapPauseSeconds},
                                      {"onlineFrameSeconds", c.onlineFrameSeconds},
                                      {"newSpeakerThreshold", c.newSpeakerThreshold},
                                      {"newSpeakerConfirmSeconds", c.newSpeakerConfirmSeconds},
                                      {"minOnlineSpeech", c.minOnlineSpeech}});
}

}  // namespace vorenta::diarization
