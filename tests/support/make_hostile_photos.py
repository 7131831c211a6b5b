#!/usr/bin/env python3
"""Hostile and edge-case photo files for the loader's tests and its fuzzer.

Usage: make_hostile_photos.py OUTPUT_FOLDER

Copies the damaged and unusual images that Debian packages ship as their own
test data (Go's image decoders with PngSuite, goexif's EXIF samples and
corrupt files), then derives more from them: files cut short, headers that
claim enormous or empty sizes, broken EXIF directories and broken colour
profiles. Nothing here is kept in the repository; every file is made anew.

OUTPUT_FOLDER/manifest.tsv lists each file with its kind and, for headers
patched here, the width and height the header claims (0 0 otherwise):
    name <TAB> kind <TAB> claimed width <TAB> claimed height
Kinds: packaged, truncated, size, exif, profile. Packages that are missing
are skipped; exiftool and ImageMagick's convert are used when present.
"""

import os
import shutil
import struct
import subprocess
import sys
import zlib

GO_IMAGE = "/usr/share/go-1.19/src/image/"
GOEXIF = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/"
PACKAGED_FOLDERS = [GO_IMAGE + "testdata", GO_IMAGE + "png/testdata", GO_IMAGE + "png/testdata/pngsuite",
                    GOEXIF + "corrupt"]
# A handful of the EXIF samples: different cameras, byte orders and orientations.
GOEXIF_SAMPLES = ["f1-exif.jpg", "f6-exif.jpg", "f8-exif.jpg", "has-lens-info.jpg", "geodegrees_as_string.jpg",
                  "2004-01-11-22-45-15-sep-2004-01-11-22-45-15a.jpg", "FailedHash-NoDate-sep-remembory.jpg"]
IMAGE_EXTENSIONS = (".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".webp")


class Corpus:
    def __init__(self, folder):
        self.folder = folder
        self.rows = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def add(self, name, data, kind, width=0, height=0):
        with open(self.path(name), "wb") as out:
            out.write(data)
        self.rows.append((name, kind, width, height))

    def write_manifest(self):
        with open(self.path("manifest.tsv"), "w") as out:
            for row in self.rows:
                out.write("%s\t%s\t%d\t%d\n" % row)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tool(name):
    return shutil.which(name) is not None


def run(*command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


# ---------------------------------------------------------------------------
# Header patches: each returns the file with another claimed size, or None.
# ---------------------------------------------------------------------------

def png_with_size(png, width, height):
    """IHDR is the first chunk; its CRC is fixed so that only the size is wrong."""
    if png[12:16] != b"IHDR":
        return None
    ihdr = b"IHDR" + struct.pack(">II", width, height) + png[24:29]
    return png[:12] + ihdr + struct.pack(">I", zlib.crc32(ihdr) & 0xFFFFFFFF) + png[33:]


def jpeg_with_size(jpeg, width, height):
    """Rewrites the frame header (SOFn) found by walking the markers."""
    pos = 2
    while pos + 9 <= len(jpeg) and jpeg[pos] == 0xFF:
        marker = jpeg[pos + 1]
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return jpeg[:pos + 5] + struct.pack(">HH", height, width) + jpeg[pos + 9:]
        pos += 2 + length
    return None


def bmp_with_size(bmp, width, height):
    return bmp[:18] + struct.pack("<ii", width, height) + bmp[26:]


def tiff_with_size(tiff, width, height):
    """Width (256) and length (257) of the first directory become LONGs."""
    order = "<" if tiff[:2] == b"II" else ">"
    data = bytearray(tiff)
    ifd = struct.unpack(order + "I", tiff[4:8])[0]
    count = struct.unpack(order + "H", tiff[ifd:ifd + 2])[0]
    for i in range(count):
        entry = ifd + 2 + 12 * i
        tag = struct.unpack(order + "H", tiff[entry:entry + 2])[0]
        if tag in (256, 257):
            value = width if tag == 256 else height
            data[entry + 2:entry + 12] = struct.pack(order + "HII", 4, 1, value)
    return bytes(data)


def psd_with_size(psd, width, height, version):
    """Version 2 (large document) allows sides up to 300000."""
    return psd[:4] + struct.pack(">H", version) + psd[6:14] + struct.pack(">II", height, width) + psd[22:]


def tga_with_size(tga, width, height):
    return tga[:12] + struct.pack("<HH", width, height) + tga[16:]


def gif_with_size(gif, width, height):
    """The logical screen and the first image descriptor both claim the size."""
    data = bytearray(gif)
    data[6:10] = struct.pack("<HH", width, height)
    descriptor = data.find(b",", 13)
    if descriptor > 0:
        data[descriptor + 5:descriptor + 9] = struct.pack("<HH", width, height)
    return bytes(data)


def webp_with_size(webp, width, height):
    """A lossy frame header: 14-bit sides after the start code 9d 01 2a."""
    start = webp.find(b"\x9d\x01\x2a")
    if start < 0:
        return None
    return webp[:start + 3] + struct.pack("<HH", width & 0x3FFF, height & 0x3FFF) + webp[start + 7:]


# ---------------------------------------------------------------------------
# EXIF and profile damage
# ---------------------------------------------------------------------------

def exif_tiff_header(jpeg):
    """Offset of the TIFF header inside the JPEG's EXIF segment, or -1."""
    start = jpeg.find(b"Exif\x00\x00")
    return -1 if start < 0 else start + 6


def broken_exif_variants(jpeg):
    """(name, bytes) pairs: the first directory made unreadable in several ways."""
    base = exif_tiff_header(jpeg)
    if base < 0 or jpeg[base:base + 2] not in (b"II", b"MM"):
        return []
    order = "<" if jpeg[base:base + 2] == b"II" else ">"
    ifd = base + struct.unpack(order + "I", jpeg[base + 4:base + 8])[0]
    count = struct.unpack(order + "H", jpeg[ifd:ifd + 2])[0]
    first_entry = ifd + 2
    next_link = ifd + 2 + 12 * count

    def patched(offset, fmt, value):
        return jpeg[:offset] + struct.pack(order + fmt, value) + jpeg[offset + struct.calcsize(fmt):]

    variants = [
        ("ifd-count-65535", patched(ifd, "H", 0xFFFF)),
        ("ifd-offset-beyond-file", patched(base + 4, "I", 0xFFFFFFF0)),
        ("entry-count-huge", patched(first_entry + 4, "I", 0x7FFFFFFF)),
        ("entry-type-invalid", patched(first_entry + 2, "H", 0xBEEF)),
        ("next-ifd-loops-to-itself", patched(next_link, "I", ifd - base)),
        ("byte-order-garbage", jpeg[:base] + b"XY" + jpeg[base + 2:]),
    ]
    # The APP1 segment claiming more bytes than the file has.
    app1 = jpeg.rfind(b"\xff\xe1", 0, base)
    if app1 >= 0:
        variants.append(("segment-longer-than-file", jpeg[:app1 + 2] + b"\xff\xff" + jpeg[app1 + 4:]))
    return variants


def jpeg_with_segment_after_soi(jpeg, segment):
    return jpeg[:2] + segment + jpeg[2:]


def photoshop_segment(resources):
    """APP13 with image resources, (id, data) each, and no names."""
    body = b"Photoshop 3.0\x00"
    for resource_id, data in resources:
        body += b"8BIM" + struct.pack(">H", resource_id) + b"\x00\x00" + struct.pack(">I", len(data)) + data
        body += b"\x00" if len(data) % 2 else b""
    return b"\xff\xed" + struct.pack(">H", len(body) + 2) + body


def jpeg_with_app2_profiles(jpeg, chunks):
    """Inserts APP2 ICC_PROFILE segments, (sequence, total, payload) each, after SOI."""
    segments = b""
    for sequence, total, payload in chunks:
        body = b"ICC_PROFILE\x00" + bytes([sequence, total]) + payload
        segments += b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body
    return jpeg[:2] + segments + jpeg[2:]


def png_with_chunk(png, chunk_type, data):
    """Inserts a chunk (with a correct CRC) right after IHDR."""
    chunk = chunk_type + data
    return png[:33] + struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF) + png[33:]


def icc_header_claiming(size):
    """128 bytes that start like a profile claiming `size` bytes, then nothing."""
    header = bytearray(128)
    header[0:4] = struct.pack(">I", size)
    header[12:16] = b"mntr"
    header[16:20] = b"RGB "
    header[20:24] = b"XYZ "
    header[36:40] = b"acsp"
    return bytes(header) + struct.pack(">I", 0x7FFFFFFF)  # tag count


# ---------------------------------------------------------------------------

def copy_packaged(corpus):
    for folder in PACKAGED_FOLDERS:
        if not os.path.isdir(folder):
            continue
        prefix = "pkg-" + os.path.relpath(folder, "/usr/share").replace("/", "_")[-24:] + "-"
        for name in sorted(os.listdir(folder)):
            source = os.path.join(folder, name)
            if os.path.isfile(source) and name.lower().endswith(IMAGE_EXTENSIONS):
                corpus.add(prefix + name, read(source), "packaged")
    for name in GOEXIF_SAMPLES:
        source = GOEXIF + "samples/" + name
        if os.path.isfile(source):
            corpus.add("pkg-goexif-" + name, read(source), "packaged")


def seeds(corpus):
    """Clean files in the formats photos come in, from a packaged test image."""
    files = {}
    png = GO_IMAGE + "testdata/video-001.png"
    jpeg = GO_IMAGE + "testdata/video-001.jpeg"
    if os.path.isfile(png):
        files[".png"] = read(png)
    if os.path.isfile(jpeg):
        files[".jpg"] = read(jpeg)
    exif_sample = GOEXIF + "samples/f6-exif.jpg"
    if os.path.isfile(exif_sample):
        files["-exif.jpg"] = read(exif_sample)
    if tool("convert") and os.path.isfile(png):
        for extension in (".tif", ".bmp", ".webp", ".psd", ".tga", ".gif", ".ppm"):
            target = corpus.path("seed" + extension)
            if run("convert", png, target):
                files[extension] = read(target)
                os.remove(target)
    return files


def add_truncated(corpus, files):
    for extension, data in files.items():
        for keep, label in ((len(data) // 2, "half"), (len(data) - 1, "less-one"), (200, "200-bytes"),
                            (16, "16-bytes")):
            corpus.add("cut-%s%s" % (label, extension), data[:keep], "truncated")
    if ".jpg" in files:  # premature end: no end-of-image marker, last scan cut
        corpus.add("cut-no-eoi.jpg", files[".jpg"][:-2], "truncated")
    if ".png" in files:  # no IEND, and the image data cut mid-chunk
        png = files[".png"]
        corpus.add("cut-no-iend.png", png[:png.rfind(b"IEND") - 4], "truncated")


def add_sizes(corpus, files):
    claims = [(100000, 100000, "1e10-pixels"), (65500, 65500, "65500-square"), (0x7FFFFFFF, 1, "int32-wide"),
              (1, 0x7FFFFFFF, "int32-tall"), (8000, 8000, "8000-square"), (0, 0, "empty"), (0, 480, "no-width")]
    patchers = {
        ".png": lambda d, w, h: png_with_size(d, w, h),
        ".jpg": lambda d, w, h: jpeg_with_size(d, w, h) if w <= 65535 and h <= 65535 else None,
        ".bmp": lambda d, w, h: bmp_with_size(d, w, h),
        ".tif": lambda d, w, h: tiff_with_size(d, w, h),
        ".tga": lambda d, w, h: tga_with_size(d, w, h) if w <= 65535 and h <= 65535 else None,
        ".gif": lambda d, w, h: gif_with_size(d, w, h) if w <= 65535 and h <= 65535 else None,
        ".webp": lambda d, w, h: webp_with_size(d, w, h) if w <= 16383 and h <= 16383 else None,
    }
    for extension, patch in patchers.items():
        if extension not in files:
            continue
        for width, height, label in claims:
            data = patch(files[extension], width, height)
            if data is not None:
                corpus.add("size-%s%s" % (label, extension), data, "size", width, height)
    if ".webp" in files:
        corpus.add("size-16383-square.webp", webp_with_size(files[".webp"], 16383, 16383), "size", 16383, 16383)
    if ".bmp" in files:  # negative height: a top-down bitmap, as tall as it gets
        corpus.add("size-top-down-int32.bmp", bmp_with_size(files[".bmp"], 0x7FFFFFFF, -0x7FFFFFFF), "size",
                   0x7FFFFFFF, 0x7FFFFFFF)
    if ".psd" in files:
        corpus.add("size-large-document.psd", psd_with_size(files[".psd"], 300000, 300000, 2), "size", 300000, 300000)
        corpus.add("size-30000-square.psd", psd_with_size(files[".psd"], 30000, 30000, 1), "size", 30000, 30000)
    # Plain-text headers need no seed.
    corpus.add("size-1e10-pixels.ppm", b"P6\n100000 100000\n255\n" + bytes(64), "size", 100000, 100000)
    corpus.add("size-8000-square.ppm", b"P6\n8000 8000\n255\n" + bytes(64), "size", 8000, 8000)


def add_exif(corpus, files):
    source = files.get("-exif.jpg")
    if source is None:
        return
    for label, data in broken_exif_variants(source):
        corpus.add("exif-%s.jpg" % label, data, "exif")
    if tool("exiftool"):
        # Orientation values no camera writes.
        for value in (0, 9, 65535):
            target = corpus.path("exif-orientation-%d.jpg" % value)
            with open(target, "wb") as out:
                out.write(source)
            if run("exiftool", "-q", "-q", "-overwrite_original", "-n", "-Orientation=%d" % value, target):
                corpus.rows.append((os.path.basename(target), "exif", 0, 0))
            else:
                os.remove(target)
    # A broken EXIF segment where libjpeg still finds it: after bytes it
    # skips, or after a marker it does not know (which it reads as two bytes).
    broken = dict(broken_exif_variants(source)).get("ifd-count-65535")
    if broken is not None:
        corpus.add("exif-after-skipped-bytes.jpg", jpeg_with_segment_after_soi(broken, b"garbage"), "exif")
        corpus.add("exif-after-unknown-marker.jpg", jpeg_with_segment_after_soi(broken, b"\xff\xf2\x8c\xf3"), "exif")
    # Photoshop segments whose IPTC block is empty or runs past its resource.
    iptc_record = b"\x1c\x02\x78" + struct.pack(">H", 5) + b"title"
    for label, resources in (("iptc-empty", [(0x0404, b"")]),
                             ("iptc-record-past-end", [(0x0404, iptc_record[:-2])]),
                             ("iptc-resource-past-end", [(0x0404, iptc_record)])):
        segment = photoshop_segment(resources)
        if label == "iptc-resource-past-end":  # the resource claims more than the segment holds
            segment = segment[:-len(iptc_record) - 4] + struct.pack(">I", 4096) + iptc_record
        corpus.add("exif-%s.jpg" % label, jpeg_with_segment_after_soi(source, segment), "exif")
    if ".png" in files:  # an eXIf chunk that is no TIFF structure, and one pointing outside itself
        corpus.add("exif-garbage-chunk.png", png_with_chunk(files[".png"], b"eXIf", b"MM\x00\x2a" + bytes(60)), "exif")
        corpus.add("exif-chunk-offset-beyond.png",
                   png_with_chunk(files[".png"], b"eXIf", b"II\x2a\x00\xf0\xff\xff\xff" + bytes(8)), "exif")


def add_profiles(corpus, files):
    jpeg = files.get(".jpg")
    if jpeg is not None:
        header = icc_header_claiming(0xFFFFFFFF)
        corpus.add("profile-claims-4gb.jpg", jpeg_with_app2_profiles(jpeg, [(1, 1, header)]), "profile")
        corpus.add("profile-sequence-gap.jpg",
                   jpeg_with_app2_profiles(jpeg, [(1, 3, header[:64]), (3, 3, header[64:])]), "profile")
        corpus.add("profile-sequence-zero.jpg", jpeg_with_app2_profiles(jpeg, [(0, 0, header)]), "profile")
        corpus.add("profile-repeated-sequence.jpg",
                   jpeg_with_app2_profiles(jpeg, [(1, 2, header), (1, 2, header)]), "profile")
        corpus.add("profile-empty-segment.jpg", jpeg_with_app2_profiles(jpeg, [(1, 1, b"")]), "profile")
    png = files.get(".png")
    if png is not None:
        # iCCP: name, NUL, method 0, zlib data.
        bomb = zlib.compress(bytes(64 << 20), 9)  # 64 MiB of zeros in about 64 KiB
        corpus.add("profile-zlib-bomb.png", png_with_chunk(png, b"iCCP", b"bomb\x00\x00" + bomb), "profile")
        corpus.add("profile-not-zlib.png", png_with_chunk(png, b"iCCP", b"junk\x00\x00" + bytes(range(256))),
                   "profile")
        corpus.add("profile-claims-4gb.png",
                   png_with_chunk(png, b"iCCP", b"big\x00\x00" + zlib.compress(icc_header_claiming(0xFFFFFFFF))),
                   "profile")
        corpus.add("profile-no-name-end.png", png_with_chunk(png, b"iCCP", b"x" * 100), "profile")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    corpus = Corpus(folder)
    copy_packaged(corpus)
    files = seeds(corpus)
    add_truncated(corpus, files)
    add_sizes(corpus, files)
    add_exif(corpus, files)
    add_profiles(corpus, files)
    corpus.write_manifest()
    print("%d files in %s" % (len(corpus.rows), folder))


if __name__ == "__main__":
    main()
