#!/usr/bin/env python3
"""Stand-in for the radio service: the web server that answers the device's
service requests (GET /[alias/]script?WRequest=...) with XML documents whose
root element is "Brisval".

Python 3 standard library only. It knows the two keys the device shares with
the service, checks every request's password digest against the token it
believes the device holds, and can be told to misbehave. It is a test peer:
its log holds the request headers as received, so it is never pointed at a
real device's secrets.

Routing (on the WRequest parameter):
  Menu              fixtures/menu-<WMenuID>.xml, else a generated menu node
  Presets, SetPreset                       fixtures/presets.xml
  Favourites, AddFavourite, BuyFavourite,
  DelFavourite, DelAllFavourites           fixtures/favourites.xml
  Transaction                              fixtures/transaction.xml
  Infos                                    fixtures/infos.xml
  Localization, SetLocalization            fixtures/localization.xml
  Cache                                    fixtures/cache.xml
  DateTime                                 generated from --datetime or now (UTC)
Anything else (another path, another request) gets a 404 HTML page.

With --device-lists FILE the service keeps one device's presets and
favourites in FILE (JSON; each list starts from its fixture while FILE does
not hold it) instead of answering the fixed documents: SetPreset puts the
menu it names on the key it names, AddFavourite adds the menu it names (or
renews it when it is listed already) with the menu's title and the metadata
as its second line, DelFavourite and DelAllFavourites remove, BuyFavourite
marks an item as bought; each answers its list as it is then. A favourite is
paid (Status 1: the device offers to buy it) when its menu id is listed in
fixtures/paid-menus.txt (one id a line).

Behaviour (command line at start, or GET /__control?name=value at run time;
/__control?reset=1 puts everything back to the start values):
  delay=SECONDS       wait before answering
  hold=1              hold every request until release=1 (the test decides
                      when the service answers, however busy the machine)
  release=1           lets the held requests go on and ends the hold
  only=Menu,Presets   apply delay / hold / never_close / empty_body only to these
  never_close=1       send the status line and headers, then keep the
                      connection open without a body
  empty_body=1        answer 200 with an empty body
  renew_token=TOKEN   add a Synchronization (proof + new token) to the next
                      answer; proof=TEXT overrides the correct proof (both
                      apply once)
  redirect=HOST,IP,PORT,ALIAS  add a SetNewSvcAddress to the next answer (once)
  datetime="DD/MM/YYYY HH:MM:SS"  the DateTime answer's value
  cache=<Cache .../>  add this Cache element to every answer (the Cache
                      request's answer is this element alone)
  document=<Brisval>...</Brisval>  answer every request with this text
  alias=NAME          the path alias the service answers under (after a
                      redirection, for instance)

Log (--log FILE): one JSON object per request and line: the request line,
the headers in the order received, the request name and query, whether the
password digest matched the token the service believes the device has
("password_ok"), and what was answered.

Usage:
  radio_service.py --port 8080 --fixtures DIR --keys-ini BrisvalCache.ini \
                   --log requests.jsonl [--ready-file FILE] [--device-lists FILE]
                   [--also-port PORT]
Prints "READY <port>" on standard output once it listens (port 0 picks one).
--also-port answers on a second port as well (port 80, where a device's
network diagnostic looks for the service's web server).
"""

import argparse
import configparser
import datetime
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree
from http.server import BaseHTTPRequestHandler
from xml.sax.saxutils import escape, quoteattr

import brisvaltest

PROOF_SUFFIX = "0"

FIXTURE_OF = {
    "Presets": "presets.xml",
    "SetPreset": "presets.xml",
    "Favourites": "favourites.xml",
    "AddFavourite": "favourites.xml",
    "BuyFavourite": "favourites.xml",
    "DelFavourite": "favourites.xml",
    "DelAllFavourites": "favourites.xml",
    "Transaction": "transaction.xml",
    "Infos": "infos.xml",
    "Localization": "localization.xml",
    "SetLocalization": "localization.xml",
    "Cache": "cache.xml",
}


def md5_upper(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest().upper()


def read_keys(path):
    """The [Keys] section of the cache's factory ini (comment lines start with ';')."""
    parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";",))
    parser.optionxform = str
    with open(path, encoding="latin-1") as f:
        parser.read_file(f)
    return parser.get("Keys", "PasswordKey"), parser.get("Keys", "ProofKey")


class Service:
    """State shared by the handler threads, behind one lock."""

    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.log_lock = threading.Lock()
        self.password_key, self.proof_key = args.password_key, args.proof_key
        if args.keys_ini:
            self.password_key, self.proof_key = read_keys(args.keys_ini)
        self.tokens = {}  # MAC -> the token the service last gave that device
        self.device_lists = DeviceLists(args.device_lists, args.fixtures) if args.device_lists else None
        self.hits = 0
        self.start = self.initial_behaviour()
        self.behaviour = dict(self.start)
        # Set while held requests may go on (release=1, reset=1, the end).
        self.released = threading.Event()
        self.released.set()

    def initial_behaviour(self):
        a = self.args
        return {
            "delay": a.delay,
            "hold": False,
            "only": a.only,
            "never_close": a.never_close,
            "empty_body": a.empty_body,
            "renew_token": a.renew_token,
            "proof": a.proof,
            "redirect": a.redirect,
            "datetime": a.datetime,
            "cache": a.cache,
            "document": None,
            "alias": a.alias,
        }

    def control(self, query):
        with self.lock:
            if query.get("reset"):
                self.behaviour = dict(self.start)
            if query.get("release") or query.get("reset"):
                self.behaviour["hold"] = False
                self.released.set()
            for key, value in query.items():
                if key in ("reset", "release"):
                    continue
                if key in ("delay",):
                    self.behaviour[key] = float(value)
                elif key in ("never_close", "empty_body", "hold"):
                    self.behaviour[key] = value not in ("", "0")
                    if key == "hold" and self.behaviour[key]:
                        self.released.clear()
                elif key in self.behaviour:
                    self.behaviour[key] = value or None
            return dict(self.behaviour)

    def token_of(self, mac):
        return self.tokens.get(mac, self.proof_key)

    def password_ok(self, headers):
        mac = headers.get("Mac-Address", "")
        salt = headers.get("Sonaret-Salt", "")
        expected = md5_upper(mac + self.password_key + self.token_of(mac) + salt)
        return headers.get("Sonaret-Password", "") == expected

    def log(self, record):
        if not self.args.log:
            return
        with self.log_lock, open(self.args.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


DEVICE_LIST_REQUESTS = ("Presets", "SetPreset", "Favourites", "AddFavourite", "BuyFavourite", "DelFavourite",
                        "DelAllFavourites")


class DeviceLists:
    """One device's presets and favourites, kept in a JSON file so that they
    last from one run to the next; each list starts as its fixture has it.
    Callers hold the service's lock."""

    def __init__(self, path, fixtures):
        self.path, self.fixtures = path, fixtures
        try:
            with open(os.path.join(fixtures, "paid-menus.txt")) as f:
                self.paid = {int(line) for line in f if line.strip()}
        except (OSError, ValueError):
            self.paid = set()

    def fixture(self, name):
        """The root element of a fixture (its text is Latin-1, like every
        document the service sends)."""
        with open(os.path.join(self.fixtures, name), encoding="latin-1") as f:
            return ElementTree.fromstring(f.read())

    def load(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                lists = json.load(f)
        except (OSError, ValueError):
            lists = {}
        if "presets" not in lists:
            lists["presets"] = self.presets_fixture()
        if "favourites" not in lists:
            lists["favourites"] = self.favourites_fixture()
        return lists

    def presets_fixture(self):
        try:
            root = self.fixture("presets.xml")
        except (OSError, ElementTree.ParseError):
            return []
        return [{"button": int(p.get("Button")), "menu": int(p.get("MenuID")), "title": p.get("Title", ""),
                 "icon": int(p.get("IconID", "0"))} for p in root.iter("Preset")]

    def favourites_fixture(self):
        try:
            root = self.fixture("favourites.xml")
        except (OSError, ElementTree.ParseError):
            return []
        items = []
        for fav in root.iter("Favourite"):
            lines = ["", "", "", ""]
            for line in fav.findall("TextLine"):
                position = int(line.get("Position", "0"))
                if 1 <= position <= 4:
                    lines[position - 1] = line.text or ""
            items.append({"id": int(fav.get("FavouriteID")), "title": fav.get("Title", ""),
                          "status": int(fav.get("Status", "0")),
                          "menu": int(fav.get("MenuID", "0")),
                          "start": int(fav.get("ListenStartTime", "0")), "lines": lines})
        return items

    def save(self, lists):
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(lists, f, indent=1)
        os.replace(tmp, self.path)

    def menu_title_icon(self, menu_id):
        try:
            menu = self.fixture("menu-%d.xml" % menu_id).find("Menu")
            if menu is not None and menu.get("Title"):
                return menu.get("Title"), int(menu.get("IconID", "0"))
        except (OSError, ElementTree.ParseError, ValueError):
            pass
        return "Menu %d" % menu_id, 0

    def answer(self, request, query):
        """Applies the request and answers with its list as it is then;
        None for a request that names no number where it needs one."""
        lists = self.load()
        presets, favourites = lists["presets"], lists["favourites"]

        def number(name):
            try:
                return int(query.get(name, ""))
            except ValueError:
                return None
        if request == "SetPreset":
            button, menu_id = number("WButton"), number("WMenuID")
            if button is None or menu_id is None:
                return None
            title, icon = self.menu_title_icon(menu_id)
            presets[:] = sorted([p for p in presets if p["button"] != button] +
                                [{"button": button, "menu": menu_id, "title": title, "icon": icon}],
                                key=lambda p: p["button"])
        elif request == "AddFavourite":
            menu_id = number("WMenuID")
            if menu_id is None:
                return None
            title, _ = self.menu_title_icon(menu_id)
            entry = next((i for i in favourites if i["menu"] == menu_id), None)
            if entry is None:
                entry = {"id": max([i["id"] for i in favourites] + [100]) + 1, "menu": menu_id,
                         "status": 1 if menu_id in self.paid else 0}
                favourites.append(entry)
            entry.update(title=title, start=number("WListenStartTime") or 0,
                         lines=[title, query.get("WMetaData", ""), "", ""])
        elif request == "DelFavourite":
            favourites[:] = [i for i in favourites if i["id"] != number("WFavouriteID")]
        elif request == "DelAllFavourites":
            favourites[:] = []
        elif request == "BuyFavourite":
            for i in favourites:
                if i["id"] == number("WFavouriteID"):
                    i["status"] = 0
        if request not in ("Presets", "Favourites"):
            self.save(lists)
        if request in ("Presets", "SetPreset"):
            return '<Brisval Version="1.5.0"><Presets>%s</Presets></Brisval>' % "".join(
                '<Preset Button="%d" MenuID="%d" Title=%s IconID="%d" />' % (
                    p["button"], p["menu"], quoteattr(p["title"]), p["icon"]) for p in presets)
        return '<Brisval Version="1.5.0"><Favourites>%s</Favourites></Brisval>' % "".join(
            '<Favourite FavouriteID="%d" Title=%s Status="%d" CanContinuePlaying="%d" MenuID="%d" '
            'ListenStartTime="%d">%s</Favourite>' % (
                i["id"], quoteattr(i["title"]), i["status"], 1 if i["menu"] else 0, i["menu"], i["start"],
                "".join('<TextLine Position="%d">%s</TextLine>' % (n + 1, escape(text))
                        for n, text in enumerate(i["lines"]) if text))
            for i in favourites)


def generated_menu(menu_id):
    return ('<Brisval Version="1.5.0"><Menu MenuID="%d" Title="Menu %d" IconID="1" '
            'BackMenuID="0" IsCachable="1"><Node><MenuItem MenuID="%d" Title="Entry %d" '
            'IconID="2" /></Node></Menu></Brisval>' % (menu_id, menu_id, menu_id + 1000, menu_id))


def insert_into_root(document, extra):
    """Puts extra elements right after the root's start tag."""
    if not extra:
        return document
    end = document.find(">", document.find("<Brisval"))
    if end < 0:
        return document
    if document[end - 1] == "/":  # <Brisval ... /> has no children yet
        return document[:end - 1] + ">" + extra + "</Brisval>" + document[end + 1:]
    return document[:end + 1] + extra + document[end + 1:]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "RadioServiceStandIn/1.0"
    service = None  # set by main

    def log_message(self, fmt, *args):  # quiet: the JSON log is the evidence
        pass

    def do_GET(self):
        svc = self.service
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/__control":
            state = svc.control(query)
            return self.send_text(200, json.dumps(state), "application/json")

        with svc.lock:
            svc.hits += 1
            b = dict(svc.behaviour)
            # One-shot extras: the next answer carries them, later ones do not.
            svc.behaviour["renew_token"] = None
            svc.behaviour["proof"] = None
            svc.behaviour["redirect"] = None
        request = query.get("WRequest", "")
        headers = list(self.headers.items())
        record = {
            "time": time.time(),
            "request_line": self.requestline,
            "headers": headers,
            "request": request,
            "query": query,
            "password_ok": svc.password_ok(self.headers),
        }

        applies = not b["only"] or request in b["only"].split(",")
        if b["delay"] and applies:
            time.sleep(b["delay"])
        if b["hold"] and applies:
            svc.released.wait()

        expected_path = "/" + (b["alias"] + "/" if b["alias"] else "") + svc.args.script
        document = b["document"] or self.route(request, query, b)
        if url.path != expected_path or document is None:
            record["answer"] = "404"
            svc.log(record)
            return self.send_text(404, "<html><body>Not found</body></html>", "text/html")

        extras = ""
        mac = self.headers.get("Mac-Address", "")
        if b["renew_token"]:
            proof = b["proof"] or md5_upper(mac + svc.password_key + svc.proof_key + PROOF_SUFFIX)
            extras += ("<Synchronization><DefaultSonaretPassword>%s</DefaultSonaretPassword>"
                       "<SetNewSonaretToken>%s</SetNewSonaretToken></Synchronization>"
                       % (proof, b["renew_token"]))
            if not b["proof"]:
                with svc.lock:
                    svc.tokens[mac] = b["renew_token"]
        if b["redirect"]:
            host, ip, port, alias = (b["redirect"].split(",") + ["", "", "", ""])[:4]
            extras += ('<SetNewSvcAddress Host="%s" IPAddress="%s" Port="%s">%s</SetNewSvcAddress>'
                       % (host, ip, port, alias))
        if extras:
            document = insert_into_root(document, "<Authentication>" + extras + "</Authentication>")
        if b["cache"]:
            if request == "Cache":  # the cache-control answer is the element alone
                document = '<Brisval Version="1.5.0">' + b["cache"] + "</Brisval>"
            else:
                document = insert_into_root(document, b["cache"])

        if b["never_close"] and applies:
            record["answer"] = "never_close"
            svc.log(record)
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.end_headers()
            self.wfile.flush()
            while not svc.stopping.is_set():
                time.sleep(0.1)
            return
        if b["empty_body"] and applies:
            record["answer"] = "empty"
            svc.log(record)
            return self.send_text(200, "", "text/xml")
        record["answer"] = document
        svc.log(record)
        self.send_text(200, document, "text/xml")

    def route(self, request, query, b):
        fixtures = self.service.args.fixtures
        if request == "Menu":
            try:
                menu_id = int(query.get("WMenuID", "0"))
            except ValueError:
                return None
            path = os.path.join(fixtures, "menu-%d.xml" % menu_id)
            if os.path.exists(path):
                return open(path, encoding="latin-1").read()
            return generated_menu(menu_id)
        if request == "DateTime":
            text = b["datetime"] or datetime.datetime.now(datetime.timezone.utc).strftime(
                "%d/%m/%Y %H:%M:%S")
            date, gmt = text.split(" ", 1)
            return '<Brisval Version="1.5.0"><DateTime Date="%s" GMTTime="%s" /></Brisval>' % (
                date, gmt)
        if request in DEVICE_LIST_REQUESTS and self.service.device_lists:
            with self.service.lock:
                return self.service.device_lists.answer(request, query)
        name = FIXTURE_OF.get(request)
        if not name:
            return None
        path = os.path.join(fixtures, name)
        if not os.path.exists(path):
            return None
        return open(path, encoding="latin-1").read()

    def send_text(self, status, text, content_type):
        body = text.encode("latin-1", "replace")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description="Stand-in radio service (see the module text).")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8080, help="0 picks a free port")
    p.add_argument("--fixtures", default=os.path.join(here, "fixtures"))
    p.add_argument("--script", default="brisval.php", help="the service script's name")
    p.add_argument("--alias", default="", help="path alias before the script")
    p.add_argument("--keys-ini", help="ini file with [Keys] PasswordKey and ProofKey")
    p.add_argument("--password-key", default="")
    p.add_argument("--proof-key", default="")
    p.add_argument("--log", help="append one JSON line per request to this file")
    p.add_argument("--ready-file", help="write the port here once listening")
    p.add_argument("--device-lists", help="keep the device's presets and favourites in this JSON file")
    p.add_argument("--also-port", type=int, help="answer on this port as well")
    p.add_argument("--delay", type=float, default=0.0)
    p.add_argument("--only", default=None)
    p.add_argument("--never-close", action="store_true")
    p.add_argument("--empty-body", action="store_true")
    p.add_argument("--renew-token", default=None)
    p.add_argument("--proof", default=None)
    p.add_argument("--redirect", default=None)
    p.add_argument("--datetime", default=None)
    p.add_argument("--cache", default=None)
    args = p.parse_args()

    service = Service(args)
    service.stopping = threading.Event()
    Handler.service = service
    httpd = brisvaltest.ThreadedServer((args.host, args.port), Handler)
    port = httpd.server_address[1]
    if args.also_port:
        # Without it the service still works; only a check of that port fails.
        try:
            second = brisvaltest.ThreadedServer((args.host, args.also_port), Handler)
            threading.Thread(target=second.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        except OSError as e:
            print("radio_service: not answering on port %d: %s" % (args.also_port, e), flush=True)
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.rename(tmp, args.ready_file)
    print("READY %d" % port, flush=True)
    try:
        httpd.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        service.stopping.set()
        service.released.set()
        httpd.server_close()


if __name__ == "__main__":
    sys.exit(main())
