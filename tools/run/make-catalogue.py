#!/usr/bin/env python3
"""Writes the run's radio-service catalogue: the documents the stand-in radio
service answers with, for the stations and podcast episodes that
make-media.sh generates.

    make-catalogue.py SERVICE_DIR STREAM_PORT

The catalogue (menu ids in brackets):
    root [0]            By genre [10], By country [11], Podcasts [12]
    By genre            one menu per genre [20..], each listing its stations
    By country          one menu per country [40..], each listing its stations
    Podcasts            one menu per podcast [60..], each listing its episodes
    a station [501..]   a live ICY stream with changing titles (stream type 1)
    an episode [701..]  an on-demand file with a duration and a size (stream
                        type 3: pause and seek work)
    diagnostic          the menu the network diagnostic asks for, not cachable,
                        so that each diagnostic reaches the service
plus the presets (keys 1-4), a favourites list of stations and an episode
(the stand-in keeps each sandbox's list from there), the menus that are paid
(paid-menus.txt: the "Cooking Club" episodes), the information line's texts
and a transaction document. Every menu the catalogue names is there, so no
entry leads to a generated placeholder. Standard library only.
"""
import os
import sys
from xml.sax.saxutils import quoteattr, escape

# name, file, genre, country: the streams make-media.sh generates.
STATIONS = [
    ("Jazz Radio", "station1.mp3", "Jazz", "France"),
    ("News 24", "station2.mp3", "News", "Germany"),
    ("Classic FM", "station3.mp3", "Classical", "Japan"),
    ("Ambient Lounge", "station4.mp3", "Ambient", "Brazil"),
    ("Radio Bossa", "station5.mp3", "Jazz", "Brazil"),
    ("Tokyo Talk", "station6.mp3", "News", "Japan"),
    ("Berlin Klassik", "station7.mp3", "Classical", "Germany"),
    ("Paris Nuit", "station8.mp3", "Ambient", "France"),
]
# podcast, paid, [(episode title, file, seconds)]
PODCASTS = [
    ("Science Hour", False, [("Episode 1: Tides", "science-1.mp3", 180),
                             ("Episode 2: Comets", "science-2.mp3", 150)]),
    ("Cooking Club", True, [("Bread at home", "cooking-1.mp3", 120), ("Soups of winter", "cooking-2.mp3", 120)]),
]
GENRE_BASE, COUNTRY_BASE, PODCAST_BASE, STATION_BASE, EPISODE_BASE = 20, 40, 60, 501, 701
FOLDER_ICON, STATION_ICON = 2, 3
# The service's stream types: a live stream, and an on-demand item whose
# position can be sought.
LIVE, ON_DEMAND = 1, 3
# The menu id the device's network diagnostic asks for ("GAID").
DIAGNOSTIC_MENU = 0x47414944
HEAD = '<Brisval Version="1.5.0">'


def node_menu(menu_id, title, back, items):
    entries = "".join('<MenuItem MenuID="%d" Title=%s IconID="%d" />' % (i, quoteattr(t), icon)
                      for i, t, icon in items)
    return '%s<Menu MenuID="%d" Title=%s IconID="%d" BackMenuID="%d" IsCachable="1"><Node>%s</Node></Menu></Brisval>' % (
        HEAD, menu_id, quoteattr(title), FOLDER_ICON, back, entries)


def asset_menu(menu_id, title, back, url, stream_type, extra=""):
    return ('%s<Menu MenuID="%d" Title=%s IconID="%d" BackMenuID="%d" IsCachable="1">'
            '<Asset Type="1" PlayMode="0" AuthProfile="0"><AudioStream><StreamType>%d</StreamType>'
            '<Access>0</Access><Format>MP3</Format>%s<StreamURLs><StreamURL>%s</StreamURL></StreamURLs>'
            '</AudioStream></Asset></Menu></Brisval>') % (
        HEAD, menu_id, quoteattr(title), STATION_ICON, back, stream_type, extra, escape(url))


def station_url(port, name, path):
    titles = "%s+live|Now+playing+on+%s" % (name.replace(" ", "+"), name.replace(" ", "+"))
    return "http://127.0.0.1:%d/icy/%s?metaint=16000&titles=%s&every=240000" % (port, path, titles)


def catalogue(port, sizes):
    """{file name: document} of the whole catalogue; sizes maps an episode's
    file to its byte size (0 when unknown)."""
    docs = {}
    genres = sorted({s[2] for s in STATIONS}, key=lambda g: [s[2] for s in STATIONS].index(g))
    countries = sorted({s[3] for s in STATIONS})
    station_id = {s[0]: STATION_BASE + i for i, s in enumerate(STATIONS)}

    def stations_of(key, value):
        return [(station_id[s[0]], s[0], STATION_ICON) for s in STATIONS if s[key] == value]

    docs["menu-10.xml"] = node_menu(10, "By genre", 0, [(GENRE_BASE + i, g, FOLDER_ICON)
                                                        for i, g in enumerate(genres)])
    for i, g in enumerate(genres):
        docs["menu-%d.xml" % (GENRE_BASE + i)] = node_menu(GENRE_BASE + i, g, 10, stations_of(2, g))
    docs["menu-11.xml"] = node_menu(11, "By country", 0, [(COUNTRY_BASE + i, c, FOLDER_ICON)
                                                          for i, c in enumerate(countries)])
    for i, c in enumerate(countries):
        docs["menu-%d.xml" % (COUNTRY_BASE + i)] = node_menu(COUNTRY_BASE + i, c, 11, stations_of(3, c))
    for name, path, genre, _ in STATIONS:
        menu_id = station_id[name]
        back = GENRE_BASE + genres.index(genre)
        docs["menu-%d.xml" % menu_id] = asset_menu(menu_id, name, back, station_url(port, name, path), LIVE)

    podcast_items, episode_id, paid = [], EPISODE_BASE, []
    for p, (podcast, is_paid, episodes) in enumerate(PODCASTS):
        items = []
        for title, path, seconds in episodes:
            extra = "<Duration>%d</Duration><FileSize>%d</FileSize>" % (seconds, sizes.get(path, 0))
            docs["menu-%d.xml" % episode_id] = asset_menu(
                episode_id, title, PODCAST_BASE + p, "http://127.0.0.1:%d/file/%s" % (port, path), ON_DEMAND,
                extra)
            items.append((episode_id, title, STATION_ICON))
            if is_paid:
                paid.append(episode_id)
            episode_id += 1
        docs["menu-%d.xml" % (PODCAST_BASE + p)] = node_menu(PODCAST_BASE + p, podcast, 12, items)
        podcast_items.append((PODCAST_BASE + p, podcast, FOLDER_ICON))
    docs["menu-12.xml"] = node_menu(12, "Podcasts", 0, podcast_items)
    docs["paid-menus.txt"] = "".join("%d\n" % menu_id for menu_id in paid).rstrip("\n")
    docs["menu-%d.xml" % DIAGNOSTIC_MENU] = node_menu(DIAGNOSTIC_MENU, "Diagnostic", 0, []).replace(
        'IsCachable="1"', 'IsCachable="0"')

    docs["presets.xml"] = HEAD + "<Presets>" + "".join(
        '<Preset Button="%d" MenuID="%d" Title=%s IconID="%d" />' % (n + 1, station_id[s[0]], quoteattr(s[0]),
                                                                    STATION_ICON)
        for n, s in enumerate(STATIONS[:4])) + "</Presets></Brisval>"

    favourites = [(81, "Radio Bossa", station_id["Radio Bossa"], "0", "Saved from Brazil"),
                  (82, "Berlin Klassik", station_id["Berlin Klassik"], "0", "Saved from Germany"),
                  (83, PODCASTS[0][2][0][0], EPISODE_BASE, "0", PODCASTS[0][0])]
    docs["favourites.xml"] = HEAD + "<Favourites>" + "".join(
        '<Favourite FavouriteID="%d" Title=%s Status="%s" CanContinuePlaying="1" MenuID="%d" '
        'ListenStartTime="0"><TextLine Position="1">%s</TextLine><TextLine Position="2">%s</TextLine>'
        '</Favourite>' % (fid, quoteattr(title), status, menu_id, escape(title), escape(line2))
        for fid, title, menu_id, status, line2 in favourites) + "</Favourites></Brisval>"

    docs["infos.xml"] = (HEAD + '<Infos DelayOfNextRequest="600">'
                         '<Info StaticText="News:"><InfoItem ScrollingText="New stations every week" />'
                         '<InfoItem ScrollingText="Podcasts: Science Hour and Cooking Club" /></Info>'
                         '<Info StaticText="Tip:"><InfoItem ScrollingText="Press Fav to keep a station" />'
                         '</Info></Infos></Brisval>')
    docs["transaction.xml"] = (HEAD + '<Transaction TransactionID="9001" MenuID="%d" BackMenuID="0">'
                               '<Screen Title="Favourites"><TextLines>'
                               '<TextLine Position="1">Your favourites</TextLine>'
                               '<TextLine Position="2">are up to date</TextLine>'
                               '</TextLines></Screen></Transaction></Brisval>' % STATION_BASE)
    return docs


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make-catalogue.py SERVICE_DIR STREAM_PORT")
    service, port = sys.argv[1], int(sys.argv[2])
    stations = os.path.join(os.path.dirname(os.path.abspath(service)), "stations")
    sizes = {}
    for _, _, episodes in PODCASTS:
        for _, path, _ in episodes:
            try:
                sizes[path] = os.path.getsize(os.path.join(stations, path))
            except OSError:
                sizes[path] = 0
    os.makedirs(service, exist_ok=True)
    for name, text in catalogue(port, sizes).items():
        with open(os.path.join(service, name), "w", encoding="latin-1") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
