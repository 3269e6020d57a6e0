#!/bin/sh
# Installs a build into a temporary DESTDIR as the package does (prefix /usr), checks that every
# file is in place, runs the desktop, AppStream and manual page validators, and starts the
# installed window program without a writable program folder.
# Usage: install_test.sh BUILD_DIR
set -eu

build=$1
id=example.zorvik.dedup
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
usr=$work/root/usr

for program in zorvik-dedup zorvik-dedup-cli; do
    [ -x "$usr/bin/$program" ] || fail "bin/$program missing or not executable"
done
desktop=$usr/share/applications/$id.desktop
icon=$usr/share/icons/hicolor/scalable/apps/$id.svg
metainfo=$usr/share/metainfo/$id.metainfo.xml
manpage=$usr/share/man/man1/zorvik-dedup-cli.1.gz
for file in "$desktop" "$icon" "$metainfo" "$manpage"; do
    [ -s "$file" ] || fail "${file#"$work/root"} missing"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=zorvik-dedup' "$desktop" || fail "the menu entry does not start zorvik-dedup"
grep -qx "Icon=$id" "$desktop" || fail "the menu entry names another icon"
grep -qx 'Categories=Utility;.*' "$desktop" || fail "the menu entry is not in Utility"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo names another menu entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# Any warning of the formatter fails: a manual page that reads wrong reads wrong everywhere.
if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page warnings: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manpage" | grep -q 'zorvik-dedup-cli subtract' ||
        fail "the man page shows no subtract example"
fi

# The installed window program, run by a user who may not write to its folder, keeps its work
# database in that user's cache folder. Root may write anywhere: it runs the program as nobody.
chmod 755 "$work" "$work/root"
home=$work/home
mkdir -m 777 "$home"
if [ "$(id -u)" -eq 0 ]; then
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
else
    as_user=""
    chmod a-w "$usr/bin"
fi
# shellcheck disable=SC2086
env -u XDG_CACHE_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
    timeout 60 $as_user "$usr/bin/zorvik-dedup" >"$work/window.log" 2>&1 &
window=$!
database=$home/.cache/zorvik-dedup/vex.db
# Start-up is done when the table has been written to the file (a failing start leaves it empty).
tries=0
while [ ! -s "$database" ] && [ "$tries" -lt 300 ] && kill -0 "$window" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
done
sleep 0.5
running=no
kill -0 "$window" 2>/dev/null && running=yes
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
chmod u+w "$usr/bin"
[ -s "$database" ] || fail "no work database in the cache folder; program said: $(cat "$work/window.log")"
[ "$running" = yes ] || fail "the program ended; it said: $(cat "$work/window.log")"
[ ! -e "$usr/bin/vex.db" ] || fail "a work database next to the installed program"
[ "$(stat -c %a "$home/.cache/zorvik-dedup")" = 700 ] || fail "the cache folder is not private"
echo "install tree, validators and start-up: ok"
