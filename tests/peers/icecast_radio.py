#!/usr/bin/env python3
"""Runs a real ICY radio on the loopback: Debian's icecast2, fed by ffmpeg
with a generated MP3, whose stream title changes on a schedule.

  icecast_radio.py --dir DIR --port P [--titles "A|B|C"] [--every SECONDS]
                   [--seconds TOTAL]

Lays out its own icecast configuration in DIR (random source and admin
passwords, bound to 127.0.0.1), starts icecast2 and an ffmpeg source on the
mount /live.mp3, and once the mount answers writes DIR/ready. It then sets
the next title every SECONDS through icecast's admin interface and appends
"<unix time> <title>" to DIR/titles.log for each one. It ends after TOTAL
seconds or on SIGTERM/SIGINT, stopping ffmpeg and icecast2.

Standard library only; icecast2 refuses to run as root, so as root it
changes to Debian's icecast2 user after binding.
"""

import argparse
import base64
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

CONFIG = """<icecast>
  <limits>
    <clients>16</clients>
    <sources>2</sources>
    <queue-size>524288</queue-size>
    <client-timeout>30</client-timeout>
    <header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect>
    <burst-size>65535</burst-size>
  </limits>
  <authentication>
    <source-password>{source}</source-password>
    <admin-user>admin</admin-user>
    <admin-password>{admin}</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket>
    <port>{port}</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>{log}</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
    {owner}
  </security>
</icecast>
"""


def wait_for_mount(port, deadline):
    url = "http://127.0.0.1:%d/live.mp3" % port
    while time.time() < deadline:
        try:
            with urllib.request.urlopen(url, timeout=2) as answer:
                if answer.status == 200:
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


def set_title(port, admin, title):
    query = urllib.parse.urlencode({"mount": "/live.mp3", "mode": "updinfo", "song": title})
    request = urllib.request.Request("http://127.0.0.1:%d/admin/metadata?%s" % (port, query))
    token = base64.b64encode(("admin:" + admin).encode()).decode()
    request.add_header("Authorization", "Basic " + token)
    with urllib.request.urlopen(request, timeout=5) as answer:
        answer.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--titles", default="First title|Second title|Third title")
    parser.add_argument("--every", type=float, default=3.0)
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()

    icecast = shutil.which("icecast2")
    ffmpeg = shutil.which("ffmpeg")
    if not icecast or not ffmpeg:
        print("icecast_radio: icecast2 or ffmpeg missing", file=sys.stderr)
        return 3

    args.dir = os.path.abspath(args.dir)
    os.makedirs(args.dir, exist_ok=True)
    owner = ""
    if os.getuid() == 0:
        # icecast2 writes its logs as its own user, which may not reach into
        # the caller's private folder: its logs get a folder of their own.
        owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
        log = tempfile.mkdtemp(prefix="icecast-log-")
        shutil.chown(log, user="icecast2", group="icecast")
    else:
        log = os.path.join(args.dir, "icecast-log")
        os.makedirs(log, exist_ok=True)
    source_pw = secrets.token_hex(8)
    admin_pw = secrets.token_hex(8)
    config = os.path.join(args.dir, "icecast.xml")
    with open(config, "w", encoding="ascii") as f:
        f.write(CONFIG.format(source=source_pw, admin=admin_pw, port=args.port, log=log, owner=owner))

    mp3 = os.path.join(args.dir, "source.mp3")
    subprocess.run([ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=20", "-ac", "2", "-b:a", "128k", mp3], check=True)

    children = []

    def stop(*_):
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
        if os.getuid() == 0:
            shutil.rmtree(log, ignore_errors=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    quiet = open(os.path.join(args.dir, "peers.log"), "ab")
    children.append(subprocess.Popen([icecast, "-c", config], stdout=quiet, stderr=quiet))
    time.sleep(0.5)
    children.append(subprocess.Popen(
        [ffmpeg, "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", mp3, "-c:a", "copy",
         "-content_type", "audio/mpeg", "-f", "mp3",
         "icecast://source:%s@127.0.0.1:%d/live.mp3" % (source_pw, args.port)],
        stdin=subprocess.DEVNULL, stdout=quiet, stderr=quiet))

    if not wait_for_mount(args.port, time.time() + 15):
        print("icecast_radio: the mount never answered", file=sys.stderr)
        stop()
    titles = args.titles.split("|")
    end = time.time() + args.seconds
    index = 0
    with open(os.path.join(args.dir, "titles.log"), "a", encoding="utf-8") as titles_log:
        set_title(args.port, admin_pw, titles[0])
        titles_log.write("%f %s\n" % (time.time(), titles[0]))
        titles_log.flush()
        with open(os.path.join(args.dir, "ready"), "w", encoding="ascii") as ready:
            ready.write("%d\n" % args.port)
        while time.time() < end:
            time.sleep(args.every)
            index = (index + 1) % len(titles)
            set_title(args.port, admin_pw, titles[index])
            titles_log.write("%f %s\n" % (time.time(), titles[index]))
            titles_log.flush()
    stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
