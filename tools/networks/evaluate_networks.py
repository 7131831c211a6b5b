#!/usr/bin/python3
"""Measures the shipped networks on packaged photos, through the emulator.

For each portrait it does what the application does: the portrait-scale
network on the photo's 256 x 256 reduction gives the face size, the face size
gives the portrait class and the factor K, and SkinRedness runs over the photo
in 832 x 832 tiles with step 512 and factor -K. The result is clamped to 0..1
and measured against the photo (skin_metrics.py).

Usage:
  evaluate_networks.py [--check] [--save DIR] [--nn-run PATH] [--engine-output DIR] [MODEL_DIR]
MODEL_DIR defaults to resources/ of this checkout. --check exits 1 unless
every quality target and every portrait class holds, and the model files
decode and re-encode byte for byte. --save writes each result as DIR/NAME.npy
(float RGB) for a look. --nn-run runs every tile through the engine (the
nn-run tool on the whole model) instead of the emulator, the tiling around it
still emulated; --engine-output measures results made elsewhere (for instance
by nn-run --tile) from DIR/NAME.npy or DIR/NAME.pfm.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import cnn_format
import layer_emulator as emulator
import skin_metrics as metrics

SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data/"
OPENCV = "/usr/share/doc/opencv-doc/examples/data/"

# name: (path, portrait class the photo is: 1 close-up, 2 half-length, 3 full-length)
PORTRAITS = {
    "grace_hopper": ("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg", 1),
    "astronaut": (SKIMAGE + "astronaut.png", 2),
    "messi5": (OPENCV + "messi5.jpg", 3),
}
# Photos without a person: reported, not asserted.
NO_PERSON = {
    "coffee": SKIMAGE + "coffee.png",
    "chelsea": SKIMAGE + "chelsea.png",
    "rocket": SKIMAGE + "rocket.jpg",
    "motorcycle": SKIMAGE + "motorcycle_left.png",
    "fruits": OPENCV + "fruits.jpg",
    "home": OPENCV + "home.jpg",
    "butterfly": OPENCV + "butterfly.jpg",
    "building": OPENCV + "building.jpg",
}
CLASS_NAMES = {1: "close-up", 2: "half-length", 3: "full-length"}


def face_size(model, photo):
    return float(emulator.run_model(model, emulator.face_size_input(photo)).ravel()[0])


def true_class(face_height_share):
    """The class a face of this relative height belongs to (0 = no person)."""
    if face_height_share > 0.25:
        return 1
    if face_height_share > 0.14:
        return 2
    return 3 if face_height_share > 0.001 else 0


def engine_network(nn_run, model_path):
    """A network that runs each tile through the engine's nn-run tool."""
    def run(tile):
        with tempfile.TemporaryDirectory() as folder:
            source, result = os.path.join(folder, "in.raw"), os.path.join(folder, "out.raw")
            tile.astype("<f4").tofile(source)
            h, w, c = tile.shape
            subprocess.run([nn_run, model_path, source, str(w), str(h), str(c), result],
                           check=True, stdout=subprocess.DEVNULL)
            return np.fromfile(result, "<f4").reshape(h, w, -1)
    return run


def retouch(network, photo, k):
    out = emulator.predict_by_tiles(photo, network, 832, 512, -k)
    return np.clip(out, 0.0, 1.0)


def load_result(directory, name):
    for extension in (".npy", ".pfm"):
        path = os.path.join(directory, name + extension)
        if os.path.exists(path):
            return metrics.load_rgb(path)
    raise SystemExit(f"no result for {name} in {directory}")


def round_trip_ok(path):
    with open(path, "rb") as f:
        data = f.read()
    return cnn_format.write_model(cnn_format.read_model(data)) == data


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model_dir", nargs="?", default=os.path.join(here, "..", "..", "resources"))
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--save")
    parser.add_argument("--nn-run")
    parser.add_argument("--engine-output")
    args = parser.parse_args(argv)

    skin_path = os.path.join(args.model_dir, "SkinRedness.cnn")
    face_path = os.path.join(args.model_dir, "regression_facesize.cnn")
    failures = []
    for path in (skin_path, face_path):
        if not round_trip_ok(path):
            failures.append(f"{path} does not re-encode to the same bytes")
    skin_model = cnn_format.load_model(skin_path)
    face_model = cnn_format.load_model(face_path)
    print(f"SkinRedness: {len(skin_model.layers)} layers; regression_facesize: {len(face_model.layers)} layers")
    if args.nn_run:
        skin_network = engine_network(args.nn_run, skin_path)
        print("tiles run by", args.nn_run)
    else:
        skin_network = lambda tile: emulator.run_model(skin_model, tile)  # noqa: E731

    for name, (path, expected) in PORTRAITS.items():
        photo = metrics.load_rgb(path)
        h, w, _ = photo.shape
        estimate = face_size(face_model, photo)
        level = emulator.portrait_level(estimate)
        k = emulator.downscale_factor(w, h, level)
        print(f"\n{name} ({w} x {h}): face size {estimate:.4f} -> {CLASS_NAMES[level]}, K = {k}")
        if level != expected:
            failures.append(f"{name}: class {CLASS_NAMES[level]}, expected {CLASS_NAMES[expected]}")
        start = time.time()
        if args.engine_output:
            result = load_result(args.engine_output, name)
        else:
            result = retouch(skin_network, photo, k)
        figures = metrics.measure(photo, result)
        print(metrics.report(name, figures) + f"\n  ({time.time() - start:.1f} s)")
        failures += [f"{name}: {target} target missed" for target, ok in metrics.targets_met(figures).items()
                     if not ok]
        if args.save:
            os.makedirs(args.save, exist_ok=True)
            np.save(os.path.join(args.save, name + ".npy"), result)

    print("\nphotos without a person (0.001 or less is 'no person'):")
    for name, path in NO_PERSON.items():
        estimate = face_size(face_model, metrics.load_rgb(path))
        print(f"  {name:12s} {estimate:.4f}  ({CLASS_NAMES[emulator.portrait_level(estimate)]})")

    if failures:
        print("\n" + "\n".join(failures))
    return 1 if args.check and failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
