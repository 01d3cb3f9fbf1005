#!/usr/bin/env python3
"""Builds worldmap.dba, worldmap6.dba and worldmap.dbc from Debian packages.

    data/make-worldmap-data.py [--root DIR] [--out DIR]

DIR is a folder into which tor-geoipdb, iso-codes and tzdata were unpacked
(`apt-get download tor-geoipdb iso-codes tzdata` then `dpkg-deb -x PKG DIR`
for each); it defaults to a fresh temporary folder filled that way. The
files are written to --out (default: the folder of this script).

worldmap.dba: a 4-byte header (the range count, big-endian; readers take the
count from the size), then 12-byte records: start, end (inclusive, both
big-endian a*2^24+b*2^16+c*2^8+d) and a 4-byte country key (two ASCII
letters and two zero bytes). Adjacent ranges of one country are merged; the
records are sorted and never overlap, so every address has at most one.

worldmap6.dba: a 4-byte header (the record count, big-endian; readers take
the count from the size), then 18-byte records: a start address (16 bytes,
network order) and a country code (two ASCII letters, or two zero bytes
where no country is known). The starts rise strictly, the first is "::";
a record covers its start up to the next record's start less one (the last
up to ffff:...:ffff). IPv6 ranges of one country are merged where they
touch; the space between ranges gets a record of its own with no country.
Starts alone (no ends) keep the file at about half the size of start/end
pairs.

worldmap.dbc: one entry per country key: the key, the name (UTF-8, zero
terminated), then x and y as little-endian floats: the pixel of the
country's main city on the 809 x 503 world map (app/images/img_500.png),
equirectangular as that picture is drawn:
x = (lon + 180) / 360 * 808, y = (90 - lat) / 180 * 502.
"""
import argparse
import ipaddress
import json
import os
import struct
import subprocess
import sys
import tempfile

# Where zone.tab's first zone of a country is not its main city.
MAIN_ZONE = {
    "RU": "Europe/Moscow",
    "CA": "America/Toronto",
    "AU": "Australia/Sydney",
    "BR": "America/Sao_Paulo",
    "US": "America/New_York",
    "CN": "Asia/Shanghai",
    "UA": "Europe/Kyiv",
    "ES": "Europe/Madrid",
    "PT": "Europe/Lisbon",
    "EC": "America/Guayaquil",
    "DE": "Europe/Berlin",
    "NZ": "Pacific/Auckland",
    "MX": "America/Mexico_City",
    "ID": "Asia/Jakarta",
    "KZ": "Asia/Almaty",
    "AR": "America/Argentina/Buenos_Aires",
    "CL": "America/Santiago",
    "MY": "Asia/Kuala_Lumpur",
    "MN": "Asia/Ulaanbaatar",
    "CD": "Africa/Kinshasa",
    "CY": "Asia/Nicosia",
    "PS": "Asia/Gaza",
    "FM": "Pacific/Pohnpei",
    "KI": "Pacific/Tarawa",
    "PF": "Pacific/Tahiti",
    "UZ": "Asia/Tashkent",
    "GL": "America/Nuuk",
}

# Codes the address data uses beyond ISO 3166-1, with a description and a
# position of their own; "??" (not known) gets no entry: "[Unknown Location]".
EXTRA = {
    "EU": ("European Union", 50.85, 4.35),          # Brussels
    "AP": ("Asia/Pacific Region", 1.29, 103.85),    # Singapore
    "XK": ("Kosovo", 42.67, 21.17),                 # Pristina
    "UK": ("United Kingdom", 51.51, -0.13),         # London
    "AN": ("Netherlands Antilles", 12.11, -68.93),  # Willemstad
    "CS": ("Serbia and Montenegro", 44.82, 20.46),  # Belgrade
}

# ISO countries that zone.tab leaves out (no one lives there for long).
NO_ZONE = {
    "BV": (-54.42, 3.36),   # Bouvet Island
    "HM": (-53.10, 73.51),  # Heard Island
}


def parse_coordinate(text, degree_digits):
    sign = -1 if text[0] == "-" else 1
    digits = text[1:]
    deg = int(digits[:degree_digits])
    minutes = int(digits[degree_digits:degree_digits + 2])
    seconds = int(digits[degree_digits + 2:] or 0)
    return sign * (deg + minutes / 60 + seconds / 3600)


def read_zones(path):
    """Country code -> list of (zone, lat, lon) in file order."""
    zones = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, coords, zone = line.split("\t")[:3]
            split = max(coords.rfind("+"), coords.rfind("-"))
            lat = parse_coordinate(coords[:split], 2)
            lon = parse_coordinate(coords[split:], 3)
            zones.setdefault(code, []).append((zone.strip(), lat, lon))
    return zones


def project(lat, lon):
    return (lon + 180) / 360 * 808, (90 - lat) / 180 * 502


def read_ranges(path):
    ranges = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            start, end, code = line.split(",")
            start, end = int(start), int(end)
            if not (0 <= start <= end <= 0xFFFFFFFF) or len(code) != 2:
                raise SystemExit("bad line: " + line)
            ranges.append((start, end, code))
    ranges.sort()
    merged = []
    for start, end, code in ranges:
        if merged and start <= merged[-1][1]:
            raise SystemExit("overlapping ranges at %d" % start)
        if merged and merged[-1][2] == code and merged[-1][1] + 1 == start:
            merged[-1][1] = end
        else:
            merged.append([start, end, code])
    return ranges, merged


def read_ranges6(path):
    """The IPv6 ranges as (start, code) records covering the whole space."""
    ranges = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            start, end, code = line.split(",")
            start, end = int(ipaddress.IPv6Address(start)), int(ipaddress.IPv6Address(end))
            if not start <= end or len(code) != 2:
                raise SystemExit("bad line: " + line)
            ranges.append((start, end, code))
    ranges.sort()
    merged = []
    for start, end, code in ranges:
        if merged and start <= merged[-1][1]:
            raise SystemExit("overlapping IPv6 ranges at %x" % start)
        if merged and merged[-1][2] == code and merged[-1][1] + 1 == start:
            merged[-1][1] = end
        else:
            merged.append([start, end, code])
    records = []
    covered = 0  # the first address not yet covered by a record
    for start, end, code in merged:
        if start > covered:
            records.append((covered, None))
        records.append((start, code))
        covered = end + 1
    if covered <= (1 << 128) - 1:
        records.append((covered, None))
    if not records or records[0][0] != 0:
        records.insert(0, (0, None))
    return ranges, merged, records


def unpack_packages(root):
    subprocess.run(["apt-get", "download", "tor-geoipdb", "iso-codes", "tzdata"], cwd=root, check=True)
    for name in os.listdir(root):
        if name.endswith(".deb"):
            subprocess.run(["dpkg-deb", "-x", os.path.join(root, name), root], check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--out", default=here)
    args = parser.parse_args()
    root = args.root
    if not root:
        root = tempfile.mkdtemp(prefix="worldmap-")
        unpack_packages(root)

    raw, merged = read_ranges(os.path.join(root, "usr/share/tor/geoip"))
    with open(os.path.join(root, "usr/share/iso-codes/json/iso_3166-1.json"), encoding="utf-8") as f:
        countries = {c["alpha_2"]: c.get("common_name", c["name"]) for c in json.load(f)["3166-1"]}
    zones = read_zones(os.path.join(root, "usr/share/zoneinfo/zone.tab"))

    dba = bytearray(struct.pack(">I", len(merged)))
    for start, end, code in merged:
        dba += struct.pack(">II", start, end) + code.encode("ascii") + b"\0\0"

    raw6, merged6, records6 = read_ranges6(os.path.join(root, "usr/share/tor/geoip6"))
    dba6 = bytearray(struct.pack(">I", len(records6)))
    for start, code in records6:
        dba6 += start.to_bytes(16, "big") + (code.encode("ascii") if code else b"\0\0")

    dbc = bytearray()
    missing = []
    for code in sorted(set(countries) | set(EXTRA)):
        if code in EXTRA:
            name, lat, lon = EXTRA[code]
        else:
            name = countries[code]
            places = zones.get(code) or ([(code, *NO_ZONE[code])] if code in NO_ZONE else None)
            if not places:
                missing.append(code)
                continue
            wanted = MAIN_ZONE.get(code)
            place = next((p for p in places if p[0] == wanted), places[0])
            if wanted and place[0] != wanted:
                raise SystemExit("no zone %s for %s" % (wanted, code))
            lat, lon = place[1], place[2]
        x, y = project(lat, lon)
        dbc += code.encode("ascii") + b"\0\0" + name.encode("utf-8") + b"\0" + struct.pack("<ff", x, y)

    with open(os.path.join(args.out, "worldmap.dba"), "wb") as f:
        f.write(dba)
    with open(os.path.join(args.out, "worldmap6.dba"), "wb") as f:
        f.write(dba6)
    with open(os.path.join(args.out, "worldmap.dbc"), "wb") as f:
        f.write(dbc)
    print("%d IPv6 ranges read, %d after merging; %d records with the gaps between them" %
          (len(raw6), len(merged6), len(records6)))
    used = sorted({c for _, _, c in merged} | {c for _, _, c in merged6})
    print("%d ranges read, %d after merging; %d countries written" %
          (len(raw), len(merged), len(set(countries) | set(EXTRA)) - len(missing)))
    print("codes in the ranges without a country entry:", [c for c in used if c not in countries and c not in EXTRA
                                                          or c in missing])
    print("countries without a zone (no entry):", missing)


if __name__ == "__main__":
    sys.exit(main())
