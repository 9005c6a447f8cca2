# Sourced by the scripts that work in a clean Debian root (the package's install test, the tests on
# another Debian release). The base root is made once with debootstrap (minbase) from the mirror
# this machine's apt uses and kept in TARNEL_ROOT_CACHE; each run works on an overlay of it in a
# mount and pid namespace of its own, so it starts clean and leaves the cached root as it was.
# debootstrap is installed when a root is to be made and it is missing. The caller defines
# skip REASON, which ends the run as skipped. Needs root.

# debootstrap, chroot and the like are in /usr/sbin and /sbin, which a user's PATH may lack.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
root_cache=${TARNEL_ROOT_CACHE:-/var/cache/tarnel-roots}

# This machine's Debian release by its code name (bookworm, trixie), empty elsewhere.
this_release() { (. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_CODENAME:-}") || true; }

# "URI SUITE COMPONENTS..." for each Debian source apt uses here, one-line or deb822 format.
apt_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { sub(/^deb +(\[[^]]*\] +)?/, ""); print }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk '
      function flush(  i, j, n, m, u, s) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j], comps
        }
        types = uris = suites = comps = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "") }
      key == "types" { types = $0 }
      key == "uris" { uris = $0 }
      key == "suites" { suites = $0 }
      key == "components" { comps = $0 }
      key == "enabled" { enabled = tolower($0) }
      END { flush() }' "$f"
  done
  return 0
}

# The sources of SUITE as this machine's apt has them: its own, or those of this machine's release
# with the suite renamed (bookworm-updates becomes trixie-updates), so the root sees the same
# mirrors.
suite_sources() {  # SUITE
  local here
  here=$(this_release)
  apt_sources | awk -v suite="$1" -v here="$here" '
    $2 ~ "^" suite "($|-)" { print; found = 1; next }
    here != "" && $2 ~ "^" here "($|-)" { sub("^" here, suite, $2); renamed[++n] = $0 }
    END { if (!found) for (i = 1; i <= n; i++) print renamed[i] }'
}

# Sets base_root to the cached base root of SUITE, made first when there is none. Skips where the
# mirror cannot be reached or debootstrap is missing.
make_base_root() {  # SUITE
  local suite=$1 mirror release new
  mirror=$(suite_sources "$suite" | awk -v suite="$suite" '$2 == suite { print $1; exit }')
  [ -n "$mirror" ] || skip "apt here has no Debian source to take $suite from"
  release=$(mktemp)
  /usr/lib/apt/apt-helper -o Acquire::Retries=0 -o Acquire::http::Timeout=20 \
    download-file "$mirror/dists/$suite/Release" "$release" >/dev/null 2>&1 \
    || { rm -f "$release"; skip "the package mirror $mirror cannot be reached"; }
  rm -f "$release"
  base_root=$root_cache/$suite
  mkdir -p "$root_cache"
  exec 9>"$root_cache/lock"
  flock 9  # one run makes the root; the others wait for it
  if [ ! -d "$base_root" ]; then
    command -v debootstrap >/dev/null || "$(dirname "${BASH_SOURCE[0]}")/install-deps.sh" debian-root
    new=$base_root.new
    printf '== debootstrap %s (minbase) from %s into %s, once\n' "$suite" "$mirror" "$base_root"
    rm -rf "$new"
    debootstrap --variant=minbase "$suite" "$new" "$mirror" >"$root_cache/debootstrap-$suite.log" 2>&1 \
      || { tail -n 20 "$root_cache/debootstrap-$suite.log"; echo "debootstrap failed"; exit 1; }
    suite_sources "$suite" | awk '{ print "deb", $0 }' >"$new/etc/apt/sources.list"
    # Services that packages install are not started in a root that has no init.
    printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
    chmod +x "$new/usr/sbin/policy-rc.d"
    rm -rf "$new"/var/cache/apt/archives/*.deb
    mv "$new" "$base_root"
  fi
  flock -u 9
  exec 9>&-
  mkdir -p "$root_cache/archives-$suite/partial"
}

# Inside a mount namespace of the caller's own (unshare --mount --propagation private --pid
# --fork): ROOT becomes an overlay of BASE with its changes in WORK, with /proc, /sys, /dev, a
# /dev/shm, /run and /tmp of its own, and apt's downloads kept between runs.
mount_root() {  # BASE WORK ROOT SUITE
  local base=$1 work=$2 root=$3 suite=$4
  mkdir -p "$work/upper" "$work/overlay-work" "$root"
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount --bind "$root_cache/archives-$suite" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# Runs a command in ROOT as its root user, with a clean environment.
command_in_root() {  # ROOT COMMAND...
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
