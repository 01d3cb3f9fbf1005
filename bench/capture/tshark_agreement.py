#!/usr/bin/env python3
"""Agreement of the Sniffer's columns with tshark on capture files.

    bench/capture/tshark_agreement.py DECODE_COLUMNS FILE_OR_FOLDER... [--show N]

Every frame we read is written to one pcap file that tshark dissects in a
single run (the same bytes on both sides, and one start of tshark).

DECODE_COLUMNS is the build's decode_columns tool (it reads each file the
way the Sniffer page opens one and prints our five columns per frame). For
every frame we read, the columns tshark's fields call for are built and
compared with ours: Frame Type, Protocol, Source, Destination, Information.
Frames are counted by kind (ARP, IPv4, IPv4 fragment, malformed IPv4, IPv6,
IPv6 fragment, other, each tagged or not); a frame whose expected columns
cannot be built from tshark's fields is counted as not judged, with the
reason.
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

FIELDS = ["frame.protocols", "frame.cap_len", "eth.type", "vlan.id", "vlan.etype", "ieee8021ad.id",
          "ip.version", "ip.hdr_len", "ip.len", "ip.src", "ip.dst", "ip.proto", "ip.frag_offset",
          "tcp.srcport", "tcp.dstport", "tcp.flags", "udp.srcport", "udp.dstport", "icmp.type", "igmp.type",
          "arp.src.proto_ipv4", "arp.dst.proto_ipv4", "arp.opcode", "ipv6.version", "ipv6.src", "ipv6.dst",
          "ipv6.fraghdr.offset", "ipv6.fraghdr.nxt", "icmpv6.type"]

ETHER = {0x0800: "IP", 0x0806: "ARP", 0x2000: "CDP", 0x8035: "REVARP", 0x8100: "8021Q", 0x8137: "IPX",
         0x86DD: "IPV6", 0x8863: "PPPoE_DISC", 0x8864: "PPPoE_SESS"}
PROTO = ["[Reserved]", "ICMP", "IGMP", "GGP", "IP", "ST", "TCP", "UCL", "EGP", "IGP", "BBN-RCC-MON", "NVP-II",
         "PUP", "ARGUS", "EMCON", "XNET", "[Chaos]", "UDP", "MUX", "DCN-MEAS", "HMP", "PRM", "XNS-IDP",
         "TRUNK-1", "TRUNK-2", "LEAF-1", "LEAF-2", "RDP", "IRTP", "ISO-TP4", "NETBLT", "MFE-NSP", "MERTIT-INP",
         "SEP", "3PC", "IDPR"]
ICMP = {0: "Echo Reply", 3: "Destination Unreachable", 4: "Source Quench", 5: "Redirect Message",
        6: "Alternate Host Address", 8: "Echo Request", 9: "Router Advertisement", 10: "Router  Selection",
        11: "Time Exceeded", 12: "Parameter Problem", 13: "Timestamp Request", 14: "Timestamp Reply",
        15: "Information Request", 16: "Information Reply", 17: "Address Mask Request", 18: "Address Mask Reply"}
IGMP = {17: "Group Membership Query.", 18: "IGMPv1 Membership Report.", 19: "DVMRP. ", 20: "PIMv1. ",
        21: "Cisco Trace Messages. ", 22: "IGMPv2 Membership Report. ", 23: "IGMPv2 Leave Group.",
        30: "Multicast Traceroute Response. ", 31: "Multicast Traceroute. ", 34: "IGMPv3 Membership Report. ",
        36: "Multicast Router Advertisement. ", 37: "Multicast Router Solicitation. ",
        38: "Multicast Router Termination. ", 0: "Unknown"}
ICMPV6 = {1: "Destination Unreachable", 2: "Packet Too Big", 3: "Time Exceeded", 4: "Parameter Problem",
          128: "Echo Request", 129: "Echo Reply", 130: "Multicast Listener Query", 131: "Multicast Listener Report",
          132: "Multicast Listener Done", 133: "Router Solicitation", 134: "Router Advertisement",
          135: "Neighbor Solicitation", 136: "Neighbor Advertisement", 137: "Redirect Message",
          143: "Multicast Listener Report v2"}
FLAGS = ["FIN ", "SYN ", "RST ", "PUSH ", "ACK ", "URG ", "ECE ", "CWR "]


def num(text):
    return int(text, 0) if text else None


def proto_name(n):
    return PROTO[n] if 0 <= n < len(PROTO) else "Unknown"


def tshark_rows(path):
    cmd = ["tshark", "-r", path, "-n", "-o", "ip.defragment:FALSE", "-o", "ipv6.defragment:FALSE",
           "-T", "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=,"]
    for f in FIELDS:
        cmd += ["-e", f]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    return parse_rows(out)


def parse_rows(out):
    rows = []
    for line in out.split("\n")[:-1]:
        values = line.split("\t")
        values += [""] * (len(FIELDS) - len(values))
        rows.append({f: v.split(",") if v else [] for f, v in zip(FIELDS, values)})
    return rows


def first(row, field):
    v = row[field]
    return v[0] if v else ""


def expect(row):
    """(kind, columns) or (None, reason)."""
    protos = first(row, "frame.protocols").split(":")
    layers = [p for p in protos if p not in ("eth", "ethertype")]
    if num(first(row, "frame.cap_len")) < 14:
        return "shorter than an Ethernet header", ("", "", "", "", "")
    # The tags right after the Ethernet header (tags inside tunnels belong to
    # the inner frames).
    leading = 0
    while leading < len(layers) and layers[leading] in ("vlan", "ieee8021ad"):
        leading += 1
    outer = layers[:leading].count("ieee8021ad")
    inner = leading - outer
    tags = [num(v) for v in row["ieee8021ad.id"][:outer]] + [num(v) for v in row["vlan.id"][:inner]]
    if len(tags) > 2:
        return None, "three or more VLAN tags"
    tagged = "tagged " if tags else ""
    if tags:
        if not inner:
            return None, "802.1ad tag alone (tshark gives no type field)"
        if len(row["vlan.etype"]) < inner:
            return None, "VLAN tag cut short"
        etype = num(row["vlan.etype"][inner - 1])
    else:
        etype = num(first(row, "eth.type"))
    frame_type = ETHER.get(etype, "Unknown") if etype is not None else "Unknown"
    prefix = ""
    if tags:
        prefix = "VLAN " + "/".join(str(t) for t in tags)
    src = dst = info = protocol = ""
    kind = "other"
    if etype == 0x0806:
        kind = "ARP"
        if not row["arp.opcode"]:
            return None, "ARP cut short"
        if not row["arp.src.proto_ipv4"]:
            return None, "ARP for a protocol other than IPv4"
        src, dst = first(row, "arp.src.proto_ipv4"), first(row, "arp.dst.proto_ipv4")
        info = {1: "ARP Request frame", 2: "ARP Reply frame", 3: "RARP Request frame",
                4: "RARP Reply frame"}.get(num(first(row, "arp.opcode")), "")
        protocol = "ARP"
    elif etype == 0x0800:
        version, hl, total = num(first(row, "ip.version")), num(first(row, "ip.hdr_len")), num(first(row, "ip.len"))
        if version is None:
            return None, "IPv4 header cut short"
        if version != 4 or (hl is not None and hl < 20) or (total and hl and total < hl):
            kind = "malformed IPv4"
            info = "Malformed IPv4 header"
        else:
            if not row["ip.dst"]:
                return None, "IPv4 header cut short"
            kind = "IPv4"
            src, dst = first(row, "ip.src"), first(row, "ip.dst")
            p = num(first(row, "ip.proto"))
            protocol = proto_name(p)
            offset = num(first(row, "ip.frag_offset")) or 0
            if offset:
                kind = "IPv4 fragment"
                info = "Fragment, offset %d" % (offset * 8)
            elif p in (6, 17):
                t = "tcp" if p == 6 else "udp"
                if t in layers and row[t + ".srcport"]:
                    src += ":" + first(row, t + ".srcport")
                    dst += ":" + first(row, t + ".dstport")
                    if p == 6 and row["tcp.flags"]:
                        flags = num(first(row, "tcp.flags")) & 0xFF
                        info = "".join(FLAGS[b] for b in range(8) if flags >> b & 1)
                elif t not in layers:
                    return None, "transport header cut short"
            elif p == 1:
                if not row["icmp.type"]:
                    return None, "ICMP cut short"
                info = ICMP.get(num(first(row, "icmp.type")), "ICMP Unknown Message")
            elif p == 2:
                if not row["igmp.type"]:
                    return None, "IGMP cut short"
                info = IGMP.get(num(first(row, "igmp.type")), "Group Specific Message")
            else:
                info = "Protocol Type: [%d]" % p
    elif etype == 0x86DD:
        if not row["ipv6.dst"]:
            if row["ipv6.version"] and num(first(row, "ipv6.version")) != 6:
                kind, info = "malformed IPv6", "Malformed IPv6 header"
            else:
                return None, "IPv6 header cut short"
        else:
            kind = "IPv6"
            src, dst = first(row, "ipv6.src"), first(row, "ipv6.dst")
            offset = num(first(row, "ipv6.fraghdr.offset")) or 0
            after = layers[layers.index("ipv6") + 1:] if "ipv6" in layers else []
            while after and after[0].startswith("ipv6."):
                after = after[1:]
            if offset:
                kind = "IPv6 fragment"
                nxt = num(first(row, "ipv6.fraghdr.nxt"))
                protocol = "ICMPv6" if nxt == 58 else proto_name(nxt)
                info = "Fragment, offset %d" % (offset * 8)
            elif after and after[0] in ("tcp", "udp"):
                t = after[0]
                protocol = t.upper()
                if row[t + ".srcport"]:
                    src = "[%s]:%s" % (src, first(row, t + ".srcport"))
                    dst = "[%s]:%s" % (dst, first(row, t + ".dstport"))
                if t == "tcp" and row["tcp.flags"]:
                    flags = num(first(row, "tcp.flags")) & 0xFF
                    info = "".join(FLAGS[b] for b in range(8) if flags >> b & 1)
            elif after and after[0] == "icmpv6":
                protocol = "ICMPv6"
                if row["icmpv6.type"]:
                    info = ICMPV6.get(num(first(row, "icmpv6.type")), "ICMPv6 Unknown Message")
            else:
                return None, "IPv6 upper layer %s not judged" % (after[0] if after else "(none)")
    if prefix:
        info = prefix + (", " + info if info else "")
    return tagged + kind, (frame_type, protocol, src, dst, info)


def ours_rows(tool, files, combined):
    """Our columns per file, and every frame we read written to one file."""
    out = subprocess.run([tool, "--write-all", combined] + files, stdout=subprocess.PIPE).stdout
    per_file, rows = [], []
    for line in out.decode("utf-8", "replace").split("\n")[:-1]:
        parts = line.split("\t")
        if parts[0] == "#":
            per_file.append((parts[1], parts[2:], rows))
            rows = []
        else:
            rows.append(tuple(parts[:5]))
    return per_file


def main():
    args = sys.argv[1:]
    show = 0
    if "--show" in args:
        i = args.index("--show")
        show = int(args[i + 1])
        del args[i:i + 2]
    tool, targets = args[0], args[1:]
    files = []
    for t in targets:
        if os.path.isdir(t):
            files += sorted(os.path.join(t, f) for f in os.listdir(t) if f.endswith((".pcap", ".pcapng", ".cap")))
        else:
            files.append(t)
    agree, disagree, unjudged = collections.Counter(), collections.Counter(), collections.Counter()
    why = collections.Counter()
    statuses = collections.Counter()
    opened = frames = 0
    shown = 0
    combined = os.path.join(tempfile.mkdtemp(), "all.pcap")
    per_file = ours_rows(tool, files, combined)
    theirs_all = tshark_rows(combined)
    at = 0
    for path, status, ours in per_file:
        statuses[status[0] if status else "?"] += 1
        if not status or status[0] in ("cannot-open", "not-ethernet"):
            continue
        opened += 1
        theirs = theirs_all[at:at + len(ours)]
        at += len(ours)
        for i, cols in enumerate(ours):
            frames += 1
            if i >= len(theirs):
                unjudged["tshark read fewer frames"] += 1
                continue
            kind, want = expect(theirs[i])
            if kind is None:
                unjudged[want] += 1
                continue
            got = cols
            malformed = "Malformed" in want[4]
            ok = got[:4] == want[:4] and (got[4].startswith(want[4]) if malformed else got[4] == want[4])
            if ok:
                agree[kind] += 1
            else:
                disagree[kind] += 1
                names = ["Frame Type", "Protocol", "Source", "Destination", "Information"]
                for n, g, w in zip(names, got, want):
                    if g != w:
                        why[kind + ": " + n] += 1
                if shown < show:
                    shown += 1
                    print("%s #%d %s\n   ours   %s\n   tshark %s" % (os.path.basename(path), i + 1, kind, got, want))
    shutil.rmtree(os.path.dirname(combined))
    print("files: %d, opened as Ethernet: %d (%s)" % (len(files), opened,
                                                      ", ".join("%s %d" % kv for kv in sorted(statuses.items()))))
    print("frames read: %d, judged: %d, agree: %d, disagree: %d, not judged: %d" % (
        frames, sum(agree.values()) + sum(disagree.values()), sum(agree.values()), sum(disagree.values()),
        sum(unjudged.values())))
    for k in sorted(set(agree) | set(disagree)):
        print("  %-24s agree %6d  disagree %6d" % (k, agree[k], disagree[k]))
    print("disagreeing columns:")
    for k, v in why.most_common():
        print("  %6d %s" % (v, k))
    print("not judged:")
    for k, v in unjudged.most_common():
        print("  %6d %s" % (v, k))


if __name__ == "__main__":
    main()
