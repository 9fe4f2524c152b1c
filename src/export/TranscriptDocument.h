#pragma once
// Saved transcripts: a versioned JSON document (extension ".vorenta.json") that keeps a corrected
// transcript across sessions, so it can be exported again or its speakers registered later.
//
// The document holds the source file's path, the prepared (working) audio copy's path while that
// file exists, the settings that shaped the run, the audio duration and every row with every
// SpeakerSegment field. Reading a written document gives back the same values bit for bit: times
// and confidences are written as the shortest decimal that parses to the identical value,
// non-finite values as tagged strings ("Infinity", "-Infinity", "NaN:0x<bits>" keeping the sign
// and payload), and embeddings as base64 of their little-endian IEEE-754 float bytes.
//
// Thread: any; the functions share no state.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/SegmentAcoustics.h"
#include "model/SpeakerSegment.h"
#include "model/TranscriptionSettings.h"
#include "platform/Error.h"

namespace vorenta {

// The format version this build writes. Documents of a higher version are refused on reading.
inline constexpr int kTranscriptDocumentVersion = 1;
// File name extension of a saved transcript.
inline constexpr std::string_view kTranscriptDocumentExtension = ".vorenta.json";
// Error domain of TranscriptDocumentError.
inline constexpr const char* kTranscriptDocumentErrorDomain = "TranscriptDocument";

struct TranscriptDocument {
    std::filesystem::path sourcePath;         // the chosen source file; empty when none
    std::filesystem::path preparedAudioPath;  // the working audio copy; empty when none
    double totalAudioDuration = 0;            // seconds, of the working copy
    // The working copy's sample rate and channels when it was known, so that a later export
    // states them also after the copy is gone ("audioFormat"; absent in older documents).
    std::optional<AudioFormatInfo> audioFormat;
    TranscriptionSettings settings;        // as they were when the run started
    std::vector<SpeakerSegment> segments;  // the transcript rows in order
};

// Failures of reading or writing a document. Codes: -1 unreadable file, -2 malformed content,
// -3 newer format version, -4 write failure, -5 text that is not valid UTF-8.
class TranscriptDocumentError : public VorentaError {
public:
    TranscriptDocumentError(int code, std::string description)
        : VorentaError(kTranscriptDocumentErrorDomain, code, std::move(description)) {}
};

// The document as JSON text (indented, ending with a line feed). `preparedAudioPath` is written
// as given; writeTranscriptDocument drops it when the file no longer exists.
// Throws TranscriptDocumentError(-5) when a text field is not valid UTF-8.
std::string renderTranscriptDocument(const TranscriptDocument& doc);

// Parses a document. Throws TranscriptDocumentError(-2) with a Japanese message naming the
// problem when the text is not a document of this format, (-3) when its version is newer than
// kTranscriptDocumentVersion. Settings keys that are missing or invalid keep their defaults.
TranscriptDocument parseTranscriptDocument(std::string_view text);

// Writes the document atomically (the previous file stays intact on failure). The prepared
// audio path is written only when that file exists at this moment.
// Throws TranscriptDocumentError(-4) when the file cannot be written ("文字起こしを保存できません:
// <path>（<reason>）", the reason as writeFileAtomically gives it), (-5) as above.
void writeTranscriptDocument(const std::filesystem::path& path, const TranscriptDocument& doc);

// A path a saved transcript holds, made absolute: a relative one is read from the document's own
// folder (so a transcript shipped beside its recording opens anywhere); empty stays empty.
std::filesystem::path resolveDocumentPath(const std::filesystem::path& documentFile,
                                          const std::filesystem::path& stored);

// Reads and parses a document file; its source and working-copy paths come back absolute
// (resolveDocumentPath). Throws TranscriptDocumentError(-1) when the file cannot be read,
// otherwise as parseTranscriptDocument (the message names the file).
TranscriptDocument readTranscriptDocument(const std::filesystem::path& path);

// The saved-transcript path that goes with an export base path: "<folder>/<stem>.vorenta.json"
// where stem is the file name without its last extension ("meeting.m4a" → "meeting.vorenta.json").
std::filesystem::path transcriptDocumentPathFor(const std::filesystem::path& base);

}  // namespace vorenta
