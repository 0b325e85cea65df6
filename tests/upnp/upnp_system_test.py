#!/usr/bin/env python3
"""System test of BrisvalUPnP, run inside a private network namespace
(tools/netns-run): a veth pair gives the UPnP stack a real interface with
multicast; a scripted controller (tests/peers/upnp_controller.py) stands in
for BrisvalKernel on the UPnP link; gssdp-discover, gupnp-event-dumper and
curl are the UPnP control points.

Checks: discovery of the MediaRenderer; the device description rewritten
from the MAC address and still well-formed after up, down, up; SOAP actions
relayed to the controller and answered from its answers; refused URIs and
out-of-range volumes are faults that send nothing; a status notice reaches
event subscribers as PLAYING; a silent controller makes an action fault
once the program's answer limit has passed, and SIGTERM still ends the
program, cleanly, while such an action waits; an HTTP GET of a control URL
does not crash it; a control connection ends after its answer.

Every wait is an upper bound of a minute or more for what the test waits
for (a busy machine may take long to run the programs); no check depends on
how fast a machine runs them.

Environment: BRISVAL_BUILD (build folder), BRISVAL_SOURCE (source folder).
"""
import http.client
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
from brisvaltest import BUILD, SOURCE, make_sandbox, start_upnp, veth_pair  # noqa: E402
from upnp_controller import UPnPController, SET_URI  # noqa: E402

DEVICE_ADDR = "10.213.7.1"
PEER_ADDR = "10.213.7.2"
AVT = "urn:schemas-upnp-org:service:AVTransport:1"
RCS = "urn:schemas-upnp-org:service:RenderingControl:1"
CMS = "urn:schemas-upnp-org:service:ConnectionManager:1"

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def sh(*argv):
    subprocess.run(argv, check=True)


def discover_within(limit):
    """The renderer's description URL, searched for again until it answers,
    for at most limit seconds; None if it never did."""
    end = time.monotonic() + limit
    location = None
    while location is None and time.monotonic() < end:
        location = discover()
    return location


def discover(seconds=4):
    """The description URL of the MediaRenderer found by gssdp-discover on the peer end."""
    out = subprocess.run(["gssdp-discover", "-i", "veth1", "-n", str(seconds),
                          "-t", "urn:schemas-upnp-org:device:MediaRenderer:1"],
                         capture_output=True, text=True, timeout=seconds + 10).stdout
    m = re.search(r"Location:\s*(\S+)", out)
    return m.group(1) if m else None


def soap(location, path, service, action, args, seconds=60):
    """(HTTP status, body) of one SOAP action."""
    base = re.match(r"(http://[^/]+)", location).group(1)
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%s xmlns:u="%s">%s</u:%s></s:Body></s:Envelope>' %
            (action, service, "".join("<%s>%s</%s>" % (k, v, k) for k, v in args), action))
    r = subprocess.run(["curl", "-s", "--max-time", str(seconds), "-o", "-", "-w", "\n%{http_code}",
                        "-H", 'Content-Type: text/xml; charset="utf-8"',
                        "-H", 'SOAPACTION: "%s#%s"' % (service, action),
                        "--data-binary", body, base + path],
                       capture_output=True, text=True, timeout=seconds + 5)
    text, _, code = r.stdout.rpartition("\n")
    return int(code or 0), text


def keep_alive_action(conn):
    """(HTTP status, whether the answer announced the connection's end) of a
    GetProtocolInfo sent on the kept connection conn; None when the
    connection failed."""
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:GetProtocolInfo xmlns:u="%s"></u:GetProtocolInfo></s:Body></s:Envelope>' % CMS)
    try:
        conn.request("POST", "/control/CMS/", body,
                     {"Content-Type": 'text/xml; charset="utf-8"',
                      "SOAPACTION": '"%s#GetProtocolInfo"' % CMS})
        r = conn.getresponse()
        r.read()
        return r.status, r.will_close
    except (OSError, http.client.HTTPException):
        conn.close()
        return None


def wildcard_tcp_listeners():
    """Listening TCP sockets of this namespace bound to 0.0.0.0 or [::]."""
    found = []
    for name, zero in (("/proc/net/tcp", "00000000"), ("/proc/net/tcp6", "0" * 32)):
        with open(name) as f:
            for line in f.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                address, port = local.split(":")
                if state == "0A" and address == zero:
                    found.append("%s port %d" % (name.rsplit("/", 1)[1], int(port, 16)))
    return found


def subscribe(location, path, callback, seconds=60):
    """HTTP status of one GENA SUBSCRIBE."""
    host = re.match(r"http://([^/]+)", location).group(1)
    r = subprocess.run(["curl", "-s", "--max-time", str(seconds), "-o", "/dev/null", "-w", "%{http_code}",
                        "-X", "SUBSCRIBE", "-H", "CALLBACK: <%s>" % callback, "-H", "NT: upnp:event",
                        "-H", "TIMEOUT: Second-300", "http://%s%s" % (host, path)],
                       capture_output=True, text=True, timeout=seconds + 5)
    return int(r.stdout or 0)


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def wait_line(path, pattern, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            if re.search(pattern, f.read()):
                return True
        time.sleep(0.05)
    return False


def xmllint_ok(path):
    return subprocess.run(["xmllint", "--noout", path]).returncode == 0


def main():
    veth_pair(DEVICE_ADDR, PEER_ADDR)
    root = tempfile.mkdtemp(prefix="upnp-system-")
    make_sandbox(SOURCE, BUILD, root)
    desc = os.path.join(root, "root", "data", "conf", "upnp", "devicedesc.xml")
    log_path = os.path.join(root, "var", "upnp.log")
    log = open(log_path, "wb")
    prog = start_upnp(root, DEVICE_ADDR, log)
    dumper = None
    try:
        ctl = UPnPController()
        ctl.connect()

        # Up: the stack starts, the renderer is found, its description carries the MAC.
        ctl.network(True)
        location = discover_within(60)
        check(location is not None and DEVICE_ADDR in location, "gssdp-discover finds the MediaRenderer")
        wild = wildcard_tcp_listeners()
        check(not wild, "no TCP listener on every address (%s)" % ", ".join(wild))
        with open(desc) as f:
            text = f.read()
        check(xmllint_ok(desc), "description well-formed after the first start")
        check("<serialNumber>024256000001</serialNumber>" in text and
              "<UDN>uuid:024256000001</UDN>" in text, "serial number and UDN from the MAC address")
        size_first = len(text)

        # Down, up: the stack restarts and the description is still whole.
        ctl.network(False)
        check(wait_line(log_path, rb"Network is down!", 60), "down notice printed")
        time.sleep(0.5)
        ctl.network(True)
        location = discover_within(60)
        check(location is not None, "rediscovered after down and up")
        with open(desc) as f:
            text = f.read()
        check(xmllint_ok(desc) and text.count("<?xml") == 1 and len(text) == size_first,
              "description well-formed, one prolog, same size after up, down, up")
        if not location:
            return

        # Event subscriber, started early so that it has subscribed when the notice comes.
        dumper_log = open(os.path.join(root, "var", "dumper.log"), "wb")
        dumper = subprocess.Popen(["gupnp-event-dumper"], stdout=dumper_log,
                                  stderr=subprocess.STDOUT, env=dict(os.environ, G_MESSAGES_DEBUG=""))

        # GetVolume answered from the controller's answer.
        ctl.volume = 37
        code, body = soap(location, "/control/RCS/", RCS, "GetVolume",
                          [("InstanceID", "0"), ("Channel", "Master")])
        check(code == 200 and "<CurrentVolume>37</CurrentVolume>" in body,
              "GetVolume answered with the controller's volume (%d)" % code)
        check(ctl.wait_for(lambda f: f.command == 0x40, 15) is not None, "controller asked for the volume")

        # SetAVTransportURI reaches the controller with title and artist.
        didl = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/" '
                'xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
                '<item id="1" parentID="0" restricted="1"><dc:title>Song One</dc:title>'
                '<upnp:artist>The Band</upnp:artist><upnp:class>object.item.audioItem</upnp:class>'
                '</item></DIDL-Lite>')
        uri = "http://%s:8000/song.mp3" % PEER_ADDR
        ctl.take()
        code, body = soap(location, "/control/AVTS/", AVT, "SetAVTransportURI",
                          [("InstanceID", "0"), ("CurrentURI", uri),
                           ("CurrentURIMetaData", xml_escape(didl))])
        f = ctl.wait_for(lambda f: f.command == SET_URI, 15)
        check(code == 200 and f is not None and f.length == 1280 and
              f.set_uri() == (uri, "Song One", "The Band"),
              "SetAVTransportURI relayed with URI, title and artist")

        code, body = soap(location, "/control/AVTS/", AVT, "Play", [("InstanceID", "0"), ("Speed", "1")])
        check(code == 200 and ctl.wait_for(lambda f: f.command == 0x30, 15) is not None, "Play relayed")

        # Faults that send nothing.
        ctl.take()
        code, body = soap(location, "/control/RCS/", RCS, "SetVolume",
                          [("InstanceID", "0"), ("Channel", "Master"), ("DesiredVolume", "101")])
        check(code == 500 and "<errorCode>601</errorCode>" in body, "SetVolume 101 is a fault")
        # Loopback in every disguise (user info, its backslash form, the
        # other schemes) and the device's own address are refused, so no
        # URI of a control point can lead the engine into the device.
        for bad in ("http://127.0.0.1:2001/", "file:///etc/passwd", "http://localhost/x",
                    "http://127.0.0.1:8091@evil.example/x.mp3",
                    "http://127.0.0.1:8091\\@evil.example/x.mp3",
                    "http://127.0.0.1:2000@evil.example/", "mms://127.0.0.1:8091@evil.example/x",
                    "rtsp://127.0.0.1:2001@evil.example/x", "http://2130706433:2001/",
                    "http://%s:49152/x" % DEVICE_ADDR):
            code, body = soap(location, "/control/AVTS/", AVT, "SetAVTransportURI",
                              [("InstanceID", "0"), ("CurrentURI", bad), ("CurrentURIMetaData", "")])
            check(code == 500, "SetAVTransportURI %s refused" % bad)
        # The link keeps its frames in order: once the GetVolume asked after
        # the refusals has come, a frame sent for any of them would be here.
        code, _ = soap(location, "/control/RCS/", RCS, "GetVolume",
                       [("InstanceID", "0"), ("Channel", "Master")])
        check(code == 200 and ctl.wait_for(lambda f: f.command == 0x40, 60) is not None,
              "the controller asked for the volume after the refusals")
        check(not any(f.command in (0x3c, SET_URI) for f in ctl.take()),
              "no frame for the refused requests")

        # An HTTP GET of a control URL does not crash the program.
        try:
            urllib.request.urlopen(re.match(r"(http://[^/]+)", location).group(1) + "/control/AVTS/",
                                   timeout=5).read()
        except (urllib.error.URLError, OSError):
            pass
        base = re.match(r"(http://[^/]+)", location).group(1)
        leaked = subprocess.run(["curl", "-s", "--path-as-is", "-o", "/dev/null", "-w", "%{http_code}",
                                 base + "/../BrisvalVersion.ini"], capture_output=True, text=True).stdout
        check(leaked == "404", "the web server keeps to its folder (%s)" % leaked)
        code, body = soap(location, "/control/CMS/", CMS, "GetProtocolInfo", [])
        check(prog.poll() is None and code == 200 and "audio/mpeg" in body,
              "still serving after a GET of a control URL")

        # Control connections: the library answers each action and closes
        # the connection without a "Connection: close", and offers no way to
        # add it or keep the connection open (the README says so). A control
        # point that keeps its connection, as Python's http.client does,
        # finds it closed at its next action; one connection per action
        # gets every answer.
        kept = http.client.HTTPConnection(re.match(r"http://([^/]+)", location).group(1), timeout=60)
        reused = [keep_alive_action(kept) for _ in range(2)]
        kept.close()
        check(reused[0] == (200, False) and reused[1] is None,
              "a reused control connection is closed after an answer that does not say so (%s)"
              % reused)
        fresh = [soap(location, "/control/CMS/", CMS, "GetProtocolInfo", [])[0] for _ in range(3)]
        check(fresh == [200, 200, 200], "one connection per action: every action answered (%s)" % fresh)

        # A status notice reaches the subscribers as PLAYING.
        # The dumper discovers and subscribes in its own time: the notice is
        # repeated (each one is an event to the subscribers there are) until
        # the dumper shows it, within a bound.
        ok = False
        deadline = time.monotonic() + 60
        while not ok and time.monotonic() < deadline:
            ctl.status(1, uri)
            ok = wait_line(os.path.join(root, "var", "dumper.log"), rb"PLAYING", 1)
        check(ok, "gupnp-event-dumper prints the PLAYING transport state")
        if not ok:
            with open(os.path.join(root, "var", "dumper.log"), "rb") as f:
                print(f.read()[-2000:].decode("latin-1"))

        # A flood of subscriptions is bounded; each one's callback is the
        # subscriber's business (the library does not show it to the program).
        codes = [subscribe(location, "/event/RCS/", "http://%s:9/" % PEER_ADDR) for _ in range(40)]
        accepted = codes.count(200)
        check(0 < accepted <= 16, "SUBSCRIBE flood: %d of 40 accepted" % accepted)

        # Bodies past the web server's limit are refused unread; deep
        # nesting within it is answered (a fault) without a long parse. The
        # parse takes well under a second on a quiet machine: the bound of a
        # minute fails only a parse that runs away (or hangs), not a busy
        # machine. soap answers 0 when its own bound ran out.
        start = time.monotonic()
        code, _ = soap(location, "/control/AVTS/", AVT, "Stop",
                       [("InstanceID", "0"), ("X", "<a>" * 20000)])
        check(code not in (0, 200), "a 60 KB body is refused (%d, %.1f s)" % (code, time.monotonic() - start))
        start = time.monotonic()
        code, _ = soap(location, "/control/AVTS/", AVT, "Stop",
                       [("InstanceID", "0"), ("X", "<a>" * 9000)])
        spent = time.monotonic() - start
        print("     a body of 9,000 nested elements took %.2f s" % spent, flush=True)
        check(code not in (0, 200) and prog.poll() is None,
              "deep nesting within the limit (%d, %.1f s)" % (code, spent))

        # A silent controller: the action faults once the program's answer
        # limit (3 s) has passed, not at once and not never: the control
        # point, which would wait a minute, gets the fault.
        ctl.silent = True
        t0 = time.monotonic()
        code, body = soap(location, "/control/RCS/", RCS, "GetVolume",
                          [("InstanceID", "0"), ("Channel", "Master")])
        took = time.monotonic() - t0
        check(code == 500 and took >= 2.9,
              "GetVolume faults after the answer limit when the controller is silent (%d, %.1f s)"
              % (code, took))

        # SIGTERM while an action waits: the program still ends, cleanly. The
        # wait would end at its limit anyway, so the bound is for a program
        # that hangs on its way out (a library thread stuck, a stop signal
        # missed); nothing outside gives the program a fixed time to end.
        ctl.take()
        waiting = subprocess.Popen(
            ["curl", "-s", "--max-time", "60", "-o", "/dev/null",
             "-H", 'Content-Type: text/xml; charset="utf-8"',
             "-H", 'SOAPACTION: "%s#GetVolume"' % RCS, "--data-binary",
             '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
             '<s:Body><u:GetVolume xmlns:u="%s"><InstanceID>0</InstanceID><Channel>Master</Channel>'
             '</u:GetVolume></s:Body></s:Envelope>' % RCS,
             re.match(r"(http://[^/]+)", location).group(1) + "/control/RCS/"])
        check(ctl.wait_for(lambda f: f.command == 0x40, 60) is not None,
              "a second GetVolume waits for the controller")
        t0 = time.monotonic()
        prog.send_signal(signal.SIGTERM)
        # The stop line ends the program's own work; a sanitizer build then
        # spends a little more on its exit checks.
        stopped = wait_line(log_path, b"\n\n\n\\*+Arr\xeat Brisval UPnP\\*+\n", 60)
        check(stopped, "SIGTERM ends the program while an action waits (%.1f s)" %
              (time.monotonic() - t0))
        try:
            rc = prog.wait(timeout=60)
        except subprocess.TimeoutExpired:
            rc = None
        check(rc == 0, "exit status 0 (%s)" % rc)
        waiting.wait(timeout=120)
    finally:
        if dumper:
            dumper.kill()
        if prog.poll() is None:
            prog.kill()
            prog.wait()
        log.close()
        if failures:
            with open(log_path, "rb") as f:
                print(f.read()[-4000:].decode("latin-1"))
        else:
            shutil.rmtree(root, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
