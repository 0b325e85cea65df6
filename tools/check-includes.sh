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

# The controller's classes include one another without a circle: a class
# (its header and its .cpp counted as one) never reaches itself through its
# includes. A screen reaches its owner through the listener or tool
# interface it is given, not by including the owner.
circles=$(grep -rE --include='*.h' --include='*.cpp' \
              '^[[:space:]]*#[[:space:]]*include[[:space:]]*"kernel/[^"]+"' kernel 2>/dev/null | awk '
    {
        file = substr($0, 1, index($0, ":") - 1)
        match($0, /"kernel\/[^"]+"/)
        to = substr($0, RSTART + 1, RLENGTH - 2)
        from = file
        sub(/\.(h|cpp)$/, "", from)
        sub(/\.(h|cpp)$/, "", to)
        nodes[from] = 1
        if (from != to && !((from, to) in edge)) {
            edge[from, to] = 1
            next_of[from] = next_of[from] " " to
        }
    }
    function visit(v, path,    list, n, i, w, cycle) {
        state[v] = 1
        n = split(next_of[v], list, " ")
        for (i = 1; i <= n; i++) {
            w = list[i]
            if (state[w] == 1) {
                cycle = substr(path, index(path, " " w " ") + 1) w
                gsub(/ /, " -> ", cycle)
                print cycle
            } else if (state[w] == 0) {
                visit(w, path w " ")
            }
        }
        state[v] = 2
    }
    END { for (v in nodes) if (state[v] == 0) visit(v, " " v " ") }')
if [ -n "$circles" ]; then
    while IFS= read -r circle; do echo "kernel include circle: $circle"; done <<<"$circles"
    status=1
else
    echo "includes: no include circle among the controller's classes"
fi
exit "$status"
