#!/usr/bin/env bash
# Takes the screenshots of the documentation: starts trovix on a virtual
# display (Xvfb) on freshly made demo databases, opens the source and the
# target, ticks two tables and saves images of the main window, the page
# "Параметры", the page "План" with the plan of the two tables, the configuration manager with a configuration selected, the
# wait window of its connection check, the manager's import dialog (on a
# small BDE file written here) and its template dialog, and the progress
# window during a run;
# the main window and "Параметры" also at the window's minimum size 750 x 450.
#
#   scripts/screenshots.sh [OUT]     (default: docs/screenshots)
#
# The demo databases, their configurations (a private TROVIX_REGISTRY) and
# the settings file of the run live in a temporary folder that is removed
# afterwards. Needs xvfb (xvfb-run) and fonts-dejavu-core (Cyrillic glyphs);
# scripts/deps.sh installs both. TROVIX_SCALE=2 takes the images at twice the
# pixel density, as on a high-DPI screen.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${TROVIX_BUILD_DIR:-build}
OUT=${1:-docs/screenshots}
case "$OUT" in /*) ;; *) OUT="$ROOT/$OUT" ;; esac

command -v xvfb-run >/dev/null || { echo "screenshots.sh: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
[ -x "$BUILD_DIR/bin/trovix" ] && [ -x "$BUILD_DIR/bin/trovix-cli" ] || scripts/build.sh
BIN="$ROOT/$BUILD_DIR/bin"

work=$(mktemp -d "${TMPDIR:-/tmp}/trovix-shots.XXXXXX")
silent_pid=
trap '[ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null; rm -rf "$work"' EXIT

# A local port that takes connections and never answers: the MS SQL
# configuration below points there, so that its connection check keeps the
# wait window up until the driver's log-in time-out.
python3 - "$work/silent.port" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    held.append(s.accept()[0])
PY
silent_pid=$!
for _ in $(seq 50); do [ -s "$work/silent.port" ] && break; sleep 0.1; done
silent_port=$(cat "$work/silent.port")
export TROVIX_REGISTRY="$work/registry.reg"
mkdir -p "$OUT"

echo "Creating the demo databases in $work/demo ..."
"$BIN/trovix-cli" demo create "$work/demo" >"$work/demo.log" 2>&1
# More configurations for the manager's picture; the MS SQL one names the
# silent port.
"$BIN/trovix-cli" config set office_mssql DB_TYPE=4 DriverID=MSSQL Server=127.0.0.1 Port="$silent_port" Database=office \
    User_Name=sa Password=demo LoginTimeout=4 >>"$work/demo.log"
"$BIN/trovix-cli" config set office_oracle DB_TYPE=3 DriverID=ORA Database=office User_Name=office \
    Password=demo CharacterSet=CL8MSWIN1251 >>"$work/demo.log"

# A small BDE configuration file in the start folder, where the manager
# looks first, in the layout its reader expects: 16-bit little-endian tags,
# zero-terminated strings, the aliases 12 bytes after the "DATABASES"
# marker; an alias is a node with "DB INFO" (its TYPE) and "DB OPEN" (the
# connection parameters). One alias of a kind the import passes over.
python3 - "$work/IDAPI32.CFG" <<'PY'
import struct, sys
out = bytearray(b"DRIVERS\0\1\0")
def word(w): out.extend(struct.pack("<H", w))
def text(s): out.extend(s.encode("cp1251") + b"\0")
def node(name): word(3); word(0); text(name)
def param(name, value): word(3); word(1); text(name); word(4); text(value)
def end(): word(2)
node("INTRBASE"); param("TYPE", "SERVER"); end()
out.extend(b"DATABASES\0\1\0")
for name, kind, params in [
        ("OFFICE_GDB", "INTRBASE", [("SERVER NAME", "fbhost:/data/office.gdb"), ("USER NAME", "SYSDBA")]),
        ("ARCHIVE_GDB", "INTRBASE", [("SERVER NAME", "fbhost:/data/archive.gdb"), ("USER NAME", "SYSDBA")]),
        ("PASSES", "MSSQL", [("SERVER NAME", "mshost"), ("DATABASE NAME", "passes"), ("USER NAME", "sa")]),
        ("PASSES_TEST", "MSSQL", [("SERVER NAME", "mshost"), ("DATABASE NAME", "passes_test"), ("USER NAME", "sa")]),
        ("STAFF", "ORACLE", [("SERVER NAME", "orcl"), ("USER NAME", "staff")]),
        ("REPORTS", "STANDARD", [("PATH", "C:\\reports")])]:
    node(name); node("DB INFO"); param("TYPE", kind); end(); node("DB OPEN")
    for n, v in params: param(n, v)
    end(); end()
end()
open(sys.argv[1], "wb").write(out)
PY
# The manager's once-per-user automatic import is marked as done: it would
# read older logins of this user, and the picture shows the dialog on the
# file alone.
printf '\n[HKEY_CURRENT_USER\\Software\\KVR\\CONFIG]\n"SettingsImported"=dword:00000001\n' >>"$TROVIX_REGISTRY"

cat >"$work/steps" <<STEPS
manager
manager-select demo_target
shot-modal $OUT/manager-window.png
manager-select office_mssql
manager-check
wait 700
shot-modal $OUT/wait-window.png
wait 5000
shot-modal $OUT/check-failed.png
press ОК
manager-action actImport
shot-modal $OUT/import-dialog.png
press Отмена
manager-select MS SQL
manager-action mniCreateNewMSDB
shot-modal $OUT/template-dialog.png
press Отмена
press Выход
open demo_source demo_target
check CARTAB EVENTTAB
select CARTAB
shot $OUT/main-window.png
page options
shot $OUT/options-page.png
page plan
plan
wait 4000
shot $OUT/plan-page.png
page main
size 750 450
shot $OUT/main-window-min.png
page options
shot $OUT/options-page-min.png
page main
size 1206 834
start
shot-progress $OUT/progress-window.png 600
wait-run
shot $OUT/after-run.png
quit
STEPS

SCALE=${TROVIX_SCALE:-1}
SCREEN=$(awk -v s="$SCALE" 'BEGIN { printf "%dx%dx24", 1600 * s, 1000 * s }')
echo "Running trovix on a virtual display ($SCREEN) ..."
# From the temporary folder: the settings file is looked for in the start folder.
(cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$SCALE" \
    xvfb-run -a -s "-screen 0 $SCREEN" "$BIN/trovix" --automate "$work/steps")
ls -l "$OUT"/*.png
