#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package builds it, and it
# is checked from outside (its name, control fields, files) and from inside
# (unpacked into a scratch root with dpkg-deb -x: each program's version,
# one real export, the man pages, changelog and completion), then by
# lintian where it is installed.
#   package_test.bash [BUILD_DIR]   (default build/)
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-${BUILD_DIR:-$top/build}}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$(BUILD_DIR=$build "$top/scripts/package") || { echo "FAIL: scripts/package" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/package/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ $deb == "$build/tilepeek_${version}_${arch}.deb" && -f $deb ]] ||
  fail "the package is '$deb', not $build/tilepeek_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tilepeek ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Section) == graphics ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *' <'*@*'>' ]] || fail "Maintainer: $(field Maintainer)"
# Found by dpkg-shlibdeps from the programs themselves.
for library in liballegro4.4 libx11-6 libpng16-16 zlib1g libc6 libstdc++6; do
  [[ ", $(field Depends)," == *", $library ("*")"*","* ||
    ", $(field Depends)," == *", $library,"* ]] || fail "Depends lacks $library: $(field Depends)"
done
description=$(field Description)
[[ $(head -n1 <<<"$description") != *tilepeek-export* &&
  $(wc -l <<<"$description") -gt 5 && $description == *tilepeek-import* ]] ||
  fail "Description: $description"

# Exactly these files, owned by root, man pages and changelog compressed.
expected=$(
  cat <<'FILES'
-rwxr-xr-x root/root usr/bin/tilepeek
-rwxr-xr-x root/root usr/bin/tilepeek-export
-rwxr-xr-x root/root usr/bin/tilepeek-import
-rwxr-xr-x root/root usr/bin/tilepeek-mkrom
-rw-r--r-- root/root usr/share/bash-completion/completions/tilepeek
lrwxrwxrwx root/root usr/share/bash-completion/completions/tilepeek-export -> tilepeek
lrwxrwxrwx root/root usr/share/bash-completion/completions/tilepeek-import -> tilepeek
lrwxrwxrwx root/root usr/share/bash-completion/completions/tilepeek-mkrom -> tilepeek
-rw-r--r-- root/root usr/share/doc/tilepeek/README.md.gz
-rw-r--r-- root/root usr/share/doc/tilepeek/catalogue-format.md.gz
-rw-r--r-- root/root usr/share/doc/tilepeek/catalogue.schema.json
-rw-r--r-- root/root usr/share/doc/tilepeek/changelog.gz
-rw-r--r-- root/root usr/share/doc/tilepeek/copyright
-rw-r--r-- root/root usr/share/man/man1/tilepeek-export.1.gz
-rw-r--r-- root/root usr/share/man/man1/tilepeek-import.1.gz
-rw-r--r-- root/root usr/share/man/man1/tilepeek-mkrom.1.gz
-rw-r--r-- root/root usr/share/man/man1/tilepeek.1.gz
FILES
)
listed=$(dpkg-deb -c "$deb" | grep -v '^d' |
  awk '{ $3 = $4 = $5 = ""; print }' | sed 's/   */ /; s| \./| |' | sort)
[[ $listed == "$(sort <<<"$expected")" ]] ||
  fail "the package holds:"$'\n'"$listed"$'\n'"not:"$'\n'"$expected"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
usr=$root/usr
for program in tilepeek tilepeek-export tilepeek-import tilepeek-mkrom; do
  out=$("$usr/bin/$program" --version)
  [[ $out == "$program $version" ]] || fail "$program --version: '$out'"
  page=$(zcat "$usr/share/man/man1/$program.1.gz" | head -n1)
  [[ $page == ".TH "*"\"tilepeek $version\""* ]] ||
    fail "the man page of $program is not of version $version: $page"
done

# One real export, from the packaged programs alone: the same bytes as
# the tested build's, when there is one.
(
  cd "$scratch" &&
    "$usr/bin/tilepeek-mkrom" --quiet demo.smc &&
    "$usr/bin/tilepeek-export" sheet demo.smc sheet.png --range 0-59 \
      --columns 10 --background checker --quiet
) || fail "the packaged programs cannot export a sheet"
[[ $(head -c 8 "$scratch/sheet.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  fail "sheet.png is not a PNG file"
if [[ -x $build/tilepeek-export ]]; then
  "$build/tilepeek-export" sheet "$scratch/demo.smc" "$scratch/built.png" \
    --range 0-59 --columns 10 --background checker --quiet &&
    cmp -s "$scratch/sheet.png" "$scratch/built.png" ||
    fail "the packaged export differs from the build's"
fi

doc=$usr/share/doc/tilepeek
zcat "$doc/changelog.gz" >"$scratch/changelog"
[[ $(dpkg-parsechangelog -l "$scratch/changelog" -S Version) == "$version" ]] ||
  fail "changelog.gz is not of version $version"
# The catalogue's documents as they are in the source, where the man pages
# say they are.
zcat "$doc/catalogue-format.md.gz" | cmp -s - "$top/docs/catalogue-format.md" ||
  fail "catalogue-format.md.gz is not docs/catalogue-format.md"
cmp -s "$doc/catalogue.schema.json" "$top/docs/catalogue.schema.json" ||
  fail "catalogue.schema.json is not docs/catalogue.schema.json"
for program in tilepeek tilepeek-export tilepeek-import; do
  for named in /usr/share/doc/tilepeek/catalogue-format.md.gz \
    /usr/share/doc/tilepeek/catalogue.schema.json; do
    zcat "$usr/share/man/man1/$program.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g' |
      tr '\n' ' ' | grep -qF "$named" ||
      fail "the man page of $program does not name $named"
    [[ -f $root$named ]] || fail "$named, named by the man pages, is not in the package"
  done
done
[[ $(head -n1 "$doc/copyright") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
  fail "copyright is not in the machine-readable format"

# The completion as bash-completion loads it: by the program's name.
for words in 'tilepeek demo.s' 'tilepeek-export info demo.s' \
  'tilepeek-import demo.s' 'tilepeek-mkrom demo.s'; do
  read -ra words <<<"$words"
  got=$(
    cd "$scratch" && source "$usr/share/bash-completion/completions/${words[0]}" &&
      COMP_WORDS=("${words[@]}") && COMP_CWORD=$((${#words[@]} - 1)) &&
      COMPREPLY=() && _tilepeek_complete "${words[0]}" demo.s "${words[-2]}" &&
      echo "${COMPREPLY[*]}"
  )
  [[ $got == demo.smc ]] || fail "completion of ${words[*]}: '$got'"
done

# And through bash-completion's own loader, where it is installed.
loader=/usr/share/bash-completion/bash_completion
if [[ -f $loader ]]; then
  for program in tilepeek tilepeek-export tilepeek-import tilepeek-mkrom; do
    XDG_DATA_DIRS=$usr/share bash -c 'source "$1" && __load_completion "$2" &&
      complete -p "$2"' loader "$loader" "$program" >/dev/null 2>&1 ||
      fail "bash-completion does not load the completion of $program"
  done
fi

if command -v lintian >/dev/null; then
  # Each warning left must be explained in the README's list.
  lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1
  status=$?
  report=$(grep -v '^running with root privileges' "$scratch/lintian")
  [[ -z $report ]] || echo "$report"
  [[ $status == 0 ]] || fail "lintian reports errors"
  for tag in $(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' <<<"$report" | sort -u); do
    grep -q "\`$tag\`" "$top/README.md" || fail "lintian warns $tag; the README does not say why"
  done
else
  echo "package: lintian is not installed; not run" >&2
fi

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes) passed"
