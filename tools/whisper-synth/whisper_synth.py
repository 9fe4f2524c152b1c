#!/usr/bin/python3
"""Writes a Whisper model with random weights in the ggml file format, for tests and benchmarks.

The layout: magic 0x67676d6c, eleven int32 hyper-parameters, the mel filter bank, the vocabulary,
then the tensors (int32 n_dims, int32 name length, int32 type, extents with the fastest first,
name, data). Linear weights and the token embedding are written in the chosen type (f32, f16,
q8_0, q5_0 or q4_0); convolution kernels in f16 unless the type is f32; biases, norms and
positions in f32. --text-layers gives the decoder its own layer count (the large-v3-turbo shape
has 32 encoder and 4 decoder layers).

The mel filters and the vocabulary are copied from --vocab-from (a ggml file such as the tiny
vocabulary file of the test data) or, without it, made up: triangular filters and a byte-level
vocabulary whose tokens 0-255 are the single bytes.

Usage: whisper_synth.py OUT [--type f32|f16|q8_0|q5_0|q4_0] [--layers N] [--text-layers N]
       [--state N] [--heads N]
       [--audio-ctx N] [--text-ctx N] [--mels 80|128] [--vocab 51864|51865|51866]
       [--vocab-from FILE] [--seed N]
"""
import argparse
import struct
import sys

import numpy as np

TYPES = {"f32": 0, "f16": 1, "q4_0": 2, "q5_0": 6, "q8_0": 8}


def read_vocab_file(path):
    data = open(path, "rb").read()
    off = 4 + 11 * 4
    n_mel, n_fft = struct.unpack_from("<2i", data, off)
    off += 8
    filters = np.frombuffer(data, dtype="<f4", count=n_mel * n_fft, offset=off).reshape(n_mel, n_fft)
    off += n_mel * n_fft * 4
    (count,) = struct.unpack_from("<i", data, off)
    off += 4
    tokens = []
    for _ in range(count):
        (length,) = struct.unpack_from("<i", data, off)
        off += 4
        tokens.append(data[off:off + length])
        off += length
    return filters, tokens


def made_up_filters(n_mels):
    bins = 201
    hz = np.linspace(0, 8000, bins)
    mel = 2595 * np.log10(1 + hz / 700)
    edges = np.linspace(0, mel[-1], n_mels + 2)
    f = np.zeros((n_mels, bins), dtype=np.float32)
    for m in range(n_mels):
        lo, mid, hi = edges[m], edges[m + 1], edges[m + 2]
        up = (mel - lo) / (mid - lo)
        down = (hi - mel) / (hi - mid)
        f[m] = np.maximum(0, np.minimum(up, down)) * 0.01
    return f


def made_up_vocab(eot):
    tokens = [bytes([b]) for b in range(256)]
    i = 0
    while len(tokens) < eot:
        tokens.append((" w%d" % i).encode())
        i += 1
    return tokens


def q8_0(matrix):
    rows = matrix.reshape(-1, 32).astype(np.float32)
    amax = np.abs(rows).max(axis=1)
    d = (amax / 127.0).astype(np.float16)
    dd = d.astype(np.float32)
    inv = np.where(dd > 0, 1.0 / np.where(dd > 0, dd, 1), 0)
    q = np.clip(np.rint(rows * inv[:, None]), -127, 127).astype(np.int8)
    out = np.empty((rows.shape[0], 34), dtype=np.uint8)
    out[:, 0:2] = d.view(np.uint8).reshape(-1, 2)
    out[:, 2:] = q.view(np.uint8)
    return out.tobytes()


def nibbles(matrix, bits):
    """q5_0 or q4_0 blocks: a half scale d (the signed value of largest magnitude divided by
    -2^(bits-1)), for q5_0 32 high bits (bit j is bit 4 of q_j), then 16 bytes whose low nibble
    is q_j and high nibble q_(j+16); the value is (q - 2^(bits-1)) * d."""
    rows = matrix.reshape(-1, 32).astype(np.float32)
    centre = 1 << (bits - 1)
    idx = np.abs(rows).argmax(axis=1)
    peak = rows[np.arange(rows.shape[0]), idx]
    d = (peak / -centre).astype(np.float16)
    dd = d.astype(np.float32)
    inv = np.where(dd != 0, 1.0 / np.where(dd != 0, dd, 1), 0)
    q = np.clip(np.floor(rows * inv[:, None] + centre + 0.5), 0, 2 * centre - 1).astype(np.uint32)
    low = (q & 0xF).astype(np.uint8)
    packed = low[:, :16] | (low[:, 16:] << 4)
    parts = [d.view(np.uint8).reshape(-1, 2)]
    if bits == 5:
        high = ((q >> 4) & 1) << np.arange(32, dtype=np.uint32)
        parts.append(high.sum(axis=1, dtype=np.uint32).astype("<u4").view(np.uint8).reshape(-1, 4))
    parts.append(packed)
    return np.concatenate(parts, axis=1).tobytes()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--type", default="f32", choices=sorted(TYPES))
    p.add_argument("--layers", type=int, default=2)
    p.add_argument("--text-layers", type=int)
    p.add_argument("--state", type=int, default=64)
    p.add_argument("--heads", type=int, default=4)
    p.add_argument("--audio-ctx", type=int, default=16)
    p.add_argument("--text-ctx", type=int, default=32)
    p.add_argument("--mels", type=int, default=80)
    p.add_argument("--vocab", type=int, default=51865)
    p.add_argument("--vocab-from")
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    rng = np.random.default_rng(a.seed)
    n = a.state
    text_layers = a.layers if a.text_layers is None else a.text_layers

    def normal(scale, shape):
        return rng.standard_normal(shape, dtype=np.float32) * np.float32(scale)
    eot = 50256 if a.vocab == 51864 else 50257

    if a.vocab_from:
        filters, tokens = read_vocab_file(a.vocab_from)
        if filters.shape[0] != a.mels:
            sys.exit("the filters of --vocab-from have %d bands" % filters.shape[0])
        tokens = tokens[:eot]
    else:
        filters, tokens = made_up_filters(a.mels), made_up_vocab(eot)

    out = open(a.out, "wb")
    out.write(struct.pack("<I", 0x67676D6C))
    out.write(struct.pack("<11i", a.vocab, a.audio_ctx, n, a.heads, a.layers, a.text_ctx, n,
                          a.heads, text_layers, a.mels, TYPES[a.type]))
    out.write(struct.pack("<2i", *filters.shape))
    out.write(np.ascontiguousarray(filters, dtype="<f4").tobytes())
    out.write(struct.pack("<i", len(tokens)))
    for t in tokens:
        out.write(struct.pack("<i", len(t)))
        out.write(t)

    def tensor(name, array, kind):
        # `array` has the PyTorch shape (slowest first); ggml stores extents fastest first.
        array = np.asarray(array, dtype=np.float32)
        shape = list(array.shape)[::-1]
        if kind.startswith("q") and shape[0] % 32 != 0:
            kind = "f16"
        out.write(struct.pack("<3i", len(shape), len(name.encode()), TYPES[kind]))
        out.write(struct.pack("<%di" % len(shape), *shape))
        out.write(name.encode())
        if kind == "f32":
            out.write(array.astype("<f4").tobytes())
        elif kind == "f16":
            out.write(array.astype("<f2").tobytes())
        elif kind == "q8_0":
            out.write(q8_0(array))
        else:
            out.write(nibbles(array, 5 if kind == "q5_0" else 4))

    big = a.type
    small = "f32" if a.type == "f32" else "f16"

    def linear(prefix, n_in, n_out, bias=True):
        tensor(prefix + ".weight", normal(1 / np.sqrt(n_in), (n_out, n_in)), big)
        if bias:
            tensor(prefix + ".bias", normal(0.1, n_out), "f32")

    def norm(prefix):
        tensor(prefix + ".weight", 1 + normal(0.1, n), "f32")
        tensor(prefix + ".bias", normal(0.1, n), "f32")

    def attention(prefix):
        linear(prefix + ".query", n, n)
        linear(prefix + ".key", n, n, bias=False)
        linear(prefix + ".value", n, n)
        linear(prefix + ".out", n, n)

    def block(prefix, cross):
        attention(prefix + ".attn")
        norm(prefix + ".attn_ln")
        if cross:
            attention(prefix + ".cross_attn")
            norm(prefix + ".cross_attn_ln")
        linear(prefix + ".mlp.0", n, 4 * n)
        linear(prefix + ".mlp.2", 4 * n, n)
        norm(prefix + ".mlp_ln")

    # Sinusoidal positions of the encoder, as in the model description.
    half = n // 2
    inv = np.exp(-np.log(10000) / (half - 1) * np.arange(half))
    t = np.arange(a.audio_ctx)[:, None] * inv[None, :]
    sinusoids = np.concatenate([np.sin(t), np.cos(t)], axis=1)

    tensor("encoder.positional_embedding", sinusoids, "f32")
    tensor("encoder.conv1.weight", normal(1 / np.sqrt(3 * a.mels), (n, a.mels, 3)), small)
    tensor("encoder.conv1.bias", normal(0.1, (n, 1)), "f32")
    tensor("encoder.conv2.weight", normal(1 / np.sqrt(3 * n), (n, n, 3)), small)
    tensor("encoder.conv2.bias", normal(0.1, (n, 1)), "f32")
    for i in range(a.layers):
        block("encoder.blocks.%d" % i, False)
    norm("encoder.ln_post")
    tensor("decoder.positional_embedding", normal(0.1, (a.text_ctx, n)), "f32")
    tensor("decoder.token_embedding.weight", normal(1.0, (a.vocab, n)), big)
    for i in range(text_layers):
        block("decoder.blocks.%d" % i, True)
    norm("decoder.ln")
    out.close()


if __name__ == "__main__":
    main()
