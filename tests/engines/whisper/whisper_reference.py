#!/usr/bin/python3
"""An independent reference of the Whisper network in numpy (float64), for the engine's tests.

Reads a ggml Whisper file with its own parser, computes the log-mel spectrogram of the given
samples with the file's filters, runs the encoder over the first window and the decoder over the
given tokens, and writes three float32 files into OUTDIR: mel.f32 (n_mels x frames),
encoder.f32 (n_audio_ctx x n_state), logits.f32 (tokens x n_vocab) and cross.f32 (the decoder's
cross-attention weights: layers x heads x tokens x n_audio_ctx).

Usage: whisper_reference.py MODEL SAMPLES.f32 TOKENS(comma separated) OUTDIR
"""
import struct
import sys

import numpy as np

BLOCK = 32


def parse(path):
    data = open(path, "rb").read()
    magic, = struct.unpack_from("<I", data, 0)
    assert magic == 0x67676D6C
    keys = ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer",
            "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"]
    hp = dict(zip(keys, struct.unpack_from("<11i", data, 4)))
    off = 48
    n_mel, n_fft = struct.unpack_from("<2i", data, off)
    off += 8
    filters = np.frombuffer(data, "<f4", n_mel * n_fft, off).reshape(n_mel, n_fft).astype(np.float64)
    off += 4 * n_mel * n_fft
    count, = struct.unpack_from("<i", data, off)
    off += 4
    for _ in range(count):
        length, = struct.unpack_from("<i", data, off)
        off += 4 + length
    tensors = {}
    while off < len(data):
        n_dims, name_len, kind = struct.unpack_from("<3i", data, off)
        off += 12
        ne = struct.unpack_from("<%di" % n_dims, data, off)
        off += 4 * n_dims
        name = data[off:off + name_len].decode()
        off += name_len
        count = int(np.prod(ne))
        if kind == 0:
            values = np.frombuffer(data, "<f4", count, off).astype(np.float64)
            off += 4 * count
        elif kind == 1:
            values = np.frombuffer(data, "<f2", count, off).astype(np.float64)
            off += 2 * count
        elif kind == 8:
            blocks = count // BLOCK
            raw = np.frombuffer(data, np.uint8, blocks * 34, off).reshape(blocks, 34)
            scale = raw[:, 0:2].copy().view("<f2").astype(np.float64)
            q = raw[:, 2:].copy().view(np.int8).astype(np.float64)
            values = (q * scale).reshape(-1)
            off += blocks * 34
        elif kind in (2, 6):  # q4_0, q5_0
            size = 18 if kind == 2 else 22
            blocks = count // BLOCK
            raw = np.frombuffer(data, np.uint8, blocks * size, off).reshape(blocks, size)
            scale = raw[:, 0:2].copy().view("<f2").astype(np.float64)
            packed = raw[:, size - 16:].astype(np.int64)
            q = np.concatenate([packed & 0xF, packed >> 4], axis=1)
            centre = 8
            if kind == 6:
                high = raw[:, 2:6].copy().view("<u4").astype(np.int64)
                q = q | (((high >> np.arange(32)) & 1) << 4)
                centre = 16
            values = ((q - centre) * scale).reshape(-1)
            off += blocks * size
        else:
            raise SystemExit("type %d is not read by the reference" % kind)
        tensors[name] = values.reshape(tuple(reversed(ne)))
    return hp, filters, tensors


def log_mel(samples, filters):
    n_fft, hop = 400, 160
    x = np.concatenate([samples.astype(np.float64), np.zeros(30 * 16000)])
    x = np.pad(x, (n_fft // 2, n_fft // 2), mode="reflect")
    frames = 1 + (len(x) - n_fft) // hop
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)
    idx = np.arange(n_fft)[None, :] + hop * np.arange(frames)[:, None]
    spectrum = np.fft.rfft(x[idx] * window, axis=1)
    power = (np.abs(spectrum) ** 2)[:-1]  # the last frame is dropped
    mel = filters @ power.T
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8.0)
    return (log + 4.0) / 4.0


def gelu(x):
    from math import erf, sqrt
    return 0.5 * x * (1.0 + np.vectorize(erf)(x / sqrt(2.0)))


def layer_norm(x, w, b):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w + b


def linear(t, prefix, x, bias=True):
    y = x @ t[prefix + ".weight"].T
    return y + t[prefix + ".bias"] if bias else y


def attention(t, prefix, x, kv, heads, causal, half_cache=False, weights_out=None):
    q = linear(t, prefix + ".query", x)
    k = linear(t, prefix + ".key", kv, bias=False)
    v = linear(t, prefix + ".value", kv)
    if half_cache:  # the decoder keeps its keys and values as IEEE halves
        k = k.astype(np.float16).astype(np.float64)
        v = v.astype(np.float16).astype(np.float64)
    n = x.shape[1]
    d = n // heads
    out = np.zeros_like(q)
    for h in range(heads):
        s = slice(h * d, (h + 1) * d)
        scores = q[:, s] @ k[:, s].T / np.sqrt(d)
        if causal:
            scores = scores + np.triu(np.full(scores.shape, -np.inf), 1)
        scores = np.exp(scores - scores.max(axis=1, keepdims=True))
        scores /= scores.sum(axis=1, keepdims=True)
        if weights_out is not None:
            weights_out.append(scores)
        out[:, s] = scores @ v[:, s]
    return linear(t, prefix + ".out", out)


def conv1d(x, w, b, stride):
    # x: channels x time; w: out x in x 3; zero padding of one on both sides.
    xp = np.pad(x, ((0, 0), (1, 1)))
    steps = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((w.shape[0], steps))
    for i in range(steps):
        window = xp[:, i * stride:i * stride + 3]
        out[:, i] = np.tensordot(w, window, axes=([1, 2], [0, 1]))
    return out + b.reshape(-1, 1)


def main():
    model, samples_path, tokens_text, outdir = sys.argv[1:5]
    hp, filters, t = parse(model)
    samples = np.fromfile(samples_path, dtype="<f4")
    mel = log_mel(samples, filters)
    mel.astype("<f4").tofile(outdir + "/mel.f32")

    frames = 2 * hp["n_audio_ctx"]
    x = mel[:, :frames]
    x = gelu(conv1d(x, t["encoder.conv1.weight"], t["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, t["encoder.conv2.weight"], t["encoder.conv2.bias"], 2))
    x = x.T + t["encoder.positional_embedding"]
    for i in range(hp["n_audio_layer"]):
        p = "encoder.blocks.%d" % i
        h = layer_norm(x, t[p + ".attn_ln.weight"], t[p + ".attn_ln.bias"])
        x = x + attention(t, p + ".attn", h, h, hp["n_audio_head"], False)
        h = layer_norm(x, t[p + ".mlp_ln.weight"], t[p + ".mlp_ln.bias"])
        x = x + linear(t, p + ".mlp.2", gelu(linear(t, p + ".mlp.0", h)))
    audio = layer_norm(x, t["encoder.ln_post.weight"], t["encoder.ln_post.bias"])
    audio.astype("<f4").tofile(outdir + "/encoder.f32")

    tokens = [int(s) for s in tokens_text.split(",")]
    emb = t["decoder.token_embedding.weight"]
    x = emb[tokens] + t["decoder.positional_embedding"][: len(tokens)]
    cross = []  # per layer and head: tokens x n_audio_ctx
    for i in range(hp["n_text_layer"]):
        p = "decoder.blocks.%d" % i
        h = layer_norm(x, t[p + ".attn_ln.weight"], t[p + ".attn_ln.bias"])
        x = x + attention(t, p + ".attn", h, h, hp["n_text_head"], True, True)
        h = layer_norm(x, t[p + ".cross_attn_ln.weight"], t[p + ".cross_attn_ln.bias"])
        x = x + attention(t, p + ".cross_attn", h, audio, hp["n_text_head"], False, True, cross)
        h = layer_norm(x, t[p + ".mlp_ln.weight"], t[p + ".mlp_ln.bias"])
        x = x + linear(t, p + ".mlp.2", gelu(linear(t, p + ".mlp.0", h)))
    x = layer_norm(x, t["decoder.ln.weight"], t["decoder.ln.bias"])
    logits = x @ emb.T
    logits.astype("<f4").tofile(outdir + "/logits.f32")
    np.array(cross).astype("<f4").tofile(outdir + "/cross.f32")


if __name__ == "__main__":
    main()
