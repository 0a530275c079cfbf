#!/usr/bin/env bash
# The bash completion, sourced as bash-completion sources it: the
# candidates for a table of command lines; every option a program's --help
# (and each export command's) lists is one the completion offers; every
# option the parser's own table holds is both listed and offered; every
# option and choice the completion offers is one the program takes. The
# table is the program's own, as option_docs (built from the same
# sources) lists it.
#   completion_test.bash COMPLETION_SCRIPT PROGRAM_DIR VERSION OPTION_DOCS
set -uo pipefail
script=$(realpath "$1") bin=$(realpath "$2") version=$3 docs=$(realpath "$4")
export LC_ALL=C
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

source "$script"
for program in tilepeek tilepeek-export tilepeek-import tilepeek-mkrom; do
  complete -p "$program" >/dev/null 2>&1 || fail "no completion for $program"
done
complete_with=$(complete -p tilepeek-export | sed -n 's/.*-F \([^ ]*\).*/\1/p')

# The candidates for WORDS (the last is the one completed), sorted, joined
# by '|'.
candidates() {
  local COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*"
  local COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$complete_with" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|'
}

# A directory of every kind of file an operand can be.
mkdir "$scratch/files" "$scratch/files/d" && cd "$scratch/files" || exit 1
touch a.smc B.SFC c.bin p.ips q.bps s.png t.BMP 'sp ace.smc' d/inner.sfc

roms='B.SFC|a.smc|d|sp ace.smc'
# Words (as bash splits them, '' the empty word being completed) => the
# candidates, '|'-separated.
while IFS= read -r row; do
  [[ -z $row || $row == '#'* ]] && continue
  words=${row%%=>*} expected=${row#*=>}
  expected=$(echo "$expected" | sed 's/^ *//; s/ *$//')
  expected=${expected//ROMS/$roms}
  eval "words=($words)"
  got=$(candidates "${words[@]}")
  [[ $got == "$expected" ]] || fail "${words[*]}: got '$got', expected '$expected'"
done <<'TABLE'
tilepeek-export ''                          => catalogue|check|diff|info|inspect|pack|page|palettes|raw|relocate|scan|sheet|sprites|unpack
tilepeek-export r                           => raw|relocate
tilepeek-export raw a.smc 0x110200 ''       => d|s.png|t.BMP
tilepeek-export raw --palette ''            => grey
tilepeek-export page a.smc --pal=g          => --pal=grey
tilepeek-export raw --zoom ''               => 1|2|3|4
tilepeek-export raw --format ''             => 2bpp|3bpp|4bpp|8bpp|mode7
tilepeek-export raw --col                   => --colours
tilepeek-export --width 4 raw a.smc ''      =>
tilepeek-export page --w                    =>
tilepeek-export s                           => scan|sheet|sprites
tilepeek-export --header yes s              => scan|sheet|sprites
tilepeek-export -                           => --help|--quiet|--version|-h|-q
tilepeek-export --f                         =>
tilepeek-export sheet --f                   => --force
tilepeek-export check a.smc --cat           => --catalogue
tilepeek-export relocate a.smc b.smc ''     => B.SFC|a.smc|c.bin|d|p.ips|q.bps|s.png|sp ace.smc|t.BMP
tilepeek-export sheet --patch ''            => d|p.ips|q.bps
tilepeek-export info a.smc --pa=''          => --pa=d|--pa=p.ips|--pa=q.bps
tilepeek-export diff --patch p.ips ''       => ROMS
tilepeek-export sheet --background ''       => black|checker|magenta|transparent
tilepeek-export scan a.smc --compression '' => hal|lz1|lz2|lz5
tilepeek-export unpack --min                =>
tilepeek-export scan --m                    => --mapping|--min
tilepeek-export sheet --back = c            => checker
tilepeek-export sheet --background=m        => --background=magenta
tilepeek-export sheet a.smc --scale ''      => 1|2|3|4|5|6|7|8
tilepeek-export info --he                   => --header|--help
tilepeek-export info --f                    =>
tilepeek-export diff --s                    => --scale
tilepeek-export sprites ''                  => ROMS
tilepeek-export sprites s                   => sp ace.smc
tilepeek-export sprites d/                  => d/inner.sfc
tilepeek-export sprites 'sp\ a'             => sp ace.smc
tilepeek-export sprites "'sp a"             => sp ace.smc
tilepeek-export sprites a.smc ''            => d
tilepeek-export sprites a.smc d ''          =>
tilepeek-export sheet a.smc ''              => d|s.png
tilepeek-export --range 0-9 sheet a.smc ''  => d|s.png
tilepeek-export sheet --range=0-9 a.smc ''  => d|s.png
tilepeek-export page a.smc ''               =>
tilepeek-export page a.smc 0 ''             => d|s.png|t.BMP
tilepeek-export inspect a.smc 18 ''         => d|s.png|t.BMP
tilepeek-export palettes --header no a ''   => d
tilepeek-export diff a.smc ''               => B.SFC|a.smc|d|p.ips|q.bps|sp ace.smc
tilepeek-export diff a.smc p.ips ''         => d|s.png
tilepeek-export diff a.smc p.ips s.png ''   =>
tilepeek-export -- sheet ''                 => ROMS
tilepeek-export sheet -- -x ''              => d|s.png
tilepeek-import ''                          => ROMS
tilepeek-import a.smc ''                    => d
tilepeek-import a.smc d ''                  =>
tilepeek-import --ips ''                    => d|p.ips
tilepeek-import --bps=''                    => --bps=d|--bps=q.bps
tilepeek-import --bps = ''                  => d|q.bps
tilepeek-import --header =                  => auto|no|yes
tilepeek-import --mapping ex                => exhirom|exlorom
tilepeek-mkrom --mapping ''                => exhirom|exlorom|hirom|lorom
tilepeek-import -o ''                       => ROMS
tilepeek-import -qo ''                      => ROMS
tilepeek-import -ox.smc ''                  => ROMS
tilepeek-import --palettes ''               => d
tilepeek-import --patch ''                  => d|p.ips|q.bps
tilepeek-import --head ''                   => auto|no|yes
tilepeek-import --h                         => --header|--help
tilepeek-mkrom ''                           => ROMS
tilepeek-mkrom --size 10 ''                 => ROMS
tilepeek-mkrom c                            => c.bin
tilepeek-mkrom out.smc ''                   =>
tilepeek ''                                 => ROMS
tilepeek -                                  => --catalogue|--header|--help|--mapping|--palette-file|--patch|--version|--window|-h
tilepeek --win                              => --window
tilepeek a.smc ''                           =>
TABLE

# Export's commands as its --help lists them, against the completion's.
listed=$("$bin/tilepeek-export" --help |
  sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' | sort | paste -sd' ')
offered=$(_tilepeek_commands tilepeek-export | tr ' ' '\n' | sort | paste -sd' ')
[[ $listed == "$offered" ]] ||
  fail "tilepeek-export --help lists '$listed'; the completion knows '$offered'"

# The options a --help text lists.
listed_options() {
  grep -oE '(^|[][ ,/(|])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u
}

# The options the program's table holds (for export without a command,
# those every command takes), one a line.
parser_options() {
  "$docs" options "$1" ${2:+"$2"} ||
    fail "option_docs knows no table for $1 $2"
}

# Each program, and each of export's commands, against its --help, and
# every option the completion offers run with each of its values and no
# operands: the complaint must be about the operands, never the option.
cd "$scratch" || exit 1
while read -r program command; do
  words=("$program" $command)
  offered=$(candidates "${words[@]}" -)
  if [[ $program == tilepeek ]]; then
    out=$("$bin/tilepeek" --version)
    [[ $out == "tilepeek $version" ]] || fail "tilepeek --version: '$out'"
    err=$("$bin/tilepeek" --version 2>&1 >/dev/full)
    [[ $? == 1 && $err == *"write error on standard output"* ]] ||
      fail "tilepeek --version >/dev/full: '$err'"
  else
    out=$("$bin/$program" $command --version)
    [[ $out == "$program $version" ]] || fail "${words[*]} --version: '$out'"
  fi
  helped=$("$bin/$program" $command --help | listed_options)
  for option in $helped; do
    [[ "|$offered|" == *"|$option|"* ]] ||
      fail "${words[*]} --help lists $option; the completion does not offer it"
  done
  # The parser's table against both: nothing taken goes unlisted or
  # uncompleted, and nothing listed or offered is not taken. Export's own
  # help lists the options every command takes.
  taken=$(parser_options "$program" "$command")
  for option in $helped ${offered//|/ }; do
    grep -qx -- "$option" <<<"$taken" ||
      fail "${words[*]} lists or offers $option; its table does not hold it"
  done
  for option in $taken; do
    grep -qx -- "$option" <<<"$helped" ||
      fail "${words[*]} takes $option; its --help does not list it"
    [[ "|$offered|" == *"|$option|"* ]] ||
      fail "${words[*]} takes $option; the completion does not offer it"
  done
  [[ $program == tilepeek ]] && continue # the viewer runs on a display
  for option in ${offered//|/ }; do
    values=$(candidates "${words[@]}" "$option" '')
    entry=$(_tilepeek_find_option "$option" $(_tilepeek_options "$program" "$command"))
    case ${entry#*=} in
    "$entry") values='-' ;; # no value
    number) values=1 ;;
    dir) values=d ;;
    ips | bps) values=out.${entry#*=} ;;
    patch) values=p.ips ;;
    rom) values=out.smc ;;
    esac
    for value in ${values//|/ }; do
      args=("$option")
      [[ $value == - ]] || args+=("$value")
      err=$("$bin/$program" $command "${args[@]}" 2>&1 >/dev/null)
      status=$?
      case $option in
      -h | --help | --version) [[ $status == 0 ]] ;;
      *) [[ $status == 2 && $err == *": "@(missing operands|no command given|no output file given)$'\n'* ]] ;;
      esac || fail "${words[*]} ${args[*]}: status $status, '$err'"
    done
  done
done <<'PROGRAMS'
tilepeek
tilepeek-export
tilepeek-export sprites
tilepeek-export sheet
tilepeek-export page
tilepeek-export inspect
tilepeek-export raw
tilepeek-export palettes
tilepeek-export info
tilepeek-export diff
tilepeek-export catalogue
tilepeek-export check
tilepeek-export relocate
tilepeek-import
tilepeek-mkrom
PROGRAMS

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "completion: every case passed"
