#!/usr/bin/env bash
# System test of the Wi-Fi screens and the network diagnostic, from the
# keypad, against the sandbox's simulated radio. The home network is out of
# range, so the start-up's connection fails; the user opens the settings,
# the Wi-Fi entry scans, picks the WPA network "Attic", types its key and
# chooses DHCP; the controller joins it through wpa_supplicant, the real
# BrisvalCache learns that the network is up and, once the browser opens,
# fetches the root menu from the stand-in radio service. Then the network
# diagnostic reports every check passed (Wi-Fi, name look-up, port 80, the
# service through the cache), and the service check failed once the
# stand-in service is stopped. Runs inside a private network namespace.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalCache

# The neighbourhood: the saved home network is gone; "Attic" (WPA) has a key
# that the keypad types quickly.
"$python" - "$root/radio/neighbourhood.json" <<'PY'
import json, sys
path = sys.argv[1]
hood = json.load(open(path))
for ap in hood["access_points"]:
    if ap["essid"] == "BrisvalHome":
        ap["in_range"] = False
    if ap["essid"] == "Attic":
        ap["key"] = "0000aaaa"
json.dump(hood, open(path, "w"))
PY
# The diagnostic looks the service's host up by name: one the namespace
# resolves. Port 80 of that host answers (the firewall check).
printf '[Cache]\nDNSName=localhost\n' > "$root/root/data/sav/BrisvalSetup.ini"
"$python" -m http.server 80 --bind 127.0.0.1 --directory "$work" > "$work/http80.log" 2>&1 &
pids+=($!)

# The diagnostic's menu is not cachable: each run asks the service.
fixtures=$work/fixtures
cp -r "$peers/fixtures" "$fixtures"
cat > "$fixtures/menu-1195460932.xml" <<'XML'
<Brisval Version="1.5.0"><Menu MenuID="1195460932" Title="Diagnostic" IconID="1" BackMenuID="0" IsCachable="0"><Node/></Menu></Brisval>
XML
ks_peer service radio_service.py --port 8080 --fixtures "$fixtures" \
    --keys-ini "$root/root/data/conf/BrisvalCache.ini" > "$work/service.out"
service_pid=${pids[-1]}
ks_run show BrisvalShow
ks_run cache BrisvalCache
ks_peer audio linkpeer.py --port 2001
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_peer upnp linkpeer.py --port 2005
ks_wait_listening 7
_service_up() { grep -q '^READY' "$work/service.out"; }
wait_for 120 _service_up || fail "the radio service did not start"
ks_start_kernel
ks_wait_connected update usb upnp

# Counts of lines, 0 while a log does not exist yet.
served_count() { cat "$work/service.log" 2>/dev/null | grep -c "\"request\": \"$1\"" || true; }
commands() { cat "$root/var/commands.log" 2>/dev/null | grep -c -x -F "$1" || true; }

# The start-up tries the saved network (twenty association checks) and
# gives up; its pop-up closes and the browser comes.
_gave_up() { [ "$(commands 'killall wpa_supplicant > /dev/null 2>&1')" -ge 2 ]; }
wait_for 120 _gave_up || fail "the start-up's connection did not end"
[ "$(commands 'ifconfig wlan0 mtu 1500')" -eq 0 ] || fail "joined a network out of range"
ks_popup_gone "the failed start-up"
ks_joined=1

press() { ks_press "$@"; }

# Browser: the settings are the last entry but one; the Wi-Fi entry is the
# fifth of the configuration menu. Right scans: wait for both scan passes.
press up up right down down down down
scans=$(grep -c '"iwlist"' "$root/var/radio.log" || true)
ks_key 13 1
_scanned() { [ "$(grep -c '"iwlist"' "$root/var/radio.log")" -ge $((scans + 2)) ]; }
wait_for 180 _scanned || fail "the Wi-Fi entry did not scan"
ks_lcd_settled
ks_lcd_ascii "$work/access-points.txt"

# "Attic" has the strongest signal in range: the first entry. Its key page
# shows "0": three copies of it, one more turned into "a", three copies.
press right
press right right right right up up up up up up up up up up right right right
ks_lcd_ascii "$work/key.txt"
press select right   # key stored; help page, DHCP question (Yes selected)
[ "$(stat -c %a "$root/root/data/sav/BrisvalWifi.ini")" = 600 ] || fail "BrisvalWifi.ini is not 0600"
grep -qx 'WPAKey=0000aaaa' "$root/root/data/sav/BrisvalWifi.ini" || fail "the typed key was not saved"
dates=$(served_count DateTime)
ks_key 13 1
_joined() { [ "$(commands 'ifconfig wlan0 mtu 1500')" -ge 1 ]; }
wait_for 120 _joined || fail "the controller did not join Attic"
grep -q '^/root/bin/wpa_supplicant -w -P /etc/wpa_supplicant.pid -iwlan0 -c/etc/wpa_supplicant.conf -D zydas &$' \
    "$root/var/commands.log" || fail "wpa_supplicant was not started"
[ "$(stat -c %a "$root/etc/wpa_supplicant.conf")" = 600 ] || fail "the wpa_supplicant file is not 0600"
! grep -q '0000aaaa' "$root/var/commands.log" "$root/var/radio.log" || fail "the key reached a command line"
_clock_synced() { [ "$(served_count DateTime)" -gt "$dates" ]; }
wait_for 180 _clock_synced || fail "the cache did not see the network come up"
ks_popup_gone "joining"
grep -q '^Name=Attic$' "$root/root/data/sav/BrisvalWifi.ini" || fail "the chosen network was not saved"

# Back in the browser the root menu comes from the service.
menus=$(served_count Menu)
press left
_root_menu() { [ "$(served_count Menu)" -gt "$menus" ]; }
wait_for 180 _root_menu || fail "the cache did not fetch the root menu"
ks_lcd_settled

# diagnose NAME: from the browser (back from the settings, its selection is
# on the settings entry) to the diagnostic (the thirteenth entry of the
# configuration menu), until its end page matches the golden one.
diagnose() {
    press right
    press down down down down down down down down down down down down
    ks_key 13 1
    page=$1
    golden=$source/tests/wifi/golden/$page.txt
    _ended() { ks_lcd_ascii "$work/$page.txt" && cmp -s "$work/$page.txt" "$golden"; }
    if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
        _settled_end() { local a; a=$(frame_of); sleep 4; [ "$a" = "$(frame_of)" ]; }
        wait_for 120 _settled_end || fail "the diagnostic never ended"
        mkdir -p "$(dirname "$golden")"
        ks_lcd_ascii "$golden"
    fi
    wait_for 120 _ended || fail "the diagnostic's page differs from $golden"
}
diagnose diagnostic-passed
grep -q '"WMenuID": "1195460932"\|WMenuID=1195460932' "$work/service.log" ||
    fail "the diagnostic did not ask the service through the cache"

# The service stops: every check passes but the service's.
kill "$service_pid"
press left left
diagnose diagnostic-service-failed

ks_stop_kernel
echo "wifi_keypad_system: passed"
