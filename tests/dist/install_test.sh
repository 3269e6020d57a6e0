#!/bin/sh
# Installs a build into a temporary DESTDIR as the package does (prefix /usr), checks that every
# file is in place, runs the desktop, AppStream and manual page validators, and starts the
# installed window program without a writable program folder. With "lintian" it also makes the
# Debian package and has lintian check it (no error, no warning); the sanitizer build, whose
# programs are no release, skips that part.
# Usage: install_test.sh BUILD_DIR [lintian]
set -eu

build=$1
check_package=${2:-}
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
doc=$usr/share/doc/zorvik-dedup
for file in "$desktop" "$icon" "$metainfo" "$doc/copyright" "$doc/changelog.gz"; do
    [ -s "$file" ] || fail "${file#"$work/root"} missing"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=zorvik-dedup %F' "$desktop" || fail "the menu entry does not start zorvik-dedup with files"
grep -qx 'StartupWMClass=zorvik-dedup' "$desktop" || fail "the menu entry names another window class"
grep -qx 'MimeType=text/plain;' "$desktop" || fail "the menu entry does not open text files"
grep -qx "Icon=$id" "$desktop" || fail "the menu entry names another icon"
grep -qx 'Categories=Utility;.*' "$desktop" || fail "the menu entry is not in Utility"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo names another menu entry"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no licence"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# Any warning of the formatter fails: a manual page that reads wrong reads wrong everywhere. The
# English pages must read in an ASCII locale too.
if command -v man >/dev/null; then
    for program in zorvik-dedup zorvik-dedup-cli; do
        for page in "man1 C" "zh_CN/man1 C.UTF-8"; do
            set -- $page
            manpage=$usr/share/man/$1/$program.1.gz
            [ -s "$manpage" ] || fail "${manpage#"$work/root"} missing"
            warnings=$(LC_ALL=$2 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
            [ -z "$warnings" ] || fail "$1/$program.1 warnings: $warnings"
            LC_ALL=$2 MANWIDTH=80 man -l "$manpage" | grep -q "^ *$program " ||
                fail "$1/$program.1 shows no synopsis"
        done
    done
fi

if [ "$check_package" = lintian ]; then
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
        fail "cpack: $(cat "$work/cpack.log")"
    lintian --fail-on error,warning "$work"/package/*.deb || fail "lintian"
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
