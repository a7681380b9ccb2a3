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
section "Notes before the run"
"$notedb" dump --header halden.db

section "notedb check halden.db (records no head reaches)"
"$notedb" check halden.db || true

section "notedb preview halden.db (what a run would change)"
"$notedb" preview --header halden.db

cp halden.db halden.db.before
section "Console of the run"
HALDEN_DB=halden.db "$quillstone"

section "notedb diff halden.db.before halden.db (what the run changed)"
"$notedb" diff --header halden.db.before halden.db

section "Quillstone.log"
cat Quillstone.log
printf '\nThe demo database, its copy and the log are in %s\n' "$work"
