#!/usr/bin/env bash
# Builds the bundled sample recording: a short English meeting of three people (festival voices
# slt, kal and ked) with pauses and one quick interjection, plus its reference transcript and
# its turns as RTTM.
#
#   tools/sample-meeting/make-sample-meeting.sh [OUTPUT_DIR [SPEAKERS]]
#
# OUTPUT_DIR defaults to resources/samples. SPEAKERS 2 leaves Carol's turns out (a two-person
# version for measurements); the default is all three.
#
# Writes meeting.m4a (AAC, 16 kHz mono), meeting.txt ("SPEAKER<TAB>START<TAB>END<TAB>TEXT" per
# turn) and meeting.rttm. Needs festival with its voices, sox and ffmpeg.
set -euo pipefail

out="${1:-resources/samples}"
speakers="${2:-3}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# speaker|voice|pause before (s)|text
turns=(
  "Alice|voice_cmu_us_slt_arctic_hts|0.5|Good morning everyone. Let us start the weekly planning meeting."
  "Bob|voice_kal_diphone|0.8|Thank you. The new release is almost ready. We finished the testing yesterday."
  "Carol|voice_ked_diphone|0.9|That is great news. What about the documentation?"
  "Alice|voice_cmu_us_slt_arctic_hts|0.7|The documentation needs one more week. I will send a draft on Friday."
  "Bob|voice_kal_diphone|0.3|Okay."
  "Carol|voice_ked_diphone|1.0|Then we can publish the release next month."
  "Alice|voice_cmu_us_slt_arctic_hts|0.7|Good. Before we finish, can someone book a room for the review?"
  "Bob|voice_kal_diphone|0.9|I can do that this afternoon. I will invite the whole team."
  "Carol|voice_ked_diphone|0.8|Thank you Bob. I have nothing else to add today."
  "Alice|voice_cmu_us_slt_arctic_hts|0.8|Then that is all. Thank you all. See you next week."
)

: > "$out/meeting.txt"
: > "$out/meeting.rttm"
pieces=()
t=0
i=0
for turn in "${turns[@]}"; do
  IFS='|' read -r speaker voice pause text <<< "$turn"
  if [ "$speakers" = 2 ] && [ "$speaker" = Carol ]; then continue; fi
  printf '%s\n' "$text" > "$work/$i.txt"
  text2wave -eval "($voice)" -o "$work/$i.raw.wav" "$work/$i.txt"
  # Same format for every piece; trim the synthesiser's own leading and trailing silence.
  sox "$work/$i.raw.wav" -r 16000 -c 1 -b 16 "$work/$i.wav" \
    silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse norm -3
  sox -n -r 16000 -c 1 -b 16 "$work/$i.pause.wav" trim 0 "$pause"
  dur=$(soxi -D "$work/$i.wav")
  start=$(echo "$t + $pause" | bc -l)
  end=$(echo "$start + $dur" | bc -l)
  printf '%s\t%.3f\t%.3f\t%s\n' "$speaker" "$start" "$end" "$text" >> "$out/meeting.txt"
  printf 'SPEAKER meeting 1 %.3f %.3f <NA> <NA> %s <NA> <NA>\n' "$start" "$dur" "$speaker" >> "$out/meeting.rttm"
  pieces+=("$work/$i.pause.wav" "$work/$i.wav")
  t=$end
  i=$((i + 1))
done
sox -n -r 16000 -c 1 -b 16 "$work/tail.wav" trim 0 1.0
sox "${pieces[@]}" "$work/tail.wav" "$work/meeting.wav"
ffmpeg -nostdin -loglevel error -y -i "$work/meeting.wav" -c:a aac -b:a 48k "$out/meeting.m4a"
echo "wrote $out/meeting.m4a ($(soxi -D "$work/meeting.wav") s), meeting.txt, meeting.rttm"
