#!/usr/bin/env bash
# Checks the direction of the includes: a program (audio, cache, kernel,
# show, update, upnp) includes only its own files, framework/ and
# platform/; framework/ includes only itself and platform/; platform/ only
# itself. Prints each include that breaks this and exits 1; 0 when none.
# Usage: tools/check-includes.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

programs="audio cache kernel show update upnp"
allowed() {  # allowed FOLDER: the top folders its files may include
    case $1 in
        platform) echo "platform" ;;
        framework) echo "framework platform" ;;
        *) echo "$1 framework platform" ;;
    esac
}

status=0
for folder in platform framework $programs; do
    [ -d "$folder" ] || continue
    ok=$(allowed "$folder")
    # Quoted includes name a file by its path from the top of the tree.
    while IFS=: read -r file line text; do
        target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\)\/.*/\1/p' <<<"$text")
        [ -n "$target" ] || continue
        case " $programs framework platform " in *" $target "*) ;; *) continue ;; esac
        case " $ok " in *" $target "*) continue ;; esac
        echo "$file:$line: $folder must not include $target/: $text"
        status=1
    done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder")
done
[ "$status" -eq 0 ] && echo "includes: every program includes only its own files, framework/ and platform/"
exit "$status"
