#!/usr/bin/env bash
# Runs BrisvalXMLDump over every service document fixture and compares its
# output with the fixture's .expected file. Documents named bad-* must also
# make the tool exit with status 1 (parsed, refused); all others with 0.
#
#   check-dump.sh DUMP_TOOL FIXTURE_DIR
#
# To refresh the expected files after a deliberate change, run with
# UPDATE=1 and review the diff.
set -u
tool=$1
dir=$2
failures=0
for xml in "$dir"/*.xml; do
  name=$(basename "$xml" .xml)
  expected="$dir/$name.expected"
  actual=$("$tool" "$xml")
  status=$?
  want=0
  case $name in bad-*) want=1 ;; esac
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: exit status $status, expected $want"
    failures=$((failures + 1))
  fi
  if [ "${UPDATE:-0}" = 1 ]; then
    printf '%s\n' "$actual" > "$expected"
    continue
  fi
  if [ ! -f "$expected" ]; then
    echo "FAIL $name: no $expected"
    failures=$((failures + 1))
  elif ! diff -u "$expected" <(printf '%s\n' "$actual"); then
    echo "FAIL $name: output differs"
    failures=$((failures + 1))
  fi
done
# A root that is not Brisval read from standard input fails too.
if echo '<Other/>' | "$tool" - >/dev/null; then
  echo "FAIL stdin: a non-Brisval root was accepted"
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures fixture check(s) failed"
  exit 1
fi
echo "all fixtures match"
