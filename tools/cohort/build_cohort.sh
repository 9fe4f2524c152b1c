#!/usr/bin/env bash
# Trains the diarization engine's built-in speaker-embedding model and writes the impostor cohort.
#   tools/cohort/build_cohort.sh BUILD_DIR
# 1. synthesises the background voices: espeak-ng variants that no test or fixture uses;
# 2. collects the raw statistics of their 1.5 s and 3 s windows with vorenta-embedding-tool;
# 3. trains the centring mean and the discriminant projection (train_embedding_model.py), which
#    rewrites src/engines/diarization/DefaultEmbeddingModel.cpp;
# 4. rebuilds the tool and writes resources/dummy_cohort.json from one embedding per background
#    voice and sentence group.
set -euo pipefail
build="${1:?build folder}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vorenta-cohort.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Voices of the conversations (tools/conversations: the tests' and the benchmark's) are excluded:
# festival kal/ked/slt, espeak-ng en-us+m3, en+f3, en-us+m7, en+f5, en-us+steph, en+paul and
# en-us+john.
voices=(en+adam en+Alicia en+Andy en+aunty en+boris en+david en+ed en+linda en+max en+Michael
        en+f1 en+f2 en+f4 en+m1 en+m2 en+m4 en+m5 en+m6 en+klatt en+klatt2 en+klatt4
        de+f2 fr+m2 es+m1 it+f1 nl+m4 pt+f4 sv+m2 en+Denis en+Hugo en+Lee en+Marco)
for v in "${voices[@]}"; do
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    espeak-ng -v "$v" -w "$work/raw.wav" "$line"
    sox -q "$work/raw.wav" -r 16000 -c 1 "$work/$v.$n.wav"
  done < "$here/sentences.txt"
  sox -q "$work/$v".[1-4].wav "$work/$v.a.wav"
  sox -q "$work/$v".[5-8].wav "$work/$v.b.wav"
done
tool="$build/tools/cohort/vorenta-embedding-tool"
: > "$work/stats.jsonl"
for v in "${voices[@]}"; do
  for s in 1.5 3; do
    "$tool" stats "$s" "$work/$v.a.wav" "$work/$v.b.wav" >> "$work/stats.jsonl"
  done
done
/usr/bin/python3 "$here/train_embedding_model.py" "$work/stats.jsonl" \
  "$root/src/engines/diarization/DefaultEmbeddingModel.cpp"
cmake --build "$build" --target vorenta-embedding-tool >/dev/null
files=()
for v in "${voices[@]}"; do files+=("$work/$v.a.wav" "$work/$v.b.wav"); done
"$tool" cohort "$root/resources/dummy_cohort.json" "${files[@]}"
echo "cohort: ${#files[@]} embeddings from ${#voices[@]} voices"
