#pragma once
// A saved transcript written out by hand (three rows, two speakers, one without a voice for the
// third), for the commands that read one.
#include <filesystem>
#include <string>

#include "Sandbox.h"

namespace vorenta::test {

// `prepared` is the working audio path recorded in the file ("" for none); `version` the format
// version stated.
inline std::string projectText(const std::string& prepared = "", int version = 1) {
    const std::string preparedValue = prepared.empty() ? "null" : "\"" + prepared + "\"";
    return R"({
  "format": "vorenta-transcript",
  "version": )" +
           std::to_string(version) + R"(,
  "source": "/recordings/meeting.m4a",
  "preparedAudio": )" +
           preparedValue + R"(,
  "totalAudioDuration": 6.5,
  "settings": {"whisperModel": "large-v3", "transcriberType": "whisper",
               "transcriptionLanguage": "ja", "reduceNoise": false},
  "segments": [
    {"id": "A1", "speakerID": "s1", "speakerDisplayName": "山田", "detectLanguage": "ja",
     "startTime": 0.0125, "endTime": 2.0, "text": "はい, \"確認\"です", "rawText": "はい, \"確認\"です",
     "embedding": "AACAPwAAAAAAAAAAAAAAAA==", "confidence": 0.85, "split": false,
     "isSpeakerManuallyEdited": false, "wordTimings": []},
    {"id": "A2", "speakerID": "s2", "speakerDisplayName": "佐藤", "detectLanguage": "ja",
     "startTime": 1.5, "endTime": 4.0, "text": "二行\n目", "rawText": "二行\n目",
     "embedding": "AAAAAAAAgD8AAAAAAAAAAA==", "confidence": 0.3, "split": false,
     "isSpeakerManuallyEdited": true, "wordTimings": [{"text": "二行", "start": 1.5, "end": 2.5}]},
    {"id": "A3", "speakerID": "s9", "speakerDisplayName": "山田", "detectLanguage": "ja",
     "startTime": 5.0, "endTime": 6.0, "text": "終わり", "rawText": "終わり",
     "embedding": "AACAPwrXozwAAAAAAAAAAA==", "confidence": 1.0, "split": true,
     "isSpeakerManuallyEdited": false, "wordTimings": []},
    {"id": "A4", "speakerID": "s3", "speakerDisplayName": "鈴木", "detectLanguage": "ja",
     "startTime": 6.0, "endTime": 6.5, "text": "", "rawText": "",
     "embedding": "", "confidence": 0.5, "split": false,
     "isSpeakerManuallyEdited": false, "wordTimings": []}
  ]
}
)";
}

}  // namespace vorenta::test
