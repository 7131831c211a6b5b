#!/usr/bin/python3
"""Tests of the emulator's resampling and tiling, and of properties the
shipped networks must have whatever their tuning (run on the built files).

  test_networks.py [MODEL_DIR]     (default: resources/ of this checkout)
"""
import os
import sys
import unittest

import numpy as np

import cnn_format
import layer_emulator as emulator
from skin_metrics import ycrcb

MODEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


def luma(rgb):
    return rgb @ np.array([0.299, 0.587, 0.114], np.float32)


class ResamplingAndTiling(unittest.TestCase):
    def test_bilinear_enlargement_extrapolates_the_first_row(self):
        rows = np.array([[[0.0]], [[1.0]]], np.float32)  # 1 wide, 2 high
        out = emulator.upscale_bilinear(rows, 1, 4)
        np.testing.assert_allclose(out[:, 0, 0], [-0.25, 0.25, 0.75, 1.0], atol=1e-6)

    def test_bilinear_doubling_takes_the_neighbour_on_the_near_side(self):
        near, far = emulator._bilinear_doubling_indices(6, 3)
        self.assertEqual(list(zip(near, far)), [(0, 0), (0, 1), (1, 0), (1, 2), (2, 1), (2, 2)])

    def test_reduction_and_enlargement_restore_an_unchanged_tile(self):
        rng = np.random.default_rng(1)
        for factor, size in ((2, 64), (3, 63)):
            source = rng.random((size, size, 3), dtype=np.float32)
            low, residue = emulator.non_destructive_downscale(source, factor)
            restored = emulator.non_destructive_upsample(low, residue, factor)
            np.testing.assert_allclose(restored, source, atol=1e-5)

    def test_tiled_identity_returns_the_photo(self):
        rng = np.random.default_rng(2)
        cases = [((100, 100), -1), ((1025, 300), -1), ((900, 700), -2), ((700, 1300), 2)]
        for (w, h), factor in cases:
            photo = rng.random((h, w, 3), dtype=np.float32)
            out = emulator.predict_by_tiles(photo, lambda tile: tile, 832, 512, factor)
            if factor < 0:  # the residue brings back every detail
                np.testing.assert_allclose(out, photo, atol=1e-5, err_msg=f"{w}x{h} factor {factor}")
            else:  # plain reduction: only the local mean survives
                self.assertLess(abs(float(out.mean() - photo.mean())), 0.01)

    def test_tiles_are_cut_where_the_engine_cuts_them(self):
        # A network that writes each tile's running number shows the grid.
        count = iter(range(100))
        photo = np.zeros((600, 1025, 3), np.float32)
        out = emulator.predict_by_tiles(photo, lambda tile: np.full(tile.shape, next(count), np.float32), 832, 512, -1)
        self.assertEqual(out[0, 511, 0], 0)
        self.assertEqual(out[0, 512, 0], 1)
        self.assertEqual(out[0, 1024, 0], 2)  # 1025 wide: a third column of one pixel
        self.assertEqual(out[599, 0, 0], 3)   # second row of tiles

    def test_face_size_input_averages_boxes(self):
        photo = np.zeros((512, 512, 3), np.float32)
        photo[:, 256:] = 1.0
        small = emulator.face_size_input(photo)
        self.assertEqual(small.shape, (256, 256, 3))
        self.assertAlmostEqual(float(small[:, :127].max()), 0.0)
        self.assertAlmostEqual(float(small[:, 129:].min()), 1.0)

    def test_downscale_factor_matches_the_documented_cases(self):
        self.assertEqual(emulator.downscale_factor(6000, 4000, 1), 8)
        self.assertEqual(emulator.downscale_factor(6000, 4000, 2), 4)
        self.assertEqual(emulator.downscale_factor(6000, 4000, 3), 2)
        self.assertEqual(emulator.downscale_factor(1000, 1000, 1), 1)
        self.assertEqual(emulator.downscale_factor(40000, 30000, 1), 25)


def skin_field(size, cr_bump=None):
    """A flat light-skin image (Y 170, Cb 108, Cr 148) with optional extra Cr."""
    y = np.full((size, size), 170.0)
    cb = np.full((size, size), 108.0)
    cr = np.full((size, size), 148.0) + (0 if cr_bump is None else cr_bump)
    r = y + 1.402 * (cr - 128)
    b = y + 1.772 * (cb - 128)
    g = (y - 0.299 * r - 0.114 * b) / 0.587
    return (np.stack([r, g, b], 2) / 255.0).astype(np.float32)


class SkinRednessProperties(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model = cnn_format.load_model(os.path.join(MODEL_DIR, "SkinRedness.cnn"))

    def run_model(self, image):
        return emulator.run_model(self.model, image)

    def test_output_has_the_input_shape(self):
        image = np.random.default_rng(3).random((96, 64, 3), dtype=np.float32)
        self.assertEqual(self.run_model(image).shape, image.shape)

    def test_luma_never_changes(self):
        image = np.random.default_rng(4).uniform(0.05, 0.95, (128, 128, 3)).astype(np.float32)
        image[32:96, 32:96] = skin_field(64, np.random.default_rng(5).normal(0, 6, (64, 64)))
        out = self.run_model(image)
        self.assertGreater(np.abs(out - image).max(), 0.01)  # something did change
        np.testing.assert_allclose(luma(out), luma(image), atol=2e-5)

    def test_colours_far_from_skin_stay(self):
        patches = [(0.1, 0.3, 0.8), (0.2, 0.7, 0.2), (0.5, 0.5, 0.5), (0.9, 0.9, 0.9), (0.8, 0.1, 0.1),
                   (0.05, 0.04, 0.04), (0.9, 0.5, 0.1)]  # blue, green, grey, white, flag red, black, orange
        image = np.concatenate([np.broadcast_to(np.float32(p), (64, 32, 3)) for p in patches], axis=1).copy()
        np.testing.assert_allclose(self.run_model(image), image, atol=2e-3)

    def test_red_blotches_on_skin_fade(self):
        size = 160
        yy, xx = np.mgrid[0:size, 0:size]
        bumps = sum(10.0 * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * 6.0 ** 2))
                    for cx, cy in ((50, 50), (110, 60), (80, 115)))
        image = skin_field(size, bumps)
        out = self.run_model(image)
        _, cr_in, _ = ycrcb(image)
        _, cr_out, _ = ycrcb(out)
        inner = np.s_[20:-20, 20:-20]
        spread_in = cr_in[inner].max() - cr_in[inner].min()
        spread_out = cr_out[inner].max() - cr_out[inner].min()
        self.assertLess(spread_out, 0.5 * spread_in)
        self.assertLess(cr_out[inner].mean(), cr_in[inner].mean())  # and a little less red overall

    def test_even_skin_only_loses_a_little_red(self):
        image = skin_field(64)
        _, cr_in, cb_in = ycrcb(image)
        _, cr_out, cb_out = ycrcb(self.run_model(image))
        shift = cr_out - cr_in
        self.assertTrue(np.all(shift < 0) and np.all(shift > -2.0), (shift.min(), shift.max()))
        np.testing.assert_allclose(cb_out, cb_in, atol=0.05)


class FaceSizeProperties(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model = cnn_format.load_model(os.path.join(MODEL_DIR, "regression_facesize.cnn"))

    def estimate(self, image):
        out = emulator.run_model(self.model, image)
        self.assertEqual(out.shape, (1, 1, 1))
        return float(out[0, 0, 0])

    def test_no_skin_means_no_person(self):
        for colour in ((0.2, 0.4, 0.8), (0.5, 0.5, 0.5), (0.1, 0.6, 0.2)):
            self.assertLessEqual(self.estimate(np.broadcast_to(np.float32(colour), (256, 256, 3)).copy()), 0.001)

    def test_a_larger_face_gives_a_larger_estimate(self):
        yy, xx = np.mgrid[0:256, 0:256]
        background = np.broadcast_to(np.float32((0.2, 0.3, 0.5)), (256, 256, 3))
        skin = skin_field(256)
        estimates = []
        for radius in (10, 25, 45, 70):
            face = ((xx - 128) ** 2 + ((yy - 80) * 1.3) ** 2) < radius ** 2
            estimates.append(self.estimate(np.where(face[..., None], skin, background)))
        self.assertEqual(estimates, sorted(estimates))
        self.assertGreater(estimates[-1], 0.25)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[-1].startswith("-"):
        MODEL_DIR = sys.argv.pop()
    unittest.main()
