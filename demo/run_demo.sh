#!/usr/bin/env bash
# Runs the repair on a fresh demo database and shows what it changed.
# Usage: run_demo.sh NOTEDB QUILLSTONE WORKDIR
set -euo pipefail
notedb=$1
quillstone=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
cd "$work"

section() { printf '\n==== %s ====\n' "$*"; }

"$notedb" demo halden.db
section "Note files of the demo database"
"$notedb" list halden.db
section "Records before the repair (note file, PTID, Sequence, Date, Time, RecordType, title)"
"$notedb" dump halden.db > before.txt
cat before.txt

section "Console of the run"
"$quillstone"

section "Quillstone.log"
cat Quillstone.log

section "Records after the repair"
"$notedb" dump halden.db > after.txt
cat after.txt

section "What changed (before -> after)"
diff before.txt after.txt || true
printf '\nThe demo database and log are in %s\n' "$work"
