#!/usr/bin/env bash
# make fuzz: builds the libFuzzer harnesses with clang and runs each for a bounded time.
#   fuzz/run.sh [BUILD_DIR] [SECONDS_PER_HARNESS]
# Findings (crashing inputs) land in BUILD_DIR/findings/<harness>/; the corpus grows in
# BUILD_DIR/corpus/<harness>/, seeded from fuzz/corpus/ and, for media, from small files made with
# ffmpeg. Exits non-zero when any harness found something.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-build-fuzz}"
seconds="${2:-30}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if ! command -v clang++ >/dev/null; then
  echo "clang is needed for libFuzzer; installing it" >&2
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y clang >/dev/null
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORENTA_FUZZ=ON -DVORENTA_BUILD_UI=OFF >/dev/null
mkdir -p "$build/findings"
if ! cmake --build "$build" -j "$(nproc)" --target vorenta_fuzzers >"$build/findings/build.log" 2>&1; then
  tail -n 40 "$build/findings/build.log" >&2
  exit 1
fi

# Media seeds: one short file per container the reader is fed (first byte: the extension index
# of MediaOpenFuzzer — wav 0, flac 1, m4a 2, mp3 3, caf 4, aiff 5, aac 6, mp4 7).
media="$build/corpus/MediaOpenFuzzer"
if [ ! -d "$media" ]; then
  mkdir -p "$media"
  tmp="$(mktemp -d)"
  i=0
  for format in "wav:pcm_s16le" "flac:flac" "m4a:aac" "mp3:libmp3lame" "caf:pcm_f32le" \
              "aiff:pcm_s16be" "aac:aac" "mp4:aac"; do
    ext="${format%%:*}"; codec="${format#*:}"
    if ffmpeg -v quiet -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" \
         -c:a "$codec" "$tmp/seed.$ext" -y; then
      { printf "\\$(printf '%03o' "$i")"; cat "$tmp/seed.$ext"; } > "$media/seed-$ext"
    fi
    i=$((i + 1))
  done
  rm -rf "$tmp"
fi

status=0
for harness in SpeakerStoreFuzzer DictionaryStoreFuzzer UserDefaultsFuzzer \
               TranscriptDocumentFuzzer ManifestFuzzer MediaOpenFuzzer; do
  corpus="$build/corpus/$harness"
  findings="$build/findings/$harness"
  mkdir -p "$corpus" "$findings"
  [ -d "$here/corpus/$harness" ] && cp -n "$here/corpus/$harness"/* "$corpus"/ 2>/dev/null || true
  echo "== $harness (${seconds}s)"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
       "$build/fuzz/$harness" "$corpus" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
       >"$build/findings/$harness.log" 2>&1; then
    echo "   finding: see $build/findings/$harness.log and $findings/" >&2
    tail -n 30 "$build/findings/$harness.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/findings/$harness.log" | tail -n 2
  fi
done
exit $status
