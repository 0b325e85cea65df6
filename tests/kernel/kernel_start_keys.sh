#!/usr/bin/env bash
# System test: the controller starts against the display program (the real
# BrisvalShow when it is built, else a stand-in) and stand-ins for every
# other link, draws its first screen, routes a key written to the keypad
# FIFO to the current screen, reports it on the audio link, and ends with its
# stop line on SIGTERM. Runs inside a private network namespace.
set -euo pipefail
. "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel

if [ -x "$root/root/bin/BrisvalShow" ]; then
    display=real
    ks_run show BrisvalShow
else
    display=standin
    ks_peer display linkpeer.py --port 2000
fi
ks_peer audio linkpeer.py --port 2001
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_cache_root_menu
ks_peer upnp linkpeer.py --port 2005

# Peers listening first, so that the controller's once-a-second retries do
# not make the test slow.
ks_wait_listening 7
ks_start_kernel
ks_wait_connected audio update power usb cache upnp
grep -q '^Brisval Kernel v4.0.0 ' "$work/kernel.log" || fail "no banner"

# The first screen: the wizard finishes at once, the Wi-Fi set-up joins the
# sandbox's home network, then the browser's top menu is drawn.
wait_for 120 test -p "$fifo" || fail "no keypad FIFO"
if [ $display = real ]; then
    ks_lcd_settled
    before=$(frame_of)
    ks_lcd_ascii "$work/first-screen.txt" || true
else
    drawn() { grep -q '^13 a1 b1 ' "$work/display.log"; }
    wait_for 120 drawn || fail "the browser's list was not drawn"
fi

# Joystick down (code 12), kind 1: one little-endian word.
ks_key 12 1
notice() { grep -q '^0d a1 b11 m2 len0' "$work/audio.log"; }
wait_for 120 notice || fail "the key notice did not reach the audio link"
if [ $display = real ]; then
    changed() { [ "$(frame_of)" != "$before" ]; }
    wait_for 120 changed || fail "the key did not change the screen"
    ks_lcd_ascii "$work/after-key.txt" || true
else
    moved() { grep -q '^13 a1 b2 ' "$work/display.log"; }
    wait_for 120 moved || fail "the key did not move the browser's selection"
fi

ks_stop_kernel
echo "kernel_start_keys: passed (display: $display)"
