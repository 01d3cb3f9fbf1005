#!/usr/bin/python3
"""Regenerate app/images/img_500.png, the world map, from GSHHG coastline data.

Data:    Debian package gmt-gshhg-low (GSHHG 2.3.7, LGPL-3+), read through
         the GMT tool `gmt grdlandmask` (Debian package gmt).
Drawing: this script (numpy + Pillow), nothing else.

Projection: equirectangular (plate carree), 809 x 503 pixels,
    x = (lon + 180) / 360 * 808      (lon -180 -> x 0, lon +180 -> x 808)
    y = (90 - lat)  / 180 * 502      (lat  +90 -> y 0, lat  -90 -> y 502)
Pixel (x, y) is centred on that longitude/latitude.

Needs: apt-get install gmt gmt-gshhg-low python3-numpy python3-pil
Usage: /usr/bin/python3 make-worldmap.py [OUTPUT.png]
       (default output: ../img_500.png next to this folder)
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

W, H = 809, 503          # picture size in pixels
SS = 4                   # supersampling factor per axis for smooth coasts
MIN_AREA_KM2 = 300       # drop islands / lakes smaller than this

SEA = np.array((170, 205, 232), dtype=np.float64)    # light blue
LAND = np.array((214, 226, 178), dtype=np.float64)   # soft green-beige
COAST = np.array((110, 140, 120), dtype=np.float64)  # muted dark green-grey
COAST_STRENGTH = 0.55    # how strongly the outline is drawn (0..1)
PALETTE_COLOURS = 32     # PNG8 palette size


def land_mask_supersampled(tmpdir):
    """Return a float array (rows north->south, cols west->east) of 0/1
    land values on a grid SS times finer than the picture, with grid
    nodes exactly on the picture's pixel-centre lines."""
    nx = (W - 1) * SS + 1
    ny = (H - 1) * SS + 1
    grid = os.path.join(tmpdir, "mask.nc")
    # -N ocean/land/lake/island-in-lake/pond -> lakes and ponds count as water
    subprocess.run(
        ["gmt", "grdlandmask", "-R-180/180/-90/90",
         "-I%d+n/%d+n" % (nx, ny), "-Dl", "-A%d" % MIN_AREA_KM2,
         "-N0/1/0/1/0", "-G" + grid],
        check=True, cwd=tmpdir)   # cwd: keep GMT's gmt.history out of the tree
    raw = os.path.join(tmpdir, "mask.u8")
    # -ZTLc: raw unsigned bytes, first row = north, left to right
    with open(raw, "wb") as out:
        subprocess.run(["gmt", "grd2xyz", grid, "-ZTLc"], stdout=out,
                       check=True, cwd=tmpdir)
    data = np.fromfile(raw, dtype=np.uint8)
    if data.size != nx * ny:
        sys.exit("unexpected grid size %d, wanted %d x %d" % (data.size, nx, ny))
    return data.reshape(ny, nx).astype(np.float64)


def downsample(fine):
    """Average the fine grid into W x H picture pixels.  Each picture pixel
    is centred on a fine node and covers +-SS/2 fine steps around it
    (tent weights 1/2,1,...,1,1/2).  Longitude wraps; latitude clamps."""
    ny, nx = fine.shape
    half = SS // 2
    w = np.ones(SS + 1)
    w[0] = w[-1] = 0.5
    w /= w.sum()
    # longitude: node nx-1 (lon +180) equals node 0 (lon -180); wrap
    ring = fine[:, :nx - 1]
    cols = np.arange(W) * SS
    acc = np.zeros((ny, W))
    for k, wk in enumerate(w):
        acc += wk * ring[:, (cols + k - half) % (nx - 1)]
    rows = np.arange(H) * SS
    out = np.zeros((H, W))
    for k, wk in enumerate(w):
        out += wk * acc[np.clip(rows + k - half, 0, ny - 1), :]
    return out


def render(frac):
    """frac: land fraction per pixel (0 = sea, 1 = land)."""
    f = frac[..., None]
    rgb = SEA * (1 - f) + LAND * f
    # coastline: pixels whose land side differs from a 4-neighbour, plus
    # every partially covered pixel, weighted by how mixed they are
    land = frac >= 0.5
    edge = np.zeros_like(land)
    edge[:, 1:] |= land[:, 1:] != land[:, :-1]
    edge[:, :-1] |= land[:, 1:] != land[:, :-1]
    edge[1:, :] |= land[1:, :] != land[:-1, :]
    edge[:-1, :] |= land[1:, :] != land[:-1, :]
    # wrap at the date line
    edge[:, 0] |= land[:, 0] != land[:, -1]
    edge[:, -1] |= land[:, 0] != land[:, -1]
    mixed = 1 - np.abs(2 * frac - 1)          # 0 if pure, 1 if half/half
    a = np.maximum(edge * 0.6, mixed) * COAST_STRENGTH
    a = a[..., None]
    rgb = rgb * (1 - a) + COAST * a
    return Image.fromarray(np.clip(np.rint(rgb), 0, 255).astype(np.uint8), "RGB")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "img_500.png")
    with tempfile.TemporaryDirectory() as tmp:
        fine = land_mask_supersampled(tmp)
    img = render(downsample(fine))
    assert img.size == (W, H)
    img = img.quantize(colors=PALETTE_COLOURS, method=Image.Quantize.MEDIANCUT,
                       dither=Image.Dither.NONE)
    img.save(out, optimize=True)
    print("wrote %s (%d x %d, %d bytes)" % (out, W, H, os.path.getsize(out)))


if __name__ == "__main__":
    main()
