#!/usr/bin/env bash
# The README and the pages in docs/ say nothing that is not so: every link
# leads to a file that exists (and a heading in it, for an anchor), every
# option of the station's commands is one its --help names, every script,
# benchmark and stage named exists, and every path of the project's in
# backticks is there.
#   tst_docs.sh <project folder> <the station program> [<the dashboard program>]
set -uo pipefail
root=$1
station=$2
dashboard=${3:-}
failures=0

complain() {  # file, what
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

# A heading's anchor, as the pages' links write it.
slug() {
  tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

help=$(QT_QPA_PLATFORM=offscreen "$station" --help 2>/dev/null)
dashboard_help=
[ -z "$dashboard" ] || dashboard_help=$("$dashboard" --help)
stages=$("$root/test" --list)

for page in "$root/README.md" "$root/CONTRIBUTING.md" "$root"/docs/*.md; do
  name=${page#"$root/"}
  folder=$(dirname "$page")

  # Links: the file, and the heading for an anchor.
  while IFS= read -r target; do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*}
    anchor=
    [[ "$target" == *"#"* ]] && anchor=${target#*#}
    path=$page
    [ -z "$file" ] || path=$folder/$file
    if [ ! -e "$path" ]; then
      complain "$name" "links to $target, which does not exist"
      continue
    fi
    if [ -n "$anchor" ]; then
      if ! grep -E '^#+ ' "$path" | sed -E 's/^#+ //' | slug | grep -qxF "$anchor"; then
        complain "$name" "links to $target, a heading $path does not have"
      fi
    fi
  done < <(grep -oE '\]\([^)]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')

  # Paths of the project's own files, in backticks: they are there. (The
  # backticks in the patterns are the pages' own, not the shell's.)
  # shellcheck disable=SC2016
  while IFS= read -r path; do
    path=${path%/}
    [ -e "$root/$path" ] || complain "$name" "names \`$path\`, which is not there"
  done < <(grep -oE '`(src|scripts|host|sim|autotests|bench|docs|cmake|tools)/[A-Za-z0-9_./-]*`' "$page" | tr -d '`' |
             grep -vE '\.\.\.|\*' | sort -u)
  # The same named from inside src/, as the pages on the code do.
  # shellcheck disable=SC2016
  while IFS= read -r path; do
    path=${path%/}
    [ -e "$root/src/$path" ] || complain "$name" "names \`$path\`, which src/ does not hold"
  done < <(grep -oE '`(access|app|console|dashboard|devices|engine|model|plan|platform|records|shell|station|window)/[A-Za-z0-9_./-]*`' \
             "$page" | tr -d '`' | grep -vE '\.\.\.|\*' | sort -u)

  # Commands, in the pages' shell blocks.
  while IFS= read -r line; do
    command=${line%%#*}
    case $command in
      ./run* | xvfb-run*./run* | build/src/app/station*)
        while read -r option; do
          grep -qE -- "(^| )${option}( |,|$|=)" <<< "$help" || complain "$name" "uses $option, which station --help does not name: $line"
        done < <(grep -oE '(^| )--[a-z][a-z-]*' <<< "$command" | tr -d ' ') ;;
      build/src/dashboard/line_dashboard*)
        [ -n "$dashboard" ] || continue
        while read -r option; do
          grep -qE -- "(^| )${option}( |,|$|=)" <<< "$dashboard_help" ||
            complain "$name" "uses $option, which line_dashboard --help does not name: $line"
        done < <(grep -oE '(^| )--[a-z][a-z-]*' <<< "$command" | tr -d ' ') ;;
      scripts/*)
        script=$(awk '{print $1}' <<< "$command")
        [ -x "$root/$script" ] || complain "$name" "runs $script, which is not there: $line" ;;
      build/bench/*)
        bench=$(basename "$(awk '{print $1}' <<< "$command")")
        [ -e "$root/bench/$bench.cpp" ] || complain "$name" "runs $bench, which bench/ does not build: $line" ;;
      ./test\ *)
        while read -r stage; do
          grep -qxF "$stage" <<< "$stages" || complain "$name" "runs the stage $stage, which ./test has not: $line"
        done < <(awk '{for (i = 2; i <= NF; i++) print $i}' <<< "$command") ;;
    esac
  done < <(awk '/^```sh$/ {inside = 1; next} /^```/ {inside = 0} inside' "$page")
done

[ "$failures" -eq 0 ] || { echo "$failures statements in the pages are not so"; exit 1; }
echo "every link and command in the README and docs/ holds"
