# Bash completion for tilepeek, tilepeek-export, tilepeek-import and
# tilepeek-mkrom. Installed as completions/tilepeek, with the other three
# names linked to it, since bash-completion loads a file by the command's
# name. Needs nothing from bash-completion itself.

# The options a program takes (for tilepeek-export, a command's: '' before
# the command is named, the options every command takes; all for any),
# one word each: NAME, or NAME=KIND for one that takes a value. KIND is a
# file kind (see _tilepeek_value), number, or the choices themselves,
# a|b|c. Then the kinds of a program's operands, in order (export's after
# its command), and export's commands.
# The made part, from the option tables: packaging/option_docs writes it.
_tilepeek_options() {
  case $1 in
  tilepeek) echo '--catalogue=json --patch=patch --header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --palette-file=palette --window -h --help --version' ;;
  tilepeek-mkrom) echo '--random=number --size=number --headerless --mapping=lorom|hirom|exlorom|exhirom --force -q --quiet -h --help --version' ;;
  tilepeek-import) echo '--palettes=dir -o=rom --out=rom --ips=ips --bps=bps --free=number --header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --jobs=number --catalogue=json -q --quiet -h --help --version' ;;
  tilepeek-export)
    case $2 in
    '') echo '-q --quiet -h --help --version' ;;
    sprites) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --jobs=number --catalogue=json --range=number --scale=1|2|3|4|5|6|7|8 -q --quiet -h --help --version' ;;
    sheet) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --jobs=number --catalogue=json --range=number --scale=1|2|3|4|5|6|7|8 --columns=number --background=transparent|black|magenta|checker -q --quiet -h --help --version' ;;
    page) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --catalogue=json --palette=grey -q --quiet -h --help --version' ;;
    inspect) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --catalogue=json -q --quiet -h --help --version' ;;
    raw) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --catalogue=json --width=number --zoom=1|2|3|4 --palette=grey --format=2bpp|3bpp|4bpp|8bpp|mode7 --colours --palette-file=palette --compression=lz1|lz2|lz5|hal -q --quiet -h --help --version' ;;
    palettes) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --catalogue=json -q --quiet -h --help --version' ;;
    info) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --patch=patch --catalogue=json -q --quiet -h --help --version' ;;
    diff) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --jobs=number --catalogue=json --scale=1|2|3|4|5|6|7|8 --new-catalogue=json -q --quiet -h --help --version' ;;
    catalogue) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --catalogue=json -q --quiet -h --help --version' ;;
    check) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --patch=patch --catalogue=json -q --quiet -h --help --version' ;;
    relocate) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --catalogue=json -q --quiet -h --help --version' ;;
    unpack) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --compression=lz1|lz2|lz5|hal -q --quiet -h --help --version' ;;
    pack) echo '--force --compression=lz1|lz2|lz5|hal -q --quiet -h --help --version' ;;
    scan) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --patch=patch --jobs=number --compression=lz1|lz2|lz5|hal --min=number -q --quiet -h --help --version' ;;
    all) echo '--header=auto|yes|no --mapping=lorom|hirom|exlorom|exhirom|none --force --patch=patch --jobs=number --catalogue=json --range=number --scale=1|2|3|4|5|6|7|8 --columns=number --background=transparent|black|magenta|checker --width=number --zoom=1|2|3|4 --palette=grey --format=2bpp|3bpp|4bpp|8bpp|mode7 --colours --palette-file=palette --compression=lz1|lz2|lz5|hal --min=number --new-catalogue=json -q --quiet -h --help --version' ;;
    esac ;;
  esac
}

_tilepeek_operands() {
  case $1 in
  tilepeek) echo 'rom' ;;
  tilepeek-mkrom) echo 'rom' ;;
  tilepeek-import) echo 'rom dir' ;;
  tilepeek-export)
    case $2 in
    '') echo command ;;
    sprites) echo 'rom dir' ;;
    sheet) echo 'rom png' ;;
    page) echo 'rom number picture' ;;
    inspect) echo 'rom number picture' ;;
    raw) echo 'rom number picture' ;;
    palettes) echo 'rom dir' ;;
    info) echo 'rom' ;;
    diff) echo 'rom rom_or_patch png' ;;
    catalogue) echo 'rom json' ;;
    check) echo 'rom' ;;
    relocate) echo 'rom rom json' ;;
    unpack) echo 'rom number bin' ;;
    pack) echo 'bin bin' ;;
    scan) echo 'rom' ;;
    esac ;;
  esac
}

_tilepeek_commands() {
  case $1 in
  tilepeek-export) echo 'sprites sheet page inspect raw palettes info diff catalogue check relocate unpack pack scan' ;;
  esac
}
# End of the made part.

# The option entry (NAME or NAME=KIND) that WORD names in OPTIONS: the
# exact name or, as getopt_long allows, the only one it abbreviates.
_tilepeek_find_option() {
  local word=$1 entry found='' count=0
  shift
  for entry; do
    if [[ ${entry%%=*} == "$word" ]]; then
      echo "$entry"
      return
    fi
    if [[ $word == --?* && ${entry%%=*} == "$word"* ]]; then
      found=$entry
      ((count++))
    fi
  done
  ((count == 1)) && echo "$found"
}

# WORD as typed, without its opening quote and backslashes: the name the
# shell will pass.
_tilepeek_dequote() {
  local in=$1 out='' i
  [[ $in == [\'\"]* ]] && in=${in:1}
  for ((i = 0; i < ${#in}; i++)); do
    [[ ${in:i:1} == \\ ]] && ((i++))
    out+=${in:i:1}
  done
  printf '%s' "$out"
}

# Candidates for a value of KIND that starts with CUR, into COMPREPLY.
# Files: those of the kind and directories, or any file when none of the
# kind fits, since a ROM image (or an output to be) may have any name.
_tilepeek_value() {
  local kind=$1 cur=$2 f e
  local -a extensions=() found=()
  case $kind in
  command)
    mapfile -t COMPREPLY < <(compgen -W "$(_tilepeek_commands "$program")" -- "$cur")
    return ;;
  number) COMPREPLY=(); return ;;
  dir)
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$(_tilepeek_dequote "$cur")")
    return ;;
  rom) extensions=(smc sfc) ;;
  rom_or_patch) extensions=(smc sfc ips bps) ;;
  ips | bps) extensions=("$kind") ;;
  patch) extensions=(ips bps) ;;
  png) extensions=(png) ;;
  json) extensions=(json) ;;
  bin) extensions=(bin) ;;
  picture) extensions=(png bmp) ;;
  palette) extensions=(gpl pal) ;; # or a CGRAM dump of any name
  *) # the choices themselves
    mapfile -t COMPREPLY < <(IFS='|' compgen -W "$kind" -- "$cur")
    return ;;
  esac
  compopt -o filenames 2>/dev/null
  cur=$(_tilepeek_dequote "$cur")
  local any=0 name
  while IFS= read -r f; do
    if [[ -d $f ]]; then
      found+=("$f")
      continue
    fi
    name=${f,,}
    for e in "${extensions[@]}"; do
      if [[ $name == *."$e" ]]; then
        found+=("$f")
        any=1
        break
      fi
    done
  done < <(compgen -f -- "$cur")
  if ((any)); then
    COMPREPLY=("${found[@]}")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

_tilepeek_complete() {
  local program=${1##*/}
  # Words as the program sees them: bash splits --name=value at '='.
  local -a words=()
  local i w cword=0 joining=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    w=${COMP_WORDS[i]}
    if ((i > 0)) && { ((joining)) ||
      [[ $w == = && ${words[-1]} == --?* && ${words[-1]} != *=* ]]; }; then
      words[-1]+=$w
      [[ $w == = ]] && joining=1 || joining=0
    else
      words+=("$w")
      joining=0
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  local cur=${words[cword]}

  # Walk the words before the cursor: options, their values, operands.
  # Options are found in the program's whole table, as its parser does.
  local command='' operand=0 ended=0 entry pending=''
  local -a known options
  read -ra known <<<"$(_tilepeek_options "$program" all)"
  read -ra options <<<"$(_tilepeek_options "$program" '')"
  for ((i = 1; i < cword; i++)); do
    w=${words[i]}
    if [[ -n $pending ]]; then
      pending=''
    elif ((!ended)) && [[ $w == -- ]]; then
      ended=1
    elif ((!ended)) && [[ $w == --?* ]]; then
      entry=$(_tilepeek_find_option "${w%%=*}" "${known[@]}")
      [[ $entry == *=* && $w != *=* ]] && pending=$entry
    elif ((!ended)) && [[ $w == -?* ]]; then
      # Short options, bundled as getopt allows; a value may follow in
      # the same word or as the next.
      local j
      for ((j = 1; j < ${#w}; j++)); do
        entry=$(_tilepeek_find_option "-${w:j:1}" "${known[@]}")
        if [[ $entry == *=* ]]; then
          ((j == ${#w} - 1)) && pending=$entry
          break
        fi
      done
    elif [[ $program == tilepeek-export && -z $command ]]; then
      command=$w
      read -ra options <<<"$(_tilepeek_options "$program" "$command")"
    else
      ((operand++))
    fi
  done

  COMPREPLY=()
  if [[ -n $pending ]]; then # the value of the option before
    _tilepeek_value "${pending#*=}" "$cur"
    return
  fi
  if ((!ended)) && [[ $cur == --?*=* ]]; then # --name=value in one word
    entry=$(_tilepeek_find_option "${cur%%=*}" "${options[@]}")
    [[ $entry == *=* ]] || return
    _tilepeek_value "${entry#*=}" "${cur#*=}"
    # Where '=' does not break words, the candidates replace it all.
    if [[ ${COMP_WORDS[COMP_CWORD]} == --* ]]; then
      for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${cur%%=*}=${COMPREPLY[i]}
      done
    fi
    return
  fi
  if ((!ended)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]%%=*}" -- "$cur")
    return
  fi
  local -a kinds
  read -ra kinds <<<"$(_tilepeek_operands "$program" "$command")"
  ((operand < ${#kinds[@]})) && _tilepeek_value "${kinds[operand]}" "$cur"
}

complete -F _tilepeek_complete tilepeek tilepeek-export tilepeek-import \
  tilepeek-mkrom
