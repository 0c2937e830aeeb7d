# shellcheck shell=bash
# Debian systems in chroots, made with debootstrap from Debian's archive: the Debian 11
# system that scripts/release.sh builds the Linux release in, and the fresh systems on which
# scripts/check-packages.sh runs the packages. Sourced by both, as root, with $root set to
# the checkout. What is kept between runs lies under build/chroots/:
#   debs/            the packages debootstrap and apt downloaded, for the next system
#   minbase-SUITE/   one `debootstrap --variant=minbase SUITE`, never used itself: each system
#                    is a copy, as fresh as a new debootstrap; made anew after a week

debian_mirror="http://deb.debian.org/debian"
# shellcheck disable=SC2154 # $root is the sourcing script's
chroots="$root/build/chroots"
# What is mounted in the systems, taken down by chroot_unmount_all.
chroot_mounts=()

# Unmounts, last first, what chroot_mount_proc mounted. For the scripts' EXIT trap.
chroot_unmount_all() {
  local index
  for ((index = ${#chroot_mounts[@]} - 1; index >= 0; index--)); do
    umount "${chroot_mounts[index]}" 2>/dev/null || umount -l "${chroot_mounts[index]}" || true
  done
  chroot_mounts=()
}

# Mounts a proc file system in the system at $1, as every real system has one.
chroot_mount_proc() {
  mount -t proc proc "$1/proc"
  chroot_mounts+=("$1/proc")
}

# Removes the system at $1, after unmounting whatever is still mounted in it, so that rm
# never walks into a mounted file system.
chroot_remove() {
  local dir="$1" target
  [ -e "$dir" ] || return 0
  while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target"
  done < <(awk -v prefix="$dir/" 'index($2, prefix) == 1 { print $2 }' /proc/self/mounts | sort -r)
  rm -rf --one-file-system "$dir"
}

# True when the file $1 exists and is less than a week old.
chroot_fresh() {
  [ -e "$1" ] && [ -z "$(find "$1" -mmin +10080)" ]
}

# Makes the kept debootstrap of the Debian suite $1 when there is none or it is a week old;
# one process at a time, so that the scripts can make it early, in the background.
debian_pristine() {
  local suite="$1"
  local pristine="$chroots/minbase-$suite" lock
  mkdir -p "$chroots/debs"
  exec {lock}>"$pristine.lock"
  flock "$lock"
  if ! chroot_fresh "$pristine.done"; then
    echo "== debootstrap --variant=minbase $suite (log: $pristine.log)"
    rm -f "$pristine.done"
    chroot_remove "$pristine"
    if ! debootstrap --variant=minbase --cache-dir="$chroots/debs" "$suite" "$pristine" \
           "$debian_mirror" >"$pristine.log" 2>&1 </dev/null; then
      tail -n 20 "$pristine.log" >&2
      exec {lock}>&-
      return 1
    fi
    # The downloaded packages stay in debs/ only.
    rm -f "$pristine"/var/cache/apt/archives/*.deb
    touch "$pristine.done"
  fi
  exec {lock}>&-
}

# Makes $2 a fresh minbase system of the Debian suite $1: a copy of the kept debootstrap.
debian_minbase() {
  local suite="$1" dir="$2"
  debian_pristine "$suite" || return
  chroot_remove "$dir"
  rm -f "$dir.log"
  cp -a "$chroots/minbase-$suite" "$dir"
}

# apt-get with the arguments after $1 in the system at $1: no questions, no standard input,
# the packages of build/chroots/debs at hand and those it downloads kept there. dpkg skips
# its fsync calls: a system made here is thrown away rather than repaired after a crash.
# What apt and dpkg say goes to $1.log, and its end to standard error when apt fails.
chroot_apt() {
  local dir="$1" status=0
  shift
  find "$chroots/debs" -maxdepth 1 -name '*.deb' -exec ln -f -t "$dir/var/cache/apt/archives" {} +
  DEBIAN_FRONTEND=noninteractive chroot "$dir" apt-get -q -y -o Dpkg::Use-Pty=0 \
    -o Dpkg::Options::=--force-unsafe-io "$@" </dev/null >>"$dir.log" 2>&1 || status=$?
  find "$dir/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec ln -f -t "$chroots/debs" {} +
  if [ "$status" -ne 0 ]; then
    echo "apt-get $* failed in $dir:" >&2
    tail -n 20 "$dir.log" >&2
  fi
  return "$status"
}
