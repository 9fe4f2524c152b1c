#!/usr/bin/python3
"""Builds synthetic conversations with known speaker turns for the diarization engine.

usage: build_conversations.py OUTDIR PRESET...   ("all": every preset, "bench": the benchmark's)

For every preset it writes OUTDIR/PRESET.wav (16 kHz mono, 16-bit) and OUTDIR/PRESET.rttm (the
reference turns, one SPEAKER line per utterance). Utterances come from the festival voices kal,
ked and slt and from espeak-ng voices; turns are separated by pauses, some are short
interjections of about half a second, presets with overlap let some turns start before the
previous one ends, and presets with noise mix pink noise in with sox at a fixed signal-to-noise
ratio (pink or brown noise, made here from a seeded generator). Everything is deterministic for a
given preset.

Voices are kept apart by use: the tests' conversations use festival kal and slt and espeak-ng
en-us+m3 and en+f3; the benchmark's ("bench_" presets) use festival ked and espeak-ng variants
that neither the tests nor the embedding model's background voices (tools/cohort) use."""
import os
import random
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 16000
VOICES = {
    "kal": ("festival", "voice_kal_diphone"),
    "ked": ("festival", "voice_ked_diphone"),
    "slt": ("festival", "voice_cmu_us_slt_arctic_hts"),
    "m3": ("espeak", "en-us+m3"),
    "f3": ("espeak", "en+f3"),
    "m7": ("espeak", "en-us+m7"),
    "f5": ("espeak", "en+f5"),
    "steph": ("espeak", "en-us+steph"),
    "paul": ("espeak", "en+paul"),
    "john": ("espeak", "en-us+john"),
}
SENTENCES = [
    "Good morning everyone, let us start with the quarterly numbers.",
    "I looked at the report yesterday and the sales in the north are down.",
    "That is surprising, because the marketing campaign started in March.",
    "Maybe the delivery problems explain part of it.",
    "We lost two large customers after the price change.",
    "Can we get the detailed figures before Friday?",
    "I will ask the finance team to prepare a summary for the next meeting.",
    "The new warehouse should be ready by the end of the summer.",
    "Honestly I am worried about the schedule of the software project.",
    "The testing phase took much longer than we expected.",
    "Let us talk about the hiring plan for the second half of the year.",
    "We need at least three more engineers and one designer.",
    "The budget allows for two, unless we postpone the office move.",
    "I would rather postpone the move than slow down the product.",
    "Does anyone have questions about the travel policy?",
    "Please remember to submit your expenses by the end of the month.",
    "The customer survey results will be published next week.",
    "Most people liked the new interface, but some found it confusing.",
]
INTERJECTIONS = ["yes", "okay", "right", "I see", "sure", "no"]

# name: (voices, turns, overlap probability, noise SNR in dB or None, seed[, noise colour])
PRESETS = {
    "test_two": (["kal", "slt"], 6, 0.0, None, 1),
    "test_two_noise": (["kal", "slt"], 6, 0.0, 16, 11, "pink"),
    "test_four": (["kal", "slt", "m3", "f3"], 8, 0.0, None, 12),
    "two": (["kal", "slt"], 24, 0.0, None, 2),
    "two_male": (["kal", "ked"], 24, 0.0, None, 3),
    "three": (["kal", "slt", "m3"], 30, 0.0, None, 4),
    "four": (["kal", "ked", "slt", "f3"], 36, 0.0, None, 5),
    "two_overlap": (["kal", "slt"], 24, 0.3, None, 6),
    "three_overlap": (["kal", "slt", "m3"], 30, 0.3, None, 7),
    "two_noise": (["kal", "slt"], 24, 0.0, 15, 8),
    "three_noise": (["kal", "slt", "m3"], 30, 0.0, 15, 9),
}

# The benchmark's classes, two conversations each (fixed seeds, voices no test uses).
BENCH_CLASSES = {
    "two_clean": [(["ked", "m7"], 24, 0.0, None, 101), (["f5", "john"], 24, 0.0, None, 102)],
    "three_clean": [(["ked", "f5", "m7"], 30, 0.0, None, 111),
                    (["steph", "paul", "john"], 30, 0.0, None, 112)],
    "three_pink18": [(["ked", "f5", "m7"], 30, 0.0, 18, 121, "pink"),
                     (["steph", "paul", "john"], 30, 0.0, 18, 122, "pink")],
    "four_clean": [(["ked", "f5", "m7", "steph"], 36, 0.0, None, 131),
                   (["paul", "john", "ked", "f5"], 36, 0.0, None, 132)],
    "four_pink20": [(["ked", "f5", "m7", "steph"], 36, 0.0, 20, 141, "pink"),
                    (["paul", "john", "ked", "f5"], 36, 0.0, 20, 142, "pink")],
    "two_overlap_brown": [(["ked", "steph"], 24, 0.3, 17, 151, "brown"),
                          (["m7", "f5"], 24, 0.3, 17, 152, "brown")],
}
for _cls, _convs in BENCH_CLASSES.items():
    for _i, _conv in enumerate(_convs):
        PRESETS[f"bench_{_cls}_{_i + 1}"] = _conv


def synthesize(voice, text, tmp):
    engine, name = VOICES[voice]
    out = os.path.join(tmp, "u.wav")
    if engine == "festival":
        subprocess.run(["text2wave", "-eval", f"({name})", "-F", str(RATE), "-otype", "riff",
                        "-o", out], input=text.encode(), check=True, capture_output=True)
    else:
        raw = os.path.join(tmp, "e.wav")
        subprocess.run(["espeak-ng", "-v", name, "-w", raw, text], check=True,
                       capture_output=True)
        subprocess.run(["sox", "-q", raw, "-r", str(RATE), "-c", "1", out], check=True)
    with wave.open(out) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32)
    x /= 32768.0
    # Trim the synthesiser's leading and trailing silence so the reference turn is the speech.
    level = np.abs(x) > 0.01
    if level.any():
        first, last = np.argmax(level), len(x) - np.argmax(level[::-1])
        x = x[max(0, first - 80):min(len(x), last + 80)]
    # Equal loudness for every voice.
    rms = np.sqrt(np.mean(x * x)) + 1e-9
    return x * (0.1 / rms)


def build(preset, outdir, tmp):
    voices, turns, overlap, snr, seed, *colour = PRESETS[preset]
    rng = random.Random(seed)
    pieces = []  # (start seconds, voice, samples)
    t = 0.5
    previous = None
    for i in range(turns):
        if i < len(voices):
            voice = voices[i]  # everyone speaks early
        else:
            voice = rng.choice([v for v in voices if v != previous])
        interjection = i >= len(voices) and rng.random() < 0.2
        text = rng.choice(INTERJECTIONS) if interjection else rng.choice(SENTENCES)
        x = synthesize(voice, text, tmp)
        start = t
        if pieces and rng.random() < overlap:
            # Start before the previous turn ends (but not in its first half second).
            previous_end = pieces[-1][0] + len(pieces[-1][2]) / RATE
            start = max(pieces[-1][0] + 0.5, previous_end - rng.uniform(0.6, 1.2))
        pieces.append((start, voice, x))
        t = start + len(x) / RATE + rng.uniform(0.3, 1.2)
        previous = voice
    total = int((t + 0.5) * RATE)
    mix = np.zeros(total, dtype=np.float32)
    lines = []
    for start, voice, x in pieces:
        s = int(round(start * RATE))
        mix[s:s + len(x)] += x
        lines.append(f"SPEAKER {preset} 1 {s / RATE:.3f} {len(x) / RATE:.3f} <NA> <NA> {voice} "
                     "<NA> <NA>")
    if snr is not None:
        # Noise at 0.1 / 10^(snr/20) RMS: the utterances' level minus the ratio.
        mix += noise(colour[0] if colour else "pink", total, seed) * (0.1 / 10 ** (snr / 20))
    write_wav(os.path.join(outdir, preset + ".wav"), mix)
    with open(os.path.join(outdir, preset + ".rttm"), "w") as f:
        f.write("\n".join(lines) + "\n")


def noise(colour, n, seed):
    """Unit-RMS pink (1/f power) or brown (1/f^2 power) noise, shaped in the frequency domain
    from seeded white noise; no energy below 20 Hz."""
    white = np.random.default_rng(seed).standard_normal(n)
    spectrum = np.fft.rfft(white)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    shape = np.zeros_like(f)
    keep = f >= 20
    shape[keep] = f[keep] ** (-0.5 if colour == "pink" else -1.0)
    y = np.fft.irfft(spectrum * shape, n)
    return (y / (np.sqrt(np.mean(y * y)) + 1e-12)).astype(np.float32)


def write_wav(path, x):
    y = np.clip(x, -1, 1)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((y * 32767).astype(np.int16).tobytes())


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    outdir = sys.argv[1]
    if sys.argv[2:] == ["all"]:
        names = list(PRESETS)
    elif sys.argv[2:] == ["bench"]:
        names = [n for n in PRESETS if n.startswith("bench_")]
    else:
        names = sys.argv[2:]
    unknown = [n for n in names if n not in PRESETS]
    if unknown:
        print("unknown preset: " + ", ".join(unknown), file=sys.stderr)
        return 2
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vorenta-conv") as tmp:
        for n in names:
            build(n, outdir, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
