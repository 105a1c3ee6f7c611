#!/usr/bin/env bash
# Fresh machine to the main job: installs what is needed, builds, and runs
# trovix-cli on an embedded demo database.
#
#   scripts/demo.sh [FOLDER]     (default: ./demo)
#
# Creates FOLDER/demo_source.fdb (an embedded Firebird database, WIN1251)
# unless it exists, stores the connection configuration "demo_source" for it
# and tests the connection. The configuration goes into the registry file
# that trovix uses: $TROVIX_REGISTRY when set (a private file for the demo),
# else the user's own. Running it again reuses the database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh

CLI="$PWD/${TROVIX_BUILD_DIR:-build}/bin/trovix-cli"
DEMO_DIR=${1:-demo}
mkdir -p "$DEMO_DIR"
DEMO_DIR=$(cd "$DEMO_DIR" && pwd)
DB="$DEMO_DIR/demo_source.fdb"

if [ -e "$DB" ]; then
  echo "Using the demo database $DB"
else
  echo "Creating the demo database $DB"
  # Embedded access: isql-fb opens the file in process, no server involved.
  sql_path=$(printf '%s' "$DB" | sed "s/'/''/g")
  echo "create database '$sql_path' user 'SYSDBA' default character set win1251;" | isql-fb -q
fi

if [ -n "${TROVIX_REGISTRY:-}" ]; then
  echo "Configurations are stored in $TROVIX_REGISTRY"
else
  echo "Configurations are stored in your own registry file (${XDG_CONFIG_HOME:-~/.config}/kvr/registry.reg)"
fi
# The whole configuration is replaced, so a second run leaves the same one.
"$CLI" config set demo_source --text-file - <<EOF
DB_TYPE=2
DriverID=IB
User_Name=SYSDBA
Database=$DB
CharacterSet=WIN1251
SQLDialect=3
EOF

echo
echo "$ trovix-cli config test demo_source"
"$CLI" config test demo_source
echo
echo "$ trovix-cli config list"
"$CLI" config list
echo
echo "$ trovix-cli config show demo_source"
"$CLI" config show demo_source
