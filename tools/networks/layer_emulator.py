"""Numpy emulation of the engine: the layer kernels, one model run, and the
tiled prediction with its reduction by K.

It computes what the OpenCL kernels compute (single precision, the same
index rules, edge handling and constants), so a network can be designed and
measured before the engine runs whole models. Feature maps are float32 arrays
of shape (height, width, channels), the engine's interleaved layout.

Only "SBlu", "ideM" and "AX+B" are missing: their run in the engine is not
settled, and the shipped networks do not use them.
"""
import math

import numpy as np

F32 = np.float32

ACTIVATIONS = {
    "line": lambda x: x,
    "relu": lambda x: np.where(x >= 0, x, F32(0)),
    "elu ": lambda x: np.where(x >= 0, x, np.expm1(np.minimum(x, 0))),
    "lre1": lambda x: np.where(x >= 0, x, x * F32(0.1)),
    "lre3": lambda x: np.where(x >= 0, x, x * F32(0.3)),
    "sigm": lambda x: F32(1) / (F32(1) + np.exp(-x)),
}


def _act(name, x):
    with np.errstate(over="ignore"):  # exp overflow gives the sigmoid's limit 0, as on the device
        return ACTIVATIONS[name](x.astype(F32)).astype(F32)


# ---------------------------------------------------------------- convolutions

def _zero_padded_taps(src, fw, fh, stride, dilation, out_w, out_h):
    """Yield (dy, dx, window) for every filter tap: the source samples at the
    strided centres x*stride + stride//2 shifted by the tap, zero outside."""
    if fw % 2 == 0 or fh % 2 == 0:
        # The kernels visit -size/2 .. +size/2, one tap more than an even
        # filter holds; such layers read past their weight rows.
        raise NotImplementedError("even filter sizes")
    h, w, c = src.shape
    half_w, half_h = fw // 2, fh // 2
    pad = max(half_w, half_h) * dilation
    padded = np.zeros((h + 2 * pad + stride, w + 2 * pad + stride, c), F32)
    padded[pad:pad + h, pad:pad + w] = src
    cy = np.arange(out_h) * stride + stride // 2 + pad
    cx = np.arange(out_w) * stride + stride // 2 + pad
    for dy in range(-half_h, half_h + 1):
        for dx in range(-half_w, half_w + 1):
            yield dy + half_h, dx + half_w, padded[np.ix_(cy + dy * dilation, cx + dx * dilation)]


def conv2d(layer, src):
    h, w, _ = src.shape
    s = layer.strides
    out_w, out_h = w // s, h // s
    cin, cout = layer.input_channels, layer.output_channels
    weights = layer.weights.reshape(cout, layer.filter_height, layer.filter_width, cin)
    if layer.filter_width == 1 and layer.filter_height == 1:
        # kernel_point_wise_conv: source pixel (x*s, y*s), no centre offset.
        sampled = src[:out_h * s:s, :out_w * s:s]
        total = np.einsum("yxc,oc->yxo", sampled, weights[:, 0, 0, :], dtype=F32)
    else:
        total = np.zeros((out_h, out_w, cout), F32)
        for fy, fx, window in _zero_padded_taps(src, layer.filter_width, layer.filter_height, s,
                                                layer.dilation, out_w, out_h):
            total += np.einsum("yxc,oc->yxo", window, weights[:, fy, fx, :], dtype=F32)
    return _act(layer.activation, total + _biases(layer, cout))


def depthwise(layer, src):
    if layer.strides != 1:
        raise NotImplementedError("depthwise convolution with strides above 1")
    h, w, c = src.shape
    weights = layer.weights.reshape(layer.filter_height, layer.filter_width, c)
    total = np.zeros((h, w, c), F32)
    for fy, fx, window in _zero_padded_taps(src, layer.filter_width, layer.filter_height, 1, 1, w, h):
        total += window * weights[fy, fx]
    return _act(layer.activation, total + _biases(layer, c))


def separable(layer, src):
    h, w, cin = src.shape
    s = layer.strides
    out_w, out_h = w // s, h // s
    dw = layer.weights.reshape(layer.filter_height, layer.filter_width, cin)
    d = np.zeros((out_h, out_w, cin), F32)
    for fy, fx, window in _zero_padded_taps(src, layer.filter_width, layer.filter_height, s, 1, out_w, out_h):
        d += window * dw[fy, fx]
    pw = layer.pointwise_weights.reshape(layer.output_channels, cin)
    total = np.einsum("yxc,oc->yxo", d, pw, dtype=F32)
    return _act(layer.activation, total + _biases(layer, layer.output_channels))


def dense(layer, src):
    # kernel_dense reads the first inputChannels values of the map.
    cin, cout = src.shape[2], layer.output_channels
    data = src.reshape(-1)[:cin]
    weights = layer.weights.reshape(cin, cout)
    total = (data @ weights).astype(F32)
    return _act(layer.activation, total + _biases(layer, cout)).reshape(1, 1, cout)


def _biases(layer, count):
    if layer.biases is None or len(layer.biases) == 0:
        return np.zeros(count, F32)
    return layer.biases[:count].astype(F32)


# ---------------------------------------------------------------- pooling, resizing

def max_pool(layer, src):
    if layer.strides != 2:
        raise NotImplementedError("max pooling reads 2 x 2 blocks; strides must be 2")
    h, w, c = src.shape
    blocks = src[:h // 2 * 2, :w // 2 * 2].reshape(h // 2, 2, w // 2, 2, c)
    return blocks.max(axis=(1, 3))


def average_pool(layer, src):
    h, w, c = src.shape
    if layer.strides == 2:
        s = src[:h // 2 * 2, :w // 2 * 2]
        return ((s[0::2, 0::2] + s[0::2, 1::2] + s[1::2, 0::2] + s[1::2, 1::2]) * F32(0.25)).astype(F32)
    if layer.strides != 1:
        raise ValueError("avg2 with strides other than 1 or 2 has no kernel")
    if layer.pool_size == 3:
        p = np.pad(src, ((1, 1), (1, 1), (0, 0)), mode="edge")
        total = sum(p[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3))
        return (total * F32(0.11111111)).astype(F32)
    p = np.pad(src, ((0, 1), (0, 1), (0, 0)), mode="edge")
    return ((p[:h, :w] + p[:h, 1:] + p[1:, :w] + p[1:, 1:]) * F32(0.25)).astype(F32)


def upsample_nearest(src):
    return src.repeat(2, axis=0).repeat(2, axis=1)


def _bilinear_doubling_indices(n_out, n_src):
    x = np.arange(n_out)
    near = np.clip(x // 2, 0, n_src - 1)
    # (x - 1) / 2 in C truncates toward zero: x = 0 gives 0.
    far = np.clip(np.trunc((x - 1) / 2).astype(int) + x % 2, 0, n_src - 1)
    return near, far


def upsample_bilinear(src):
    h, w, _ = src.shape
    y1, y2 = _bilinear_doubling_indices(2 * h, h)
    x1, x2 = _bilinear_doubling_indices(2 * w, w)
    p11, p12 = src[np.ix_(y1, x1)], src[np.ix_(y2, x1)]
    p21, p22 = src[np.ix_(y1, x2)], src[np.ix_(y2, x2)]
    return ((F32(9) * p11 + F32(3) * p12 + F32(3) * p21 + p22) * F32(0.0625)).astype(F32)


# ---------------------------------------------------------------- filters

def iir_coefficient(p0):
    """k of an "IIRB" layer from its first parameter, as the engine derives it."""
    return min(1.2, math.tan(math.pi / ((float(F32(p0) * F32(0.7) + F32(0.5))) * 2.0)))


def iir_rows(src, k, threshold):
    """kernel_iir_blur_horizontal on every row: forward, then backward over
    the forward result, each step limited to +-threshold around its input."""
    k, threshold, keep = F32(k), F32(threshold), F32(1) - F32(k)
    h, w, c = src.shape
    out = np.empty_like(src)
    s = src[:, 0, :].copy()
    for x in range(w):
        x_in = src[:, x, :]
        s = np.minimum(np.maximum(x_in * k + s * keep, x_in - threshold), x_in + threshold)
        out[:, x, :] = s
    for x in range(w - 1, -1, -1):
        x_in = out[:, x, :].copy()
        s = np.minimum(np.maximum(x_in * k + s * keep, x_in - threshold), x_in + threshold)
        out[:, x, :] = s
    return out


def iir_columns(src, k, threshold):
    return iir_rows(src.transpose(1, 0, 2), k, threshold).transpose(1, 0, 2).copy()


def bilateral(src, sigma, inv_edge_threshold):
    """kernel_bilateral_filter: first three channels, clamped window."""
    h, w, c = src.shape
    halo = max(0, min(50, int(min(50.0, 2.0 * float(sigma)))))
    spatial = F32(0.5) / (F32(sigma) * F32(sigma)) if halo > 0 else F32(0)
    rgb = src[:, :, :3]
    padded = np.pad(rgb, ((halo, halo), (halo, halo), (0, 0)), mode="edge")
    total = np.zeros_like(rgb)
    weights = np.zeros((h, w, 1), F32)
    for dy in range(-halo, halo + 1):
        for dx in range(-halo, halo + 1):
            sample = padded[halo + dy:halo + dy + h, halo + dx:halo + dx + w]
            d = np.abs(sample - rgb).sum(axis=2, keepdims=True)
            wgt = np.exp(-F32(dx * dx + dy * dy) * spatial - F32(0.5) * d * d * F32(inv_edge_threshold))
            total += wgt * sample
            weights += wgt
    out = src.copy()
    out[:, :, :3] = total / weights
    return out


def saturation(src, amount):
    out = src.copy()
    grey = (src[:, :, 0] + src[:, :, 1] + src[:, :, 2]) * F32(0.3333333333333333333)
    for ch in range(3):
        out[:, :, ch] = (src[:, :, ch] - grey) * F32(amount) + grey
    return out


def mix2(s, v, mix1, mix2_, bias, limit2, gate2, black_mask):
    v = v[:, :, :3].copy()
    s = s[:, :, :3]
    m = (v[..., 0] + 2 * v[..., 1] + v[..., 2]) * F32(0.25)
    over = np.abs(m) > limit2
    v[over] *= (F32(limit2) / np.abs(m[over]))[:, None]
    m = np.abs(v[..., 0] + 2 * v[..., 1] + v[..., 2]) * F32(0.25)
    low = m < gate2
    mid = ~low & (m < 2 * gate2)
    v[low] *= F32(0.5)
    n = (m[mid] - 2 * gate2) * F32(1.5) + 2 * gate2
    v[mid] *= (n / m[mid])[:, None]
    v *= F32(mix2_)
    a = s * F32(mix1) + F32(bias)
    if black_mask > 0.000001:
        b = (s[..., 0] + 2 * s[..., 1] + s[..., 2]) * F32(0.25)
        dark = b < black_mask
        t = b[dark] / F32(black_mask)
        mask = (1 - (1 - t) ** 2)[:, None]
        a[dark] = s[dark] * (1 - mask) + a[dark] * mask
    return (a + v).astype(F32)


def group_norm(layer, src):
    h, w, c = src.shape
    groups = layer.group_num
    size = c // groups
    mean = src.reshape(-1, c).mean(axis=0)
    group_mean = mean[:groups * size].reshape(groups, size).mean(axis=1).repeat(size)
    centred = src - group_mean
    var = (centred.reshape(-1, c) ** 2).mean(axis=0)
    group_var = var[:groups * size].reshape(groups, size).mean(axis=1).repeat(size)
    scale = layer.weights[:c] / np.sqrt(group_var + F32(0.01))
    return (centred * scale + layer.biases[:c]).astype(F32)


# ---------------------------------------------------------------- one model run

def _two_input(layer, a, b):
    if a.shape[:2] != b.shape[:2]:
        raise ValueError(f"{layer.type}: maps of different sizes {a.shape} and {b.shape}")
    t = layer.type
    if t == "conc":
        return np.concatenate([a, b], axis=2)
    if t == "mult":
        reps = a.shape[2] // b.shape[2] + 1
        return a * np.tile(b, (1, 1, reps))[:, :, :a.shape[2]]
    if a.shape[2] != b.shape[2]:
        raise ValueError(f"{layer.type}: channel counts {a.shape[2]} and {b.shape[2]} differ")
    if t == "add ":
        return a + b
    if t == "subt":
        return a - b
    if t == "Mix2":
        return mix2(a, b, *layer.params)
    raise NotImplementedError(f"two-input layer {t!r}")


def run_layer(layer, maps, model_input):
    t = layer.type
    if t == "none":
        return np.zeros((0, 0, 0), F32)
    if t == "inpu":
        return model_input
    if t == "zero":
        h, w, c = model_input.shape
        return np.zeros((h, w, layer.output_channels or c), F32)
    if layer.inputs[0] < 0:
        raise ValueError(f"{t}: input not connected")
    src = maps[layer.inputs[0]]
    if layer.input_channels and layer.input_channels != src.shape[2] and t in ("co2d", "sepa", "dens", "depw"):
        raise ValueError(f"{t}: file says {layer.input_channels} input channels, map has {src.shape[2]}")
    if layer.inputs[1] >= 0:
        return _two_input(layer, src, maps[layer.inputs[1]])
    if t == "co2d":
        return conv2d(layer, src)
    if t == "depw":
        return depthwise(layer, src)
    if t == "sepa":
        return separable(layer, src)
    if t == "dens":
        return dense(layer, src)
    if t == "maxp":
        return max_pool(layer, src)
    if t == "avg2":
        return average_pool(layer, src)
    if t == "ups2":
        return upsample_nearest(src)
    if t == "upsb":
        return upsample_bilinear(src)
    if t == "gavg":
        return src.mean(axis=(0, 1), dtype=np.float64).astype(F32).reshape(1, 1, -1)
    if t == "gmax":
        return src.max(axis=(0, 1)).reshape(1, 1, -1)
    if t == "inve":
        return (F32(1) - src).astype(F32)
    if t == "spli":
        return src[:, :, layer.start_channel:layer.start_channel + layer.output_channels].copy()
    if t in ("relu", "elu ", "lre1", "lre3"):
        return _act(t, src)
    if t == "Satu":
        return saturation(src, layer.params[0])
    if t == "Bila":
        return bilateral(src, layer.params[0], layer.params[1])
    if t == "IIRB":
        k = iir_coefficient(layer.params[0])
        return iir_columns(iir_rows(src, k, layer.params[1]), k, layer.params[1])
    if t == "IIRH":
        return iir_rows(src, layer.params[0], layer.params[1])
    if t == "IIRV":
        return iir_columns(src, layer.params[0], layer.params[1])
    if t == "grpn":
        return group_norm(layer, src)
    raise NotImplementedError(f"layer type {t!r} is not emulated")


def run_model(model, image, keep_maps=False):
    """Run every layer on a float32 (H, W, C) input; return the last layer's
    map (the model's result), or all maps with keep_maps."""
    image = np.ascontiguousarray(image, dtype=F32)
    maps = []
    for layer in model.layers:
        maps.append(np.ascontiguousarray(run_layer(layer, maps, image), dtype=F32))
    return maps if keep_maps else maps[-1]


# ---------------------------------------------------------------- resampling and tiling

def downscale_box(src, f):
    """imageDownscaleIntegral: mean of f x f blocks, remainder ignored."""
    h, w, c = src.shape
    oh, ow = h // f, w // f
    blocks = src[:oh * f, :ow * f].reshape(oh, f, ow, f, c)
    scale = F32(F32(1.0) / F32(f)) / F32(f)
    return (blocks.sum(axis=(1, 3), dtype=F32) * scale).astype(F32)


def upscale_bilinear(src, out_w, out_h):
    """imageUpscaleBilinear with its fixed -0.25 offset; the row fraction is
    taken from the clamped row, the column fraction from the unclamped one."""
    sh, sw, _ = src.shape
    ry = F32(sh) / F32(out_h)
    rx = F32(sw) / F32(out_w)
    sy = np.arange(out_h, dtype=F32) * ry - F32(0.25)
    y0 = np.maximum(0, np.floor(sy)).astype(int)
    fy = (sy - y0).astype(F32)[:, None, None]
    r0, r1 = np.minimum(y0, sh - 1), np.minimum(y0 + 1, sh - 1)
    sx = np.arange(out_w, dtype=F32) * rx - F32(0.25)
    xf = np.floor(sx).astype(int)
    fx = (sx - xf).astype(F32)[None, :, None]
    c0, c1 = np.clip(xf, 0, sw - 1), np.minimum(xf + 1, sw - 1)
    out = (src[np.ix_(r0, c0)] * (1 - fy) * (1 - fx) + src[np.ix_(r0, c1)] * (1 - fy) * fx
           + src[np.ix_(r1, c0)] * fy * (1 - fx) + src[np.ix_(r1, c1)] * fy * fx)
    return out.astype(F32)


def non_destructive_downscale(src, f):
    """(low, residue) with residue = up(low) - source."""
    low = downscale_box(src, f)
    residue = upscale_bilinear(low, src.shape[1], src.shape[0]) - src
    return low, residue.astype(F32)


def non_destructive_upsample(low, residue, f):
    up = upscale_bilinear(low, low.shape[1] * f, low.shape[0] * f)
    if residue is None:
        return up
    n = min(residue.shape[2], up.shape[2])
    up[:, :, :n] -= residue[:, :, :n]
    return up


def predict_by_tiles(image, network, tile=832, step=512, factor=-1):
    """The engine's tiled prediction (float variant). network maps a
    (tile, tile, C) float32 array to a (tile, tile, ch) array."""
    image = np.ascontiguousarray(image, dtype=F32)
    h, w, _ = image.shape
    k = abs(factor)
    full_step, full_tile = step * k, tile * k
    margin = int((full_tile - full_step) / 2)
    rows = math.ceil(F32(h) / F32(full_step))
    cols = math.ceil(F32(w) / F32(full_step))
    output = None
    ys = np.arange(full_tile)
    for r in range(rows):
        for c in range(cols):
            x0, y0 = c * full_step - margin, r * full_step - margin
            tile_px = image[np.ix_(np.clip(y0 + ys, 0, h - 1), np.clip(x0 + ys, 0, w - 1))]
            residue = None
            if k < 2:
                net_in = tile_px
            elif factor < 0:
                net_in, residue = non_destructive_downscale(tile_px, k)
            else:
                net_in = downscale_box(tile_px, k)
            result = np.asarray(network(net_in), dtype=F32)
            if result.shape[:2] != (tile, tile):
                raise ValueError(f"network returned {result.shape}, expected {tile} x {tile}")
            if k >= 2:
                result = non_destructive_upsample(result, residue, k)
            if output is None:
                output = np.zeros((h, w, result.shape[2]), F32)
            bh = min(full_step, h - r * full_step)
            bw = min(full_step, w - c * full_step)
            output[r * full_step:r * full_step + bh, c * full_step:c * full_step + bw] = \
                result[margin:margin + bh, margin:margin + bw]
    return output


# ---------------------------------------------------------------- the engine's choices

def face_size_input(image, size=256):
    """FaceSizePredict's area-averaged reduction of the photo to size x size.
    Boxes that would be empty (photo smaller than size) take the nearest row
    or column instead."""
    def boxes(n):
        ends = [max(1, min(n, (n - 1) * (i + 1) // (size - 1))) for i in range(size)]
        starts = [0] + ends[:-1]
        return [(a, b) if b > a else (min(a, n - 1), min(a, n - 1) + 1) for a, b in zip(starts, ends)]
    h, w, c = image.shape
    out = np.empty((size, size, c), F32)
    row_boxes, col_boxes = boxes(h), boxes(w)
    col_means = np.stack([image[:, a:b].mean(axis=1) for a, b in col_boxes], axis=1)
    for i, (a, b) in enumerate(row_boxes):
        out[i] = col_means[a:b].mean(axis=0)
    return out


def portrait_level(estimate):
    """Automatic portrait class: 1 close-up, 2 half-length, 3 full-length."""
    if estimate > 0.25 or estimate <= 0.001:
        return 1
    if estimate > 0.14:
        return 2
    return 3


def downscale_factor(width, height, level, base=60, scale_factor_percent=100):
    """CalcNetDownscaleK for a chosen level."""
    k = int(F32((width + height) // 2) / (F32(level * 1000 * base) / F32(scale_factor_percent)))
    k = min(k, 25)
    return 1 if k < 2 else k
