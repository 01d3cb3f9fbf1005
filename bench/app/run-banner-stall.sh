#!/bin/sh
# The GUI thread's longest stall while the banner strip loads eight
# progressive JPEGs of 1448 x 1448 pixels: once with ordinary progressive
# pictures (ten scans, decoded and brought to the 91 x 90 pixels the page
# asks for on the strip's worker, and shown), once more with tags that give
# no size (shown at their own size), once with
# the same pictures carrying about 43,000 scans each (the hostile kind,
# refused before decoding). The pictures are made here from a generated
# image; nothing is committed. Runs in a network namespace of its own
# (made and removed here), under Xvfb.
#   run-banner-stall.sh BUILD_DIR
set -eu
build=$1
dir=$(mktemp -d /tmp/tarvelo-bannerstall-XXXXXX)
name="tarvelo-bannerstall-$$"
cleanup() { ip netns del "$name" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT INT TERM

# Ordinary progressive pictures, each from a different plasma.
for i in 1 2 3 4 5 6 7 8; do
  /usr/bin/convert -size 1448x1448 -seed "$i" plasma:fractal -quality 85 -interlace Plane "$dir/plain$i.jpg"
  /usr/bin/convert -size 1448x1448 "xc:rgb($((i * 30)),90,160)" -quality 85 -interlace Plane "$dir/flat$i.jpg"
done
# The hostile kind, as small as a banner picture may be (under 512 KiB):
# the smallest scan of a flat picture repeated until the picture holds
# about 43,000 scans (libjpeg warns of the odd progression and decodes
# every scan).
python3 - "$dir" <<'PY'
import struct, sys
d = sys.argv[1]
def segments(b):
    i, out = 2, []
    while i < len(b):
        assert b[i] == 0xFF
        m = b[i + 1]
        if m == 0xD9:
            out.append((i, len(b)))
            break
        n = struct.unpack(">H", b[i + 2:i + 4])[0]
        j = i + 2 + n
        if m == 0xDA:  # scan data runs to the next marker that is no stuffing or restart
            while not (b[j] == 0xFF and b[j + 1] != 0 and not 0xD0 <= b[j + 1] <= 0xD7):
                j += 1
        out.append((i, j))
        i = j
    return out
for k in range(1, 9):
    b = open(f"{d}/flat{k}.jpg", "rb").read()
    segs = segments(b)
    scans = [(s, e) for s, e in segs if b[s + 1] == 0xDA]
    s, e = min(scans[1:], key=lambda se: se[1] - se[0])
    body = b[:segs[-1][0]]
    extra = min(43000 - len(scans), (510 * 1024 - len(body)) // (e - s))
    open(f"{d}/many{k}.jpg", "wb").write(body + b[s:e] * extra + b"\xff\xd9")
    print(f"many{k}.jpg: {len(body) + (e - s) * extra + 2} bytes, {len(scans) + extra} scans ({e - s} bytes each)")
PY
ls -l "$dir"/plain1.jpg
ip netns add "$name"
ip -n "$name" link set lo up
run() {
  ip netns exec "$name" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$build/bench/app/banner_stall_bench" "$@"
}
echo "== one ordinary progressive picture"; run "$dir/plain1.jpg"
echo "== eight ordinary progressive pictures"; run "$dir"/plain[1-8].jpg
echo "== eight ordinary progressive pictures, tags without a size"; run --natural "$dir"/plain[1-8].jpg
echo "== eight pictures of about 43,000 scans"; run "$dir"/many[1-8].jpg
