/*
 * Checks the diarizer configurations before use. Any value that breaks its rule raises a
 * VorentaError in the "Diarization" domain with code -4, whose message names the field, its value
 * and the rule. Small helpers each test one kind of range and share refuse for the message. Each
 * validate calls them field by field and stops at the first failure, so the order of the calls
 * decides which fault is reported.
 */
#include "engines/diarization/DiarizationConfig.h"

#include <cmath>
#include <sstream>

#include "platform/Error.h"

namespace vorenta::diarization {

namespace {

[[noreturn]] void refuse(const char* field, double value, const char* rule) {
    std::ostringstream text;
    text << "話者分離の設定が正しくありません: " << field << " (" << value << ") は" << rule
         << "にしてください。";
    throw VorentaError("Diarization", -4, text.str());
}

// Written so that NaN fails every check.
void atLeast(const char* field, double value, double minimum) {
    // The rule text depends only on whether the minimum is 0. The callers here pass only 0 or 1,
    // which matches the two texts.
    if (!(value >= minimum && std::isfinite(value)))
        refuse(field, value, minimum == 0 ? "0 以上の数" : "1 以上の数");
}

void positive(const char* field, double value) {
    if (!(value > 0 && std::isfinite(value))) refuse(field, value, "0 より大きい数");
}

void probability(const char* field, double value) {
    // No isfinite test is needed here: NaN fails both comparisons and infinities fall outside [0,
    // 1].
    if (!(value >= 0 && value <= 1)) refuse(field, value, "0 以上 1 以下");
}

}  // namespace

void OfflineDiarizerConfig::validate() const {
    const SegmentationConfig& s = segmentation;
    positive("segmentation.windowDuration", s.windowDuration);
    // The int rate is widened to double only for the message.
    if (s.sampleRate != kSampleRate) refuse("segmentation.sampleRate", s.sampleRate, "16000");
    atLeast("segmentation.minSpeechOn", s.minSpeechOn, 0);
    atLeast("segmentation.minSpeechOff", s.minSpeechOff, 0);
    positive("segmentation.stepFraction", s.stepFraction);
    // Together with positive(), this keeps stepFraction in (0, 1].
    if (s.stepFraction > 1) refuse("segmentation.stepFraction", s.stepFraction, "1 以下");
    probability("segmentation.onset", s.onset);
    probability("segmentation.offset", s.offset);

    const ClusteringConfig& c = clustering;
    positive("clustering.threshold", c.threshold);
    positive("clustering.fa", c.fa);
    positive("clustering.fb", c.fb);
    atLeast("clustering.minSpeakers", c.minSpeakers, 0);
    atLeast("clustering.maxSpeakers", c.maxSpeakers, 0);
    atLeast("clustering.numSpeakers", c.numSpeakers, 0);
    // Order is checked only when both bounds are set, since 0 means unset. For example, min 3 with
    // max 0 passes. numSpeakers is not compared with either bound.
    if (c.minSpeakers > 0 && c.maxSpeakers > 0 && c.minSpeakers > c.maxSpeakers)
        refuse("clustering.minSpeakers", c.minSpeakers, "clustering.maxSpeakers 以下");

    atLeast("vbx.maxIterations", vbx.maxIterations, 1);
    atLeast("vbx.convergenceTolerance", vbx.convergenceTolerance, 0);
    probability("vbx.loopProbability", vbx.loopProbability);
    // probability() accepts 1, so 1 is excluded separately, leaving [0, 1).
    if (vbx.loopProbability == 1) refuse("vbx.loopProbability", 1, "1 未満");
}

void TimelineConfig::validate() const {
    atLeast("numSpeakers", numSpeakers, 0);
    atLeast("frameDuration", frameDuration, 0);
    probability("onset", onset);
    probability("offset", offset);
    atLeast("onsetPadding", onsetPadding, 0);
    atLeast("offsetPadding", offsetPadding, 0);
    atLeast("minDurationOn", minDurationOn, 0);
    atLeast("minDurationOff", minDurationOff, 0);
    atLeast("maxStoredFrames", maxStoredFrames, 0);
}

}  // namespace vorenta::diarization
