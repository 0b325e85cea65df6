#!/usr/bin/env bash
# Builds the controller's time-zone catalogue from this machine's zoneinfo
# (Debian package tzdata): one TZif file per offered zone, named as the
# device names it, and the list file "_liste.def" ("display name@file").
#
#   make-catalogue.sh OUT_DIR [ZONEINFO_DIR]
#
# The catalogue shipped in tools/sandbox/conf/timezone/ is this script's
# output; run it again to refresh the zone rules. The zones are those of the
# countries the radio service serves, in the order the list shows them.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: make-catalogue.sh OUT_DIR [ZONEINFO_DIR]" >&2
    exit 2
fi
out=$1
zoneinfo=${2:-/usr/share/zoneinfo}

# display name | device file name | zoneinfo zone
zones=(
    "France|France|Europe/Paris"
    "Belgium|Belgium|Europe/Brussels"
    "Switzerland|Switzerland|Europe/Zurich"
    "Luxembourg|Luxembourg|Europe/Luxembourg"
    "Germany|Germany|Europe/Berlin"
    "Austria|Austria|Europe/Vienna"
    "Netherlands|Netherlands|Europe/Amsterdam"
    "Italy|Italy|Europe/Rome"
    "Spain|Spain|Europe/Madrid"
    "Portugal|Portugal|Europe/Lisbon"
    "United Kingdom|UnitedKingdom|Europe/London"
    "Ireland|Ireland|Europe/Dublin"
    "Denmark|Denmark|Europe/Copenhagen"
    "Sweden|Sweden|Europe/Stockholm"
    "Norway|Norway|Europe/Oslo"
    "Finland|Finland|Europe/Helsinki"
    "Poland|Poland|Europe/Warsaw"
    "Greece|Greece|Europe/Athens"
    "Canada (Montreal)|CanadaEastern|America/Toronto"
    "USA (New York)|USEastern|America/New_York"
    "USA (Chicago)|USCentral|America/Chicago"
    "USA (Denver)|USMountain|America/Denver"
    "USA (Los Angeles)|USPacific|America/Los_Angeles"
    "Japan|Japan|Asia/Tokyo"
    "Australia (Sydney)|AustraliaEastern|Australia/Sydney"
    "UTC|UTC|Etc/UTC"
)

mkdir -p "$out"
list=$out/_liste.def
: > "$list.new"
for z in "${zones[@]}"; do
    IFS='|' read -r name file zone <<< "$z"
    src=$zoneinfo/$zone
    if [ ! -f "$src" ] || [ "$(head -c 4 "$src")" != TZif ]; then
        echo "make-catalogue.sh: no TZif file for $zone in $zoneinfo" >&2
        exit 1
    fi
    cp "$src" "$out/$file"
    printf '%s@%s\n' "$name" "$file" >> "$list.new"
done
mv "$list.new" "$list"
