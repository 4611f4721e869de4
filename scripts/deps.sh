#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# and does nothing when all are there. Sourced or run by the other scripts.
set -euo pipefail

# Node.js from other sources than Debian (NodeSource's, say) comes with its
# own npm and API documentation, and its package conflicts with Debian's npm
# and nodejs-doc: where what they would bring is there, they count as
# installed.
already_there() {
  case $1 in
    nodejs) command -v node >/dev/null ;;
    npm) command -v npm >/dev/null ;;
    nodejs-doc) [ -f /usr/share/doc/nodejs/api/fs.html ] ;;
    *) return 1 ;;
  esac
}

missing=()
for package in "$@"; do
  already_there "$package" && continue
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
