#!/usr/bin/env bash
# Runs the main job on the bundled sample recording and prints the transcript.
set -euo pipefail
build="${1:-build}"
sample=resources/samples/meeting.m4a
if [ ! -f "$sample" ]; then
  echo "The sample recording ($sample) is not there yet; the demo will run once it is."
  exit 0
fi
cli="$build/src/cli/vorenta-cli"
if ! "$cli" --help | grep -q '^  transcribe'; then
  echo "vorenta-cli has no transcribe command yet; the demo will run once it does."
  exit 0
fi
mkdir -p out
"$cli" transcribe "$sample" --language en --format srt,json,md --output out
cat out/meeting.srt
