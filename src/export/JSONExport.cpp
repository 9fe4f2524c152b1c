/*
 * Builds the JSON export. makeJSON fills a TranscriptionJSONExport from the rows and the context,
 * orderedJSONValue turns it into a value tree in key order, and renderOrderedJSON writes the text.
 * buildSpeakerTable must see all rows before the per-row loop looks names up in it. With audio
 * metadata, each row also gets its pause, acoustic measures from a SegmentAcousticsSource and a
 * speech-rate ratio. A cancel flag checked before each row ends the export with no text.
 */
#include "export/JSONExport.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unordered_map>

#include "platform/Graphemes.h"
#include "platform/Version.h"

namespace vorenta {

namespace {

using Obj = OrderedJSONValue::Object;
using Arr = OrderedJSONValue::Array;

// The initializer fixes the key order. "metadata" is appended last, and only when the row has it.
OrderedJSONValue segmentValue(const JSONSegmentInfo& s) {
    Obj o{{"id", s.id},
          {"start", s.start},
          {"end", s.end},
          {"speaker", s.speaker},
          {"speaker_confidence", s.speakerConfidence},
          {"language", s.language},
          {"text", s.text}};
    if (s.metadata) {
        const auto& m = *s.metadata;
        const auto& t = m.acousticTrend;
        o.emplace_back(
            "metadata",
            Obj{{"duration", m.duration},
                {"pause_before", m.pauseBefore},
                {"pitch_mean", m.pitchMean},
                {"pitch_std", m.pitchStd},
                {"energy_mean", m.energyMean},
                {"energy_std", m.energyStd},
                {"pan_mean", m.panMean},
                {"acoustic_trend",
                 Obj{{"pitch", t.pitch}, {"energy", t.energy}, {"speech_rate", t.speechRate}}}});
    }
    return o;
}

// indexByName maps a display name to its position in entries.
struct SpeakerTable {
    std::vector<JSONSpeakerInfo> entries;
    std::unordered_map<std::string, size_t> indexByName;
};

// One entry per display name in order of first appearance: rows are grouped by what the reader
// sees, so two identifiers that share a name are one speaker.
SpeakerTable buildSpeakerTable(const std::vector<SpeakerSegment>& rows) {
    // sums runs parallel to entries and accumulates each speaker's confidences.
    SpeakerTable t;
    std::vector<float> sums;
    for (const auto& r : rows) {
        // try_emplace stores the next index only for a new name. For rows named A, B, A, this
        // gives S1 with 2 segments and S2 with 1.
        auto [it, added] = t.indexByName.try_emplace(r.speakerDisplayName, t.entries.size());
        if (added) {
            t.entries.push_back(
                {"S" + std::to_string(t.entries.size() + 1), r.speakerDisplayName, 0, 0.0f});
            sums.push_back(0.0f);
        }
        t.entries[it->second].segments += 1;
        sums[it->second] += r.confidence;  // single precision, as the rows hold it
    }
    for (size_t i = 0; i < t.entries.size(); ++i)
        t.entries[i].confidence =
            t.entries[i].segments > 0 ? sums[i] / static_cast<float>(t.entries[i].segments) : 0.0f;
    return t;
}

// Progress is optional; with no callback set, reports are dropped.
void report(const JSONExportRequest& req, double fraction, const std::string& message) {
    if (req.onProgress) req.onProgress(fraction, message);
}

}  // namespace

// Builds the tree in the document's key order; participants become plain strings.
OrderedJSONValue orderedJSONValue(const TranscriptionJSONExport& d) {
    Arr participants;
    for (const auto& p : d.meeting.participants) participants.emplace_back(p);
    Arr speakers;
    for (const auto& s : d.speakers)
        speakers.emplace_back(Obj{{"id", s.id},
                                  {"name", s.name},
                                  {"segments", s.segments},
                                  {"confidence", s.confidence}});
    Arr segments;
    segments.reserve(d.segments.size());
    for (const auto& s : d.segments) segments.push_back(segmentValue(s));
    const auto& tr = d.transcription;
    return Obj{
        {"application", Obj{{"name", d.application.name},
                            {"version", d.application.version},
                            {"format_version", d.application.formatVersion}}},
        {"generated_at", d.generatedAt},
        {"meeting", Obj{{"title", d.meeting.title},
                        {"date", d.meeting.date},
                        {"organization", d.meeting.organization},
                        {"participants", std::move(participants)}}},
        {"transcription", Obj{{"engine", tr.engine},
                              {"language", tr.language},
                              {"speaker_diarization", tr.speakerDiarization},
                              {"noise_reduction", tr.noiseReduction},
                              {"punctuation", tr.punctuation},
                              {"custom_dictionary", tr.customDictionary}}},
        {"source", Obj{{"filename", d.source.filename},
                       {"duration", d.source.duration},
                       {"sample_rate", d.source.sampleRate},
                       {"channels", d.source.channels}}},
        {"speakers", std::move(speakers)},
        {"segments", std::move(segments)},
        {"statistics", Obj{{"duration", d.statistics.duration},
                           {"segments", d.statistics.segments},
                           {"speakers", d.statistics.speakers}}},
    };
}

std::optional<double> speechRateRatio(const SpeakerSegment& row) {
    if (row.wordTimings.size() < 2) return std::nullopt;
    // The copy is sorted by start time, so the split follows time even when the row stores its
    // words out of order.
    std::vector<WordTiming> words = row.wordTimings;
    std::stable_sort(words.begin(), words.end(),
                     [](const WordTiming& a, const WordTiming& b) { return a.start < b.start; });
    const double centre = (row.startTime + row.endTime) / 2;
    size_t b = 0;
    double best = std::fabs((words[0].start + words[0].end) / 2 - centre);
    for (size_t i = 1; i < words.size(); ++i) {
        const double d = std::fabs((words[i].start + words[i].end) / 2 - centre);
        // A tie keeps the earlier word, because only a strictly smaller distance replaces b.
        if (d < best) best = d, b = i;
    }
    // Each part keeps at least one word: the first ends at b, but never at the last word.
    const size_t firstEnd = std::min(b, words.size() - 2);
    auto perMinute = [&](size_t from, size_t to) -> std::optional<double> {
        const double minutes = (words[to].end - words[from].start) / 60.0;
        // A part's span runs from its first start to its last end. A zero, negative or NaN span
        // fails the test and makes the whole ratio absent.
        if (!(minutes > 0)) return std::nullopt;
        size_t chars = 0;
        // Speed counts graphemes rather than bytes, so a Japanese character counts once.
        for (size_t i = from; i <= to; ++i) chars += graphemes::count(words[i].text);
        return static_cast<double>(chars) / minutes;
    };
    const auto first = perMinute(0, firstEnd);
    const auto second = perMinute(firstEnd + 1, words.size() - 1);
    if (!first || !second || !(*first > 0)) return std::nullopt;
    const double ratio = *second / *first;
    // A speed that changes more than threefold within one row is a timing fault, not speech.
    if (ratio > 3.0 || ratio < 1.0 / 3.0) return 1.0;
    return ratio;
}

std::string internetDateTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string s = buf;
    // tm_gmtoff is in seconds east of UTC. 32400 gives "+09:00", and -12600 gives "-03:30".
    const long offset = local.tm_gmtoff;
    if (offset == 0) return s + "Z";
    const long a = std::labs(offset);
    char tz[48];
    std::snprintf(tz, sizeof tz, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600,
                  (a % 3600) / 60);
    return s + tz;
}

std::optional<std::string> makeJSON(const std::vector<SpeakerSegment>& rows,
                                    const ExportContext& ctx, const JSONExportRequest& req) {
    report(req, 0.0, "JSON出力準備中...");
    // The request's choice overrides the setting.
    const bool withMetadata = req.includeAudioMetadata.value_or(ctx.settings.includeAudioMetadata);

    TranscriptionJSONExport doc;
    doc.application = {kApplicationName, applicationVersion(), "1.0"};
    doc.generatedAt = req.generatedAt ? *req.generatedAt : internetDateTime(std::time(nullptr));
    doc.meeting = req.meeting;
    doc.transcription.engine = exportEngineName(ctx.settings.transcriberType);
    // With auto-detection, the first row's detected language stands for the whole document, or ""
    // when there are no rows.
    doc.transcription.language =
        ctx.settings.transcriptionLanguage == TranscriptionLanguage::autoDetect
            ? (rows.empty() ? "" : rows.front().detectLanguage)
            : rawValue(ctx.settings.transcriptionLanguage);
    doc.transcription.noiseReduction = ctx.settings.reduceNoise;
    std::error_code ec;
    // The error_code overload makes a failed existence check count as no copy instead of throwing.
    const bool haveCopy =
        !ctx.workingAudio.empty() && std::filesystem::exists(ctx.workingAudio, ec);
    // The request's format comes first. The recorded format is used only when the copy is missing;
    // otherwise the format is read from the file.
    const AudioFormatInfo format = req.audioFormat ? *req.audioFormat
                                   : !haveCopy && ctx.workingAudioFormat
                                       ? *ctx.workingAudioFormat
                                       : readWorkingAudioFormat(ctx.workingAudio);
    doc.source = {ctx.sourceFile.empty() ? "" : ctx.sourceFile.filename().string(),
                  ctx.totalAudioDuration, format.sampleRate, format.channels};
    // Built before the loop, so the at() lookup for each row always finds its name.
    SpeakerTable table = buildSpeakerTable(rows);

    SegmentAcousticsSource* acoustics = req.acoustics;
    // owned keeps a source opened here alive until return. A source passed in the request is not
    // owned.
    std::unique_ptr<SegmentAcousticsSource> owned;
    if (withMetadata && !acoustics && !ctx.workingAudio.empty()) {
        owned = openWorkingAudioAcoustics(ctx.workingAudio);
        acoustics = owned.get();
    }

    const size_t n = rows.size();
    const std::string total = std::to_string(n);
    doc.segments.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // A cancel reports the fraction reached, then (0, ""), and returns nothing, so the caller
        // writes no file.
        if (req.cancelRequested && req.cancelRequested->load()) {
            report(req, static_cast<double>(i) / static_cast<double>(n), "中止しました");
            report(req, 0.0, "");
            return std::nullopt;
        }
        const auto& r = rows[i];
        JSONSegmentInfo s;
        s.id = static_cast<int>(i + 1);
        s.start = r.startTime;
        s.end = r.endTime;
        s.speaker = table.entries[table.indexByName.at(r.speakerDisplayName)].id;
        s.speakerConfidence = r.confidence;
        s.language = r.detectLanguage;
        s.text = r.text;
        const std::string counter = std::to_string(i + 1) + "/" + total + ")";
        if (!withMetadata) {
            report(req, static_cast<double>(i) / static_cast<double>(n),
                   "書き出し中... (" + counter);
        } else {
            report(req, static_cast<double>(i) / static_cast<double>(n),
                   "音響特徴量を解析中... (" + counter);
            JSONSegmentMetadata m;
            m.duration = r.endTime - r.startTime;
            // The pause is clamped to 0 for rows that overlap their predecessor; the first row has
            // none.
            m.pauseBefore = i == 0 ? 0.0 : std::max(0.0, r.startTime - rows[i - 1].endTime);
            // Zero-length rows, or rows with no source, keep their acoustic fields absent, so they
            // render as null.
            if (acoustics && r.endTime - r.startTime > 0) {
                const SegmentAcoustics a = acoustics->analyze(r.startTime, r.endTime);
                m.energyMean = a.energyMean;
                m.energyStd = a.energyStd;
                m.pitchMean = a.pitchMean;
                m.pitchStd = a.pitchStd;
                m.panMean = a.pan;
                m.acousticTrend.pitch = a.pitchTrend;
                m.acousticTrend.energy = a.energyTrend;
            }
            // The speech rate needs only word timings, so it is set even without an acoustics
            // source.
            m.acousticTrend.speechRate = speechRateRatio(r);
            s.metadata = std::move(m);
        }
        doc.segments.push_back(std::move(s));
        // The fraction after row i is (i+1)/n, so the last row reports 1.0.
        report(req, static_cast<double>(i + 1) / static_cast<double>(n),
               withMetadata ? "音響特徴量を解析中... (" + counter : "書き出し中... (" + counter);
    }
    doc.speakers = std::move(table.entries);
    doc.statistics = {ctx.totalAudioDuration, static_cast<int>(n),
                      static_cast<int>(doc.speakers.size())};
    std::string text = renderOrderedJSON(orderedJSONValue(doc), 0);
    // The closing (0, "") report tells the listener the export has ended.
    report(req, 0.0, "");
    return text;
}

}  // namespace vorenta
