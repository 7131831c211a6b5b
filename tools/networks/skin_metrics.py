#!/usr/bin/python3
"""Skin-retouch quality figures for a before/after pair of one photo.

The five figures, all on the 0..255 scale of 8-bit YCrCb (BT.601, full range):

  blotchiness  std over the skin region of Cr band-passed between Gaussian
               blurs of sigma 1 % and 8 % of the face height
  redness      mean Cr over the skin region
  detail       correlation, over the skin region, of high-pass luma (Y minus
               its Gaussian blur of sigma 0.5 % of the face height) before
               and after
  spill        mean absolute change of R, G, B over the pixels that are not
               skin-coloured

The skin region is the face box intersected with the skin-coloured pixels of
the *before* image, so both images are measured on the same pixels. The face
box comes from OpenCV's frontal-face cascade (largest face) unless one is
given with --face.

Usage:
  skin_metrics.py BEFORE AFTER [--face X,Y,W,H]
BEFORE and AFTER are image files OpenCV reads (8 or 16 bit, or float PFM /
TIFF in 0..1) or .npy float arrays (H x W x 3, RGB, 0..1).
"""
import argparse
import sys

import cv2
import numpy as np
from scipy import ndimage

CASCADE_PATH = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"

# Skin-coloured pixels: the usual fixed box in the CrCb plane.
SKIN_CR = (133.0, 173.0)
SKIN_CB = (77.0, 127.0)


def load_rgb(path):
    """Image file -> float32 RGB array in 0..1."""
    if path.endswith(".npy"):
        image = np.load(path).astype(np.float32)
        return image[:, :, :3]
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED | cv2.IMREAD_ANYDEPTH | cv2.IMREAD_COLOR)
    if image is None:
        raise SystemExit(f"cannot read {path}")
    if image.ndim == 2:
        image = np.stack([image] * 3, axis=2)
    image = image[:, :, 2::-1]  # BGR(A) -> RGB
    if image.dtype == np.uint8:
        return image.astype(np.float32) / 255.0
    if image.dtype == np.uint16:
        return image.astype(np.float32) / 65535.0
    return image.astype(np.float32)


def ycrcb(rgb):
    """float RGB 0..1 -> Y, Cr, Cb planes on the 0..255 scale (no rounding)."""
    r, g, b = (rgb[:, :, i] * 255.0 for i in range(3))
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cr = (r - y) * 0.713 + 128.0
    cb = (b - y) * 0.564 + 128.0
    return y, cr, cb


def skin_coloured(rgb):
    _, cr, cb = ycrcb(rgb)
    return (cr >= SKIN_CR[0]) & (cr <= SKIN_CR[1]) & (cb >= SKIN_CB[0]) & (cb <= SKIN_CB[1])


def detect_face(rgb):
    """Largest frontal face as (x, y, w, h), or None."""
    grey = cv2.cvtColor(np.clip(rgb * 255.0 + 0.5, 0, 255).astype(np.uint8), cv2.COLOR_RGB2GRAY)
    cascade = cv2.CascadeClassifier(CASCADE_PATH)
    if cascade.empty():
        raise SystemExit(f"cannot load the face cascade {CASCADE_PATH} (package opencv-data)")
    faces = cascade.detectMultiScale(grey, scaleFactor=1.1, minNeighbors=5, minSize=(20, 20))
    if len(faces) == 0:
        return None
    x, y, w, h = max(faces, key=lambda f: f[2] * f[3])
    return int(x), int(y), int(w), int(h)


def skin_region(rgb, face):
    x, y, w, h = face
    box = np.zeros(rgb.shape[:2], bool)
    box[y:y + h, x:x + w] = True
    return box & skin_coloured(rgb)


def blur(plane, sigma):
    return ndimage.gaussian_filter(plane.astype(np.float64), sigma, mode="nearest")


def blur_within(plane, weight, sigma):
    """Gaussian blur that averages only the pixels where weight is 1
    (normalised convolution); elsewhere the result is not used."""
    num = blur(plane * weight, sigma)
    den = blur(weight.astype(np.float64), sigma)
    return num / np.maximum(den, 1e-9)


def blotchiness(cr, region, face_height, within=None):
    """Std over region of Cr band-passed between sigma 1 % and 8 % of the
    face height. With within (the skin-coloured pixels), both blurs average
    skin only, so the contrast of skin against hair, eyes or background does
    not count as blotches."""
    if within is None:
        band = blur(cr, 0.01 * face_height) - blur(cr, 0.08 * face_height)
    else:
        band = blur_within(cr, within, 0.01 * face_height) - blur_within(cr, within, 0.08 * face_height)
    return float(np.std(band[region]))


def high_pass_luma(y, face_height):
    return y - blur(y, 0.005 * face_height)


def measure(before, after, face=None):
    """All figures for one pair; before and after are float RGB 0..1 arrays."""
    if before.shape != after.shape:
        raise ValueError(f"size mismatch: {before.shape} vs {after.shape}")
    if face is None:
        face = detect_face(before)
        if face is None:
            raise ValueError("no face found; give one with --face")
    face_height = face[3]
    region = skin_region(before, face)
    skin = skin_coloured(before)
    not_skin = ~skin
    y0, cr0, _ = ycrcb(before)
    y1, cr1, _ = ycrcb(after)
    hp0 = high_pass_luma(y0, face_height)[region]
    hp1 = high_pass_luma(y1, face_height)[region]
    change = np.abs(after.astype(np.float64) - before) * 255.0
    return {
        "face": face,
        "skin_pixels": int(region.sum()),
        "blotchiness": (blotchiness(cr0, region, face_height, skin),
                        blotchiness(cr1, region, face_height, skin)),
        "blotchiness_plain": (blotchiness(cr0, region, face_height), blotchiness(cr1, region, face_height)),
        "redness": (float(cr0[region].mean()), float(cr1[region].mean())),
        "detail": float(np.corrcoef(hp0, hp1)[0, 1]),
        "spill": float(change[not_skin].mean()) if not_skin.any() else 0.0,
    }


def targets_met(figures):
    """The quality targets: blotchiness -40 %, redness down, detail >= 0.9, spill <= 1."""
    b0, b1 = figures["blotchiness"]
    r0, r1 = figures["redness"]
    return {
        "blotchiness": b1 <= 0.6 * b0,
        "redness": r1 < r0,
        "detail": figures["detail"] >= 0.9,
        "spill": figures["spill"] <= 1.0,
    }


def report(name, figures):
    b0, b1 = figures["blotchiness"]
    r0, r1 = figures["redness"]
    ok = targets_met(figures)
    mark = {True: "ok", False: "MISSED"}
    lines = [
        f"{name}: face box {figures['face']}, skin region {figures['skin_pixels']} px",
        f"  blotchiness {b0:7.3f} -> {b1:7.3f}  ({100.0 * (b1 - b0) / b0:+.1f} %)  {mark[ok['blotchiness']]}",
        f"  (plain)     {figures['blotchiness_plain'][0]:7.3f} -> {figures['blotchiness_plain'][1]:7.3f}"
        f"  ({100.0 * (figures['blotchiness_plain'][1] / figures['blotchiness_plain'][0] - 1):+.1f} %)",
        f"  redness     {r0:7.2f} -> {r1:7.2f}  ({r1 - r0:+.2f})  {mark[ok['redness']]}",
        f"  detail      {figures['detail']:7.4f}  {mark[ok['detail']]}",
        f"  spill       {figures['spill']:7.3f}  {mark[ok['spill']]}",
    ]
    return "\n".join(lines)


def parse_box(text):
    parts = [int(v) for v in text.split(",")]
    if len(parts) != 4:
        raise argparse.ArgumentTypeError("face box is X,Y,W,H")
    return tuple(parts)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--face", type=parse_box, help="face box X,Y,W,H instead of the cascade")
    args = parser.parse_args(argv)
    figures = measure(load_rgb(args.before), load_rgb(args.after), args.face)
    print(report(args.after, figures))
    return 0 if all(targets_met(figures).values()) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
