#!/usr/bin/env bash
# The scripts name no package mirror: setup reads the mirror from the
# machine's own apt configuration. Fails when a script holds the host of any
# apt source of this machine, or any web address other than a local one.
set -euo pipefail
cd "$(dirname "$0")/../.."

hosts=$(apt-get indextargets --no-release-info --format '$(REPO_URI)' 2>/dev/null |
        sed -E 's|^[a-z+]+://([^/:]+).*|\1|' | sort -u)
status=0
for host in $hosts; do
  if grep -rnF "$host" scripts/; then
    echo "FAIL: scripts/ name the apt source host $host"; status=1
  fi
done
if grep -rnE '(https?|ftp)://' scripts/ | grep -vE '(https?|ftp)://(127\.0\.0\.1|localhost)([:/"]|$)' |
   grep -vE '(https?)://\$'; then
  echo "FAIL: scripts/ hold a web address that is not local"; status=1
fi
[ $status = 0 ] && echo "scripts/ name no mirror"
exit $status
