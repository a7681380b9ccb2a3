#!/usr/bin/env bash
# Times full Quillstone runs against the sqlite3 shell reading the same
# records, at N records and at N/4, for each shape of data asked for, and
# checks every run's totals against the notes that `notedb generate` planted.
# bench/README.md explains the figures.
#
# Exit status: 0 when every run repaired what was planted and every baseline
# read every history record, 1 otherwise (a FAIL line says why), 2 for a
# wrong command line or a missing tool.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: run_bench.sh [--records N] [--runs R] [--build DIR] [--work DIR]
                    [--files F] [--seed S] [--shape LIST] [--generated]
                    [--keep]

  --records N   records in the large database (default 1000000, at least 4);
                a database of N/4 records is measured beside it
  --runs R      rounds per shape, each timing a repair of both sizes, each
                repair followed by its baselines (default 5)
  --build DIR   the build folder that holds the programs (default build)
  --work DIR    databases and runs (default DIR/bench-work of --build)
  --files F     note files (default 4)
  --seed S      notedb generate's seed (default 1)
  --shape LIST  the shapes to measure, separated by commas, each
                ORDER:FIX:CHAIN:HISTORY: ORDER key, patient or random (the
                order the records are added in), FIX the percent of history
                notes to repair (0 to 40), CHAIN the longest note in records
                (1 to 50), HISTORY 40 or 100 (percent of history records);
                `all` is every one of key|patient|random x 0|1|3|10 x 3|10 x
                40|100; default key:0:3:40,key:1:3:40,key:3:3:40 and the same
                for patient and random
  --generated   make each database by `notedb generate` writing its records
                in the shape's order, so that their bodies lie in that order
                (which no import leaves: the worst case), instead of by
                `notedb import` of flat files in that order (timed; the
                default, also asked for by --import)
  --keep        keep the databases in the work folder and reuse them next
                time (default: each shape's are removed once measured)
EOF
}

die() {
  echo "run_bench.sh: $*" >&2
  exit 2
}

repo=$(cd "$(dirname "$0")/.." && pwd)
records=1000000
runs=5
build=$repo/build
work=
files=4
seed=1
shape_list=
via_import=1
keep=0
while (($#)); do
  case $1 in
    --records | --runs | --build | --work | --files | --seed | --shape)
      (($# >= 2)) || die "$1 needs a value"
      case $1 in
        --records) records=$2 ;;
        --runs) runs=$2 ;;
        --build) build=$2 ;;
        --work) work=$2 ;;
        --files) files=$2 ;;
        --seed) seed=$2 ;;
        --shape) shape_list=$2 ;;
      esac
      shift 2
      ;;
    --import | --generated)
      via_import=$([[ $1 == --import ]] && echo 1 || echo 0)
      shift
      ;;
    --keep)
      keep=1
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      exit 2
      ;;
  esac
done
if ! [[ $records =~ ^[0-9]{1,9}$ ]] || ((10#$records < 4)); then
  die "--records must be a whole number of at least 4"
fi
if ! [[ $runs =~ ^[0-9]{1,4}$ ]] || ((10#$runs < 1)); then
  die "--runs must be a whole number of at least 1"
fi
records=$((10#$records)) runs=$((10#$runs))

# The shapes, each ORDER:FIX:CHAIN:HISTORY.
shapes=()
if [[ -z $shape_list ]]; then
  for order in key patient random; do
    for fix in 0 1 3; do shapes+=("$order:$fix:3:40"); done
  done
elif [[ $shape_list == all ]]; then
  for order in key patient random; do
    for fix in 0 1 3 10; do
      for chain in 3 10; do
        for history in 40 100; do shapes+=("$order:$fix:$chain:$history"); done
      done
    done
  done
else
  IFS=, read -r -a shapes <<< "$shape_list"
fi
((${#shapes[@]})) || die "--shape names no shape"
shape_pattern='^(key|patient|random):([0-9]{1,2}(\.[0-9]+)?):([0-9]{1,2}):(40|100)$'
for shape in "${shapes[@]}"; do
  if ! [[ $shape =~ $shape_pattern ]] ||
    awk -v f="${BASH_REMATCH[2]}" 'BEGIN { exit !(f > 40) }' ||
    ((10#${BASH_REMATCH[4]} < 1 || 10#${BASH_REMATCH[4]} > 50)); then
    die "--shape: \"$shape\" is not ORDER:FIX:CHAIN:HISTORY (see --help)"
  fi
done

[[ -d $build ]] || die "$build: no such build folder"
build=$(cd "$build" && pwd)
work=${work:-$build/bench-work}

quillstone=$build/MAINT/UTIL/Quillstone/Quillstone
notedb=$build/tools/notedb/notedb
make_reference=$build/bench/reference/bench_reference
for program in "$quillstone" "$notedb" "$make_reference"; do
  [[ -x $program ]] || die "$program is missing: build first"
done
command -v sqlite3 > /dev/null || die "the sqlite3 shell is missing"
[[ -x /usr/bin/time ]] || die "/usr/bin/time (GNU time) is missing"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The record types the repair walks, in the order it walks them.
history_types=(5 6 7 -5 -6 -7)

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The median of the numbers given as arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2];
          else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints A / B with the given number of decimals ("-" when B is 0).
quotient() {
  awk -v a="$1" -v b="$2" -v d="${3:-2}" \
    'BEGIN { if (b == 0) print "-"; else printf "%.*f\n", d, a / b }'
}

# timed OUT DIR COMMAND...: runs COMMAND in DIR with its stdout in OUT under
# /usr/bin/time -v; sets `wall` and `cpu` (user and system) in seconds and
# `rss_kib` (peak resident set). Returns the command's status.
timed() {
  local out=$1 dir=$2 start end status=0
  shift 2
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -v -o "$work/time.txt" "$@" > "$out") ||
    status=$?
  end=$(date +%s%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' \
    "$work/time.txt")
  cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 }
    END { printf "%.2f", s }' "$work/time.txt")
  return "$status"
}

# Per size (0 for N, 1 for N/4), filled by prepare_size: the database, its
# reference, whether it was generated or reused, the planted counts, the
# records of the history types and the baselines' SQL files.
declare -A size_records size_db size_ref size_made planted_past planted_social
declare -A planted_family history_records store_sql ref_sql
# Per size and run ("S,RUN"): the figures of that run.
declare -A repair_wall repair_cpu repair_rss store_wall ref_wall ref_cpu

# The shape being measured, set by select_shape: the order the records are
# added in, the percent of history notes to repair, the longest note, the
# percent of history records.
order= fix= chain= hist_percent=

# Makes shape $1 (ORDER:FIX:CHAIN:HISTORY) the one measured.
select_shape() {
  IFS=: read -r order fix chain hist_percent <<< "$1"
}

# The shape as people read it.
shape_label() {
  echo "$order $fix% 1-$chain h$hist_percent%"
}

# Makes the note database $1 of $2 records in the shape, and writes what
# `notedb generate` printed to $3. With --import, times `notedb import` of
# flat files in the shape's order and appends its figures to the import log.
make_database() {
  local db=$1 n=$2 out=$3 flat=${1%.db}.flat
  local args=(--records "$n" --files "$files" --seed "$seed" --order "$order"
    --fix-percent "$fix" --longest-note "$chain")
  ((hist_percent == 100)) && args+=(--history-only)
  if ((!via_import)); then
    "$notedb" generate "$db" "${args[@]}" > "$out"
    return
  fi
  rm -rf "$flat"
  "$notedb" generate --flat "$flat" "${args[@]}" > "$out"
  timed "$work/import.out" "$work" "$notedb" import "$db" "$flat"/*.dat ||
    fail "$(shape_label), $n records: notedb import exited with status $?"
  rm -rf "$flat"
  printf '%-24s %9s %8.3f %8.3f %8.1f\n' "$(shape_label)" "$n" "$wall" \
    "$(quotient "$wall" "$(quotient "$n" 1000000 6)" 3)" \
    "$(quotient "$rss_kib" 1024)" >> "$work/import.log"
}

# Makes size $1 of $2 records of the shape ready: the database, made when
# missing, its reference, made when missing (one for every order: the records
# are the same), and the baselines' SQL.
prepare_size() {
  local s=$1 n=$2 base db ref line common made_by=
  common=n$n-f$files-s$seed-p$fix-c$chain-h$hist_percent
  ((via_import)) && made_by=-imported
  base=$work/notes-$common-$order$made_by
  db=$base.db
  ref=$work/ref-$common.db
  size_records[$s]=$n
  size_db[$s]=$db
  size_ref[$s]=$ref
  size_made[$s]="reused"
  # The planted counts are written last: without them nothing is reused.
  if [[ ! -f $base.planted ]]; then
    rm -f "$base".*
    make_database "$db" "$n" "$base.planted.tmp"
    sqlite3 -readonly -batch -init /dev/null "$db" \
      "SELECT count(*) FROM note_key WHERE RecordType IN
         ($(IFS=,; echo "${history_types[*]}"))" > "$base.history"
    mv "$base.planted.tmp" "$base.planted"
    size_made[$s]="generated"
  fi
  if [[ ! -f $ref ]]; then
    rm -f "$ref".*
    "$make_reference" "$db" "$ref.tmp"
    mv "$ref.tmp" "$ref"
  fi
  line=$(< "$base.planted")
  local pattern='^generated ([0-9]+) records in ([0-9]+) note files; notes to repair: ([0-9]+) past medical history, ([0-9]+) social history, ([0-9]+) family history$'
  if ! [[ $line =~ $pattern && ${BASH_REMATCH[1]} == "$n" ]]; then
    echo "run_bench.sh: $base.planted: not what notedb generate prints;" \
      "remove it to generate the database again" >&2
    exit 1
  fi
  planted_past[$s]=${BASH_REMATCH[3]}
  planted_social[$s]=${BASH_REMATCH[4]}
  planted_family[$s]=${BASH_REMATCH[5]}
  history_records[$s]=$(< "$base.history")
  store_sql[$s]=$work/store-n$n.sql
  ref_sql[$s]=$work/ref-n$n.sql
  write_baselines "$db" "${store_sql[$s]}" "${ref_sql[$s]}"
  check_plan "$db" "${store_sql[$s]}" body
  check_plan "$ref" "${ref_sql[$s]}"
}

# Removes the databases of size $1 of the shape, unless --keep.
discard_size() {
  ((keep)) || rm -f "${size_db[$1]%.db}".*
}

# Writes the two baselines' SQL for the note files of database $1 to the
# files $2 (the store's table) and $3 (the reference): for each note file and
# history type, in the repair's order, one search of the primary key that
# reads every record of the type in key order and takes its last byte into an
# aggregate; each statement prints how many records it read.
write_baselines() {
  local id type low high
  : > "$2"
  : > "$3"
  for id in $(sqlite3 -readonly -batch -init /dev/null "$1" \
    "SELECT id FROM note_file ORDER BY id"); do
    for type in "${history_types[@]}"; do
      echo "SELECT count(*), hex(max(substr(b.body, -1))) FROM note_key AS k" \
        "JOIN note_body AS b ON b.id = k.body" \
        "WHERE k.file = $id AND k.RecordType = $type;" >> "$2"
      # The reference key starts with RecordType + 0x8000 in two bytes.
      low=$(printf '%04X' $(((type & 0xffff) ^ 0x8000)))
      high=$(printf '%04X' $((((type + 1) & 0xffff) ^ 0x8000)))
      echo "SELECT count(*), hex(max(substr(record, -1))) FROM ref" \
        "WHERE file = $id AND k >= X'$low' AND k < X'$high';" >> "$3"
    done
  done
}

# Fails unless the first statement of the SQL file $2 on database $1 is one
# search of the primary key on all its bounds, which reads in key order; with
# $3 `body`, each key row followed by its body, found by its id.
check_plan() {
  local plan lines=2
  plan=$(sqlite3 -readonly -batch -init /dev/null "$1" \
    "EXPLAIN QUERY PLAN $(head -n 1 "$2")")
  # The store's records: each key row's body found by its id.
  if [[ ${3-} == body ]]; then
    lines=3
    if [[ $plan != *"SEARCH b USING INTEGER PRIMARY KEY (rowid=?)"* ]]; then
      fail "$2 does not find each body by its id: $plan"
    fi
  fi
  if [[ $plan != *"SEARCH "*" USING PRIMARY KEY ("*"file=?"* ||
    $plan == *"TEMP B-TREE"* || $(grep -c . <<< "$plan") != "$lines" ]]; then
    fail "$2 does not read through one search of the primary key: $plan"
  fi
}

# The console of a run of size $1 that repaired what was planted.
expected_console() {
  printf '%s\n' "Running pre 11.0 conversion fixes" \
    "Number of Past Medical History Notes fixed: ${planted_past[$1]}" \
    "Number of Social History Notes fixed: ${planted_social[$1]}" \
    "Number of Family History Notes fixed: ${planted_family[$1]}" \
    "See Quillstone.log for details on what notes got fixed."
}

# The number of notes planted in size $1.
notes_of() {
  echo $((planted_past[$1] + planted_social[$1] + planted_family[$1]))
}

# Runs the repair of size $1 once, as run $2, on a fresh copy of its database
# and checks its console and log against the planted counts. The copy stays
# until the next repair, so that removing it does not disturb the baselines.
run_repair() {
  local s=$1 run=$2 rundir=$work/run fixes notes
  notes=$(notes_of "$s")
  rm -rf "$rundir"
  mkdir -p "$rundir"
  cp "${size_db[$s]}" "$rundir/halden.db"
  sync
  HALDEN_DB=$rundir/halden.db timed "$rundir/console.txt" "$rundir" \
    "$quillstone" || fail "${size_records[$s]} records, run $run:" \
    "Quillstone exited with status $?"
  repair_wall[$s,$run]=$wall
  repair_cpu[$s,$run]=$cpu
  repair_rss[$s,$run]=$(quotient "$rss_kib" 1024)
  if ! diff <(expected_console "$s") "$rundir/console.txt" \
    > "$work/diff.txt"; then
    fail "${size_records[$s]} records, run $run: the totals are not the" \
      "planted counts:"
    sed 's/^/    /' "$work/diff.txt"
  fi
  fixes=$(grep -c '^Fixed Record: ' "$rundir/Quillstone.log" 2> /dev/null ||
    true)
  ((${fixes:-0} == notes)) ||
    fail "${size_records[$s]} records, run $run: Quillstone.log names" \
      "${fixes:-0} repaired notes, not $notes"
}

# Runs the baseline of size $1 named $2 (store or reference) on database $3
# with the SQL file $4, as run $5, and checks that it read every history
# record. Sets `wall` and `cpu`.
run_baseline() {
  local s=$1 read
  timed "$work/baseline.out" "$work" sqlite3 -readonly -batch \
    -init /dev/null "$3" ".read $4" ||
    fail "${size_records[$s]} records, run $5: the $2 baseline failed"
  read=$(awk -F'|' '{ n += $1 } END { print n + 0 }' "$work/baseline.out")
  ((read == history_records[$s])) ||
    fail "${size_records[$s]} records, run $5: the $2 baseline read" \
      "$read records, not ${history_records[$s]}"
}

# Runs, as run $2, the repair of size $1 and then its two baselines.
run_size() {
  local s=$1 run=$2
  run_repair "$s" "$run"
  run_baseline "$s" store "${size_db[$s]}" "${store_sql[$s]}" "$run"
  store_wall[$s,$run]=$wall
  run_baseline "$s" reference "${size_ref[$s]}" "${ref_sql[$s]}" "$run"
  ref_wall[$s,$run]=$wall
  ref_cpu[$s,$run]=$cpu
}

# Prints the median of column $2 of size $1 over the runs, or of A / B for
# columns $2 and $3.
column_median() {
  local s=$1 run values=()
  local -n a=$2
  for ((run = 1; run <= runs; run++)); do
    if (($# > 2)); then
      local -n b=$3
      values+=("$(quotient "${a[$s,$run]}" "${b[$s,$run]}" 4)")
    else
      values+=("${a[$s,$run]}")
    fi
  done
  median "${values[@]}"
}

# Prints one row of a table: a label, the repair's wall seconds, the store
# and reference baselines' wall seconds, the repair's time divided by each,
# the processor seconds of the repair and of the reference baseline, history
# records and repaired notes per second of the repair, its peak RSS in MiB.
print_row() {
  printf '%-6s %8.3f %8.3f %8.3f %6.2f %6.2f %8.2f %8.2f %10.0f %8.0f %7.1f\n' \
    "$@"
}

# Prints the table of size $1: a row per run, then the median of each column
# (of the ratios too: each is taken within its run). Sets `m_repair`,
# `m_ratio` and `m_rss` for the size.
print_size() {
  local s=$1 run notes history=${history_records[$1]} repair
  notes=$(notes_of "$s")
  echo
  echo "== ${size_records[$s]} records: $(basename "${size_db[$s]}")" \
    "(${size_made[$s]})"
  echo "planted: ${planted_past[$s]} past medical history," \
    "${planted_social[$s]} social history, ${planted_family[$s]} family" \
    "history notes to repair; $history records of the history types"
  printf '%-6s %8s %8s %8s %6s %6s %8s %8s %10s %8s %7s\n' run repair \
    store ref ratio /store cpu-rep cpu-ref records/s notes/s rss-MiB
  for ((run = 1; run <= runs; run++)); do
    repair=${repair_wall[$s,$run]}
    print_row "$run" "$repair" "${store_wall[$s,$run]}" \
      "${ref_wall[$s,$run]}" \
      "$(quotient "$repair" "${ref_wall[$s,$run]}" 4)" \
      "$(quotient "$repair" "${store_wall[$s,$run]}" 4)" \
      "${repair_cpu[$s,$run]}" "${ref_cpu[$s,$run]}" \
      "$(quotient "$history" "$repair" 0)" "$(quotient "$notes" "$repair" 0)" \
      "${repair_rss[$s,$run]}"
  done
  m_repair[$s]=$(column_median "$s" repair_wall)
  m_ratio[$s]=$(column_median "$s" repair_wall ref_wall)
  m_rss[$s]=$(column_median "$s" repair_rss)
  repair=${m_repair[$s]}
  print_row median "$repair" "$(column_median "$s" store_wall)" \
    "$(column_median "$s" ref_wall)" "${m_ratio[$s]}" \
    "$(column_median "$s" repair_wall store_wall)" \
    "$(column_median "$s" repair_cpu)" "$(column_median "$s" ref_cpu)" \
    "$(quotient "$history" "$repair" 0)" "$(quotient "$notes" "$repair" 0)" \
    "${m_rss[$s]}"
}

# Prints the median over the runs of the N run's figure in column $1 divided
# by the N/4 run's.
growth_median() {
  local run values=()
  local -n column=$1
  for ((run = 1; run <= runs; run++)); do
    values+=("$(quotient "${column[0,$run]}" "${column[1,$run]}" 4)")
  done
  printf '%.2f' "$(median "${values[@]}")"
}

echo "Quillstone benchmark: $records and $((records / 4)) records in $files" \
  "note files, seed $seed, ${#shapes[@]} shapes, $runs runs each," \
  "databases $( ((via_import)) && echo "imported from flat files" ||
    echo "written by notedb generate") in the shape's order"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "work folder on $(df -T "$work" | awk 'NR == 2 { print $1 " (" $2 ")" }'), sqlite3 $(sqlite3 --version | cut -d' ' -f1)"
echo "columns: wall seconds of the repair and of the sqlite3 shell on the" \
  "store's table and on the reference table; repair / reference (the ratio)" \
  "and repair / store; processor seconds of the repair and of the reference" \
  "baseline; history records and repaired notes per second of the repair;" \
  "its peak RSS. The median row holds the median of each column. Each run" \
  "times both sizes, each repair followed by its baselines."
echo "shapes: ORDER FIX% 1-CHAIN hHISTORY%: the order the records were added" \
  "in, the share of history notes to repair, the chain lengths, the share of" \
  "history records"

verdict() {
  awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "NOT met") }'
}

# The ratio target of the shape's share to repair, or nothing for a share
# that has none.
ratio_target() {
  case $fix in
    1) echo 1.5 ;;
    3) echo 2.0 ;;
  esac
}

# Per shape index: its label, notes to repair at N, and the medians at N.
declare -a shape_names shape_notes shape_repair shape_ref shape_ratio
declare -a shape_store shape_growth shape_rss
rm -f "$work/import.log"
declare -A m_repair m_ratio m_rss
for i in "${!shapes[@]}"; do
  select_shape "${shapes[$i]}"
  [[ -t 2 ]] && printf '\rshape %d of %d: preparing ' $((i + 1)) \
    "${#shapes[@]}" >&2
  prepare_size 0 "$records"
  prepare_size 1 $((records / 4))
  # Each round measures both sizes, so that a load that comes and goes on
  # the machine weighs on both alike.
  for ((run = 1; run <= runs; run++)); do
    [[ -t 2 ]] && printf '\rshape %d of %d: round %d of %d ' $((i + 1)) \
      "${#shapes[@]}" "$run" "$runs" >&2
    run_size 0 "$run"
    run_size 1 "$run"
  done
  [[ -t 2 ]] && printf '\r%40s\r' '' >&2
  echo
  echo "==== shape $(shape_label)"
  print_size 0
  print_size 1
  shape_names[$i]=$(shape_label)
  shape_notes[$i]=$(notes_of 0)
  shape_repair[$i]=${m_repair[0]}
  shape_ref[$i]=$(column_median 0 ref_wall)
  shape_store[$i]=$(column_median 0 store_wall)
  shape_ratio[$i]=${m_ratio[0]}
  shape_growth[$i]=$(growth_median repair_wall)
  shape_rss[$i]=${m_rss[0]}
  discard_size 0
  discard_size 1
done
rm -rf "$work/run" "$work/baseline.out" "$work/diff.txt" "$work/time.txt" \
  "$work/import.out"
((keep)) || rm -f "$work"/ref-*.db "$work"/ref-*.db-shm "$work"/ref-*.db-wal

if [[ -f $work/import.log ]]; then
  echo
  echo "== notedb import of flat files in each shape's order"
  printf '%-24s %9s %8s %8s %8s\n' 'imported shape' records seconds \
    s/M-rec rss-MiB
  cat "$work/import.log"
fi

echo
echo "== shapes at $records records: medians of $runs runs; growth is the" \
  "median of the runs' N / (N/4); target: the ratio's, by the share to repair"
printf '%-24s %7s %8s %8s %8s %6s %6s %6s %7s  %s\n' shape notes repair \
  store ref ratio /store growth rss-MiB target
worst=0
failed_targets=0
for i in "${!shapes[@]}"; do
  select_shape "${shapes[$i]}"
  target=$(ratio_target)
  result=-
  if [[ -n $target ]]; then
    result="$target: $(verdict "${shape_ratio[$i]}" "$target")"
  fi
  for check in "${shape_growth[$i]} 4.5" "${shape_rss[$i]} 32"; do
    [[ $(verdict $check) == met ]] || result="$result; $check NOT met"
  done
  [[ $result == *"NOT met"* ]] && failed_targets=$((failed_targets + 1))
  printf '%-24s %7s %8.3f %8.3f %8.3f %6.2f %6.2f %6.2f %7.1f  %s\n' \
    "${shape_names[$i]}" "${shape_notes[$i]}" "${shape_repair[$i]}" \
    "${shape_store[$i]}" "${shape_ref[$i]}" "${shape_ratio[$i]}" \
    "$(quotient "${shape_repair[$i]}" "${shape_store[$i]}" 4)" \
    "${shape_growth[$i]}" "${shape_rss[$i]}" "$result"
  if awk -v a="${shape_ratio[$i]}" -v b="${shape_ratio[$worst]}" \
    'BEGIN { exit !(a > b) }'; then
    worst=$i
  fi
done
echo "targets: the ratio at most 1.5 with 1% to repair and 2.0 with 3%, the" \
  "growth from N/4 at most 4.5, peak RSS at most 32 MiB:" \
  "$(( ${#shapes[@]} - failed_targets )) of ${#shapes[@]} shapes meet all"
printf 'worst shape: %s, %.2f times the reference (repair %.3f s, reference %.3f s)\n' \
  "${shape_names[$worst]}" "${shape_ratio[$worst]}" "${shape_repair[$worst]}" \
  "${shape_ref[$worst]}"
if ((failed)); then
  echo "FAIL"
  exit 1
fi
echo "OK: every run repaired exactly the planted notes, every baseline read" \
  "every history record"
