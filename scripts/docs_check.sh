#!/usr/bin/env bash
# Runs the commands that README.md and docs/installing.md show for setting up,
# building and installing (their code blocks marked for this script), as
# written, one line at a time in this tree, and fails on the first that fails.
# Two things are stood in for, as a machine that CI shares allows:
#   - `sudo apt install`: a package file (./....deb) is checked with dpkg-deb,
#     not installed; a package from Debian is installed by scripts/deps.sh;
#   - a line that .ci/run itself runs, as a stage of its own (scripts/test.sh),
#     is not run a second time here.
# CI runs it after the checks that build the same trees (package_check.sh,
# wine_check.sh), so its builds find little left to do.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-docs-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$scratch"

/usr/bin/python3 - "$scratch" <<'PYTHON'
import pathlib, sys
sys.path.insert(0, "tests/docs")
import doc_blocks
out = pathlib.Path(sys.argv[1])
for number, block in enumerate(doc_blocks.taken("scripts/docs_check.sh", "README.md", "docs/installing.md")):
    if block.language != "sh":
        sys.exit(f"{block.where()}: a {block.language} block, which this script does not take")
    (out / f"{number:02}.sh").write_text(f"# {block.where()}\n{block.text}")
PYTHON

cat > "$scratch/sudo.sh" <<'SHELL'
sudo() {
  [[ $# -gt 2 && $1 == apt && $2 == install ]] || { echo "docs_check.sh stands in for sudo apt install only" >&2; return 1; }
  shift 2
  local package
  for package; do
    if [[ $package == *.deb ]]; then
      dpkg-deb --info "$package" > /dev/null
    else
      scripts/deps.sh "$package"
    fi
  done
}
SHELL

# .ci/run's lines, each stage's command without the stage's name.
ci_lines=$(sed -E 's/ *#.*$//; s/^ *stage "[^"]*" //' .ci/run)
for block in "$scratch"/[0-9]*.sh; do
  echo "== $(head -1 "$block" | cut -c3-)"
  while IFS= read -r line; do
    command=$(sed 's/ *#.*$//' <<< "$line")
    [[ -n ${command// } ]] || continue
    if grep -qxF -- "$command" <<< "$ci_lines"; then
      echo "\$ $command    (.ci/run runs it)"
      continue
    fi
    echo "\$ $command"
    bash -euo pipefail -c "source '$scratch/sudo.sh'; $line" > "$scratch/command.log" 2>&1 ||
      { cat "$scratch/command.log" >&2; echo "docs_check.sh: this command failed: $command" >&2; exit 1; }
  done < <(tail -n +2 "$block")
done
echo "the documented set-up, build and install commands run as written"
