# shellcheck shell=bash
# A script made of stages: each runs with its output shown and kept in a log
# of its own, and the script ends with a table of every stage, its result
# and its time. Sourced after common.sh.
#
#   stage NAME TITLE FUNCTION    runs FUNCTION as stage NAME (in a subshell,
#                                under set -e); a failure stops the stages
#                                that follow
#   skip_stage REASON            in a stage: it is skipped, for REASON
#   stage_failures FILE...       in a stage: names what failed in it (one a
#                                line), for the table
#   stages_summary               prints the table; fails if a stage failed
#
# The logs go to $stage_logs (test-logs/ in the project's folder).

stage_logs=${stage_logs:-$root/test-logs}
stage_names=()
stage_results=()
stage_times=()
stage_notes=()
stage_stopped=

stage_note_file() { echo "$stage_logs/$1.note"; }

skip_stage() {  # reason
  printf '%s\n' "$*" > "$(stage_note_file "$current_stage")"
  exit 77
}

stage_failures() {  # lines...
  printf '%s\n' "$@" >> "$(stage_note_file "$current_stage").failures"
}

duration_text() {  # seconds
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%dm%02ds' $((s / 60)) $((s % 60)); else printf '%ds' "$s"; fi
}

stage() {  # name title function
  local name=$1 title=$2 fn=$3 start code log
  log=$stage_logs/$name.log
  stage_names+=("$name")
  if [ -n "$stage_stopped" ]; then
    stage_results+=("not run")
    stage_times+=("")
    stage_notes+=("the $stage_stopped stage failed")
    return 0
  fi
  mkdir -p "$stage_logs"
  rm -f "$(stage_note_file "$name")" "$(stage_note_file "$name").failures"
  say "== $title"
  start=$SECONDS
  current_stage=$name
  set +e
  (set -e; "$fn") 2>&1 | tee "$log"
  code=${PIPESTATUS[0]}
  set -e
  stage_times+=("$(duration_text $((SECONDS - start)))")
  case $code in
    0) stage_results+=("passed"); stage_notes+=("") ;;
    77) stage_results+=("skipped"); stage_notes+=("$(cat "$(stage_note_file "$name")")") ;;
    *)
      stage_results+=("FAILED (exit $code)")
      stage_notes+=("log: ${log#"$root/"}")
      stage_stopped=$name ;;
  esac
}

stages_summary() {
  local i failures
  say ""
  say "== Summary"
  printf '%-16s %-18s %8s  %s\n' stage result time notes
  for i in "${!stage_names[@]}"; do
    printf '%-16s %-18s %8s  %s\n' "${stage_names[$i]}" "${stage_results[$i]}" "${stage_times[$i]}" "${stage_notes[$i]}"
    failures=$(stage_note_file "${stage_names[$i]}").failures
    if [[ "${stage_results[$i]}" == FAILED* ]] && [ -s "$failures" ]; then
      sed 's/^/                   failed: /' "$failures"
    fi
  done
  [ -z "$stage_stopped" ]
}

# Runs a build tree's tests with ctest; on failure, names the failing tests
# for the table.
ctest_stage() {  # build-dir ctest-arguments...
  local dir=$1 code
  shift
  run_status code ctest --test-dir "$dir" --output-on-failure "$@"
  if [ "$code" -ne 0 ]; then
    if [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
      mapfile -t failed < <(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log")
      stage_failures "${failed[@]}"
    fi
    return "$code"
  fi
}
