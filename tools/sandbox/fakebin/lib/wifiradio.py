#!/usr/bin/env python3
"""The simulated radio of a host sandbox: stand-ins for the wireless tools,
wpa_supplicant, arping and the two platform scripts that configure wlan0.

Each stand-in in fakebin/ is a two-line wrapper that runs this file with
its own name first. They answer from the neighbourhood file
$BRISVAL_ROOT/radio/neighbourhood.json (access points with ESSID, BSSID,
channel, signal, security open / WEP / WPA, key, and what their DHCP server
hands out), keep the interface's state in $BRISVAL_ROOT/radio/state.json and
write the link file $BRISVAL_ROOT/radio/wlan0 that the platform layer of a
host build reads in place of the wireless ioctls (associated access point,
ESSID, statistics, the dongle's answer).

They associate only as the real radio would: an open network with
encryption off, a WEP network with encryption on and its key (set through
the platform layer into radio/wlan0.key), a WPA network only through
wpa_supplicant with the right pass phrase in its configuration file.

Every call is appended to $BRISVAL_ROOT/var/radio.log as one JSON line with
its argument vector. `wifiradio.py refresh` re-reads the neighbourhood after
a test changed it (an access point out of range drops its association).

Neighbourhood format:
  {"dongle": "0",
   "access_points": [{"essid": "BrisvalHome", "bssid": "02:42:AC:11:00:01",
       "channel": 6, "signal": 78, "quality": 62, "security": "WPA",
       "key": "...", "in_range": true, "gateway_replies": true,
       "dhcp": {"address": "10.77.0.20", "netmask": "255.255.255.0",
                "gateway": "10.77.0.1", "dns": "10.77.0.1"}}]}
"dhcp": null is a network whose DHCP server never answers. WEP keys are
hexadecimal digits (10 or 26).
"""
import fcntl
import json
import os
import sys

ROOT = os.environ.get("BRISVAL_ROOT", "")
RADIO = os.path.join(ROOT, "radio")
IFACE = "wlan0"


def path(device_path):
    """The sandbox file of an absolute device path."""
    return os.path.join(ROOT, device_path.lstrip("/"))


def log(argv):
    try:
        with open(path("/var/radio.log"), "a") as f:
            f.write(json.dumps({"argv": argv}) + "\n")
    except OSError:
        pass


def load_neighbourhood():
    try:
        with open(os.path.join(RADIO, "neighbourhood.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {"access_points": []}


def in_range(hood):
    return [ap for ap in hood.get("access_points", []) if ap.get("in_range", True)]


class State:
    """radio/state.json under an exclusive lock for the whole call."""

    def __init__(self):
        os.makedirs(RADIO, exist_ok=True)
        self.lock = open(os.path.join(RADIO, ".lock"), "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        try:
            with open(os.path.join(RADIO, "state.json")) as f:
                self.s = json.load(f)
        except (OSError, ValueError):
            self.s = {}
        self.s.setdefault("up", False)
        self.s.setdefault("auth", 0)
        self.s.setdefault("key_on", False)
        self.s.setdefault("enc_on", False)
        self.s.setdefault("supplicant", False)
        self.s.setdefault("associated", None)  # {"bssid", "essid" (hex), "by"}
        self.s.setdefault("static_gateway", None)

    def save(self, hood):
        tmp = os.path.join(RADIO, "state.json.new")
        with open(tmp, "w") as f:
            json.dump(self.s, f)
        os.replace(tmp, os.path.join(RADIO, "state.json"))
        write_link(self.s, hood)
        fcntl.flock(self.lock, fcntl.LOCK_UN)


def write_link(s, hood):
    ap = find_associated(s, hood)
    lines = []
    if ap is not None:
        lines.append("ap " + ap["bssid"].upper())
        lines.append("essid " + s["associated"]["essid"])
        lines.append("quality %d 0 0" % int(ap.get("quality", ap.get("signal", 0))))
    else:
        lines.append("ap none")
        lines.append("essid -")
        lines.append("quality 0 0 0")
    lines.append("dongle " + str(hood.get("dongle", "0")))
    tmp = os.path.join(RADIO, IFACE + ".new")
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, os.path.join(RADIO, IFACE))


def find_associated(s, hood):
    a = s.get("associated")
    if not a:
        return None
    for ap in in_range(hood):
        if ap["bssid"].upper() == a["bssid"].upper():
            return ap
    return None


def escape_essid(raw):
    """As iwlist prints an ESSID: printable bytes as they are, others \\xNN."""
    out = ""
    for b in raw:
        out += chr(b) if 32 <= b < 127 and b != 0x5C else "\\x%02X" % b
    return out


def cell(n, ap):
    security = ap.get("security", "open")
    lines = ["          Cell %02d - Address: %s" % (n, ap["bssid"].upper()),
             '                    ESSID:"%s"' % escape_essid(ap["essid"].encode("utf-8", "surrogateescape")),
             "                    Protocol:IEEE 802.11bg",
             "                    Mode:Master",
             "                    Frequency:%.3f GHz (Channel %d)" % (2.407 + 0.005 * ap.get("channel", 1), ap.get("channel", 1)),
             "                    Extra: SignalStrength=%d" % ap.get("signal", 0),
             "                    Encryption key:%s" % ("off" if security == "open" else "on"),
             "                    Bit Rates:1 Mb/s; 2 Mb/s; 5.5 Mb/s; 11 Mb/s; 6 Mb/s",
             "                              9 Mb/s; 12 Mb/s; 18 Mb/s; 24 Mb/s; 36 Mb/s",
             "                              48 Mb/s; 54 Mb/s"]
    if security == "WPA":
        lines.append("                    Extra:wpa_ie=dd160050f20101000050f20201000050f20201000050f202")
        lines.append("                    Extra:rsn_ie=30140100000fac020100000fac040100000fac020000")
    return "\n".join(lines) + "\n"


def cmd_iwlist(args, s, hood):
    if args[:2] != [IFACE, "scan"]:
        return 1
    if not s["up"]:
        sys.stderr.write("wlan0     Interface doesn't support scanning : Network is down\n")
        return 255
    aps = in_range(hood)
    if not aps:
        sys.stdout.write("wlan0     No scan results\n\n")
        return 0
    sys.stdout.write("wlan0     Scan completed :\n")
    for i, ap in enumerate(aps, 1):
        sys.stdout.write(cell(i, ap))
    sys.stdout.write("\n")
    return 0


def cmd_ifconfig(args, s, hood):
    if not args or args[0] != IFACE:
        return 1
    if args[1:] == ["up"]:
        s["up"] = True
    elif args[1:] == ["down"]:
        s["up"] = False
        s["associated"] = None
    return 0


def cmd_iwpriv(args, s, hood):
    if len(args) == 3 and args[0] == IFACE and args[1] == "set_auth":
        s["auth"] = int(args[2])
    return 0


def wep_key():
    try:
        with open(os.path.join(RADIO, IFACE + ".key")) as f:
            return f.read().strip().upper()
    except OSError:
        return ""


def cmd_iwconfig(args, s, hood):
    if not args or args[0] != IFACE:
        return 1
    rest = args[1:]
    if rest in (["key", "on"], ["key", "off"]):
        s["key_on"] = rest[1] == "on"
        return 0
    if rest in (["enc", "on"], ["enc", "off"]):
        s["enc_on"] = rest[1] == "on"
        return 0
    if rest and rest[0] == "essid" and len(rest) >= 2:
        value = rest[1:]
        if value[0] == "--":
            value = value[1:]
        if len(value) != 1:
            return 1
        raw = os.fsencode(value[0])
        if len(raw) > 32:
            sys.stderr.write("Error for wireless request \"Set ESSID\" (8B1A) :\n    SET failed on device wlan0 ; Argument list too long.\n")
            return 255
        s["associated"] = None
        best = None
        for ap in in_range(hood):
            if ap["essid"].encode("utf-8", "surrogateescape") != raw:
                continue
            security = ap.get("security", "open")
            encrypted = s["key_on"] and s["enc_on"]
            if security == "open" and encrypted:
                continue
            if security == "WEP" and not (encrypted and wep_key() == str(ap.get("key", "")).upper()):
                continue
            if security == "WPA":
                continue
            if best is None or ap.get("signal", 0) > best.get("signal", 0):
                best = ap
        if best is not None and s["up"]:
            s["associated"] = {"bssid": best["bssid"], "essid": raw.hex(), "by": "iwconfig"}
        return 0
    return 0


def parse_wpa_config(text):
    net = {}
    inside = False
    for line in text.splitlines():
        line = line.strip()
        if line == "network={":
            inside = True
        elif line == "}":
            inside = False
        elif inside and "=" in line:
            k, v = line.split("=", 1)
            net[k] = v
    return net


def cmd_wpa_supplicant(args, s, hood):
    conf = None
    for a in args:
        if a.startswith("-c"):
            conf = a[2:]
    s["supplicant"] = True
    with open(path("/etc/wpa_supplicant.pid"), "w") as f:
        f.write("%d\n" % os.getpid())
    try:
        with open(path(conf or "/etc/wpa_supplicant.conf")) as f:
            net = parse_wpa_config(f.read())
    except OSError:
        return 0  # it starts, and never associates
    ssid = net.get("ssid", "")
    if ssid.startswith('"') and ssid.endswith('"') and len(ssid) >= 2:
        ssid_raw = ssid[1:-1].encode("utf-8", "surrogateescape")
    else:
        try:
            ssid_raw = bytes.fromhex(ssid)
        except ValueError:
            return 0
    psk = net.get("psk", "")
    psk = psk[1:-1] if len(psk) >= 2 and psk[0] == '"' and psk[-1] == '"' else None
    for ap in in_range(hood):
        if (ap.get("security") == "WPA" and ap["bssid"].upper() == net.get("bssid", "").upper()
                and ap["essid"].encode("utf-8", "surrogateescape") == ssid_raw
                and psk is not None and psk == ap.get("key")):
            s["associated"] = {"bssid": ap["bssid"], "essid": ssid_raw.hex(), "by": "wpa_supplicant"}
    return 0


def cmd_killall(args, s, hood):
    if args != ["wpa_supplicant"]:
        return 1
    if not s["supplicant"]:
        sys.stderr.write("wpa_supplicant: no process found\n")
        return 1
    s["supplicant"] = False
    if s["associated"] and s["associated"].get("by") == "wpa_supplicant":
        s["associated"] = None
    try:
        os.unlink(path("/etc/wpa_supplicant.pid"))
    except OSError:
        pass
    return 0


ADDRESS_FILES = ["/etc/ip_local", "/etc/wifi.netmask", "/etc/wifi.gateway", "/etc/wifi.dns"]


def write_file(device_path, text):
    with open(path(device_path), "w") as f:
        f.write(text)


def cmd_setip(args, s, hood):
    if len(args) < 2 or args[0] != IFACE:
        return 1
    ap = find_associated(s, hood)
    if args[1] == "1":
        dhcp = ap.get("dhcp") if ap else None
        if not dhcp:
            write_file("/etc/wifi.conx_status", "0\n")
            return 1
        values = [dhcp["address"], dhcp["netmask"], dhcp["gateway"], dhcp["dns"]]
        status = "1"
    elif args[1] == "0" and len(args) == 6:
        if ap is None:
            write_file("/etc/wifi.conx_status", "0\n")
            return 1
        values = args[2:6]
        status = "2"
    else:
        return 1
    for name, value in zip(ADDRESS_FILES, values):
        write_file(name, value + "\n")
    write_file("/etc/wifi.conx_status", status + "\n")
    return 0


def cmd_unsetip(args, s, hood):
    for name in ADDRESS_FILES + ["/etc/wifi.conx_status"]:
        try:
            os.unlink(path(name))
        except OSError:
            pass
    return 0


def cmd_arping(args, s, hood):
    target = args[-1] if args else ""
    ap = find_associated(s, hood)
    replies = 0
    gateway = None
    if ap is not None:
        gateway = (ap.get("dhcp") or {}).get("gateway", ap.get("gateway"))
    source = ""
    try:
        with open(path("/etc/ip_local")) as f:
            source = f.read().strip()
    except OSError:
        pass
    print("ARPING %s from %s %s" % (target, source or "0.0.0.0", IFACE))
    if ap is not None and target == gateway and ap.get("gateway_replies", True):
        print("Unicast reply from %s [02:42:AC:11:00:FE]  1.042ms" % target)
        replies = 1
    print("Sent 1 probes (1 broadcast(s))")
    print("Received %d response(s)" % replies)
    return 0 if replies else 1


COMMANDS = {
    "iwlist": cmd_iwlist, "ifconfig": cmd_ifconfig, "iwpriv": cmd_iwpriv,
    "iwconfig": cmd_iwconfig, "wpa_supplicant": cmd_wpa_supplicant,
    "killall": cmd_killall, "wifi.setip": cmd_setip, "wifi.unsetip": cmd_unsetip,
    "arping": cmd_arping, "refresh": lambda args, s, hood: 0,
}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS or not ROOT:
        sys.stderr.write("wifiradio: unknown command\n")
        return 127
    name, args = sys.argv[1], sys.argv[2:]
    log([name] + args)
    hood = load_neighbourhood()
    state = State()
    try:
        status = COMMANDS[name](args, state.s, hood)
        if find_associated(state.s, hood) is None:
            state.s["associated"] = None
    finally:
        state.save(hood)
    return status


if __name__ == "__main__":
    sys.exit(main())
