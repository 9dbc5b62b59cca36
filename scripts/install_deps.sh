#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, only where something is missing, so a
# second run is quick. Run as root on Debian 12 (amd64).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev lld llvm valgrind python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

apt_install() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

if ((${#missing[@]})); then
  echo "install_deps: installing ${missing[*]}"
  apt_install "${missing[@]}"
fi

# Wine runs 32-bit Linux programs. Some kernels (paravirtualised ones among them) cannot run
# 32-bit code at all; there those programs go through qemu's user-mode emulator, registered with
# binfmt_misc. qemu before 8 maps memory so slowly that each Wine process takes minutes to
# start, so the emulator comes from Debian's bookworm-backports.
qemu_major() { qemu-i386-static --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p'; }
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  if [ "$(qemu_major)" = "" ] || [ "$(qemu_major)" -lt 8 ]; then
    echo "install_deps: this kernel cannot run 32-bit programs; installing qemu-user-static"
    . /etc/os-release
    list=/etc/apt/sources.list.d/${VERSION_CODENAME}-backports.list
    if [ ! -f "$list" ]; then
      # The backports suite comes from the same Debian archive the machine already uses.
      archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
        awk -v release="$VERSION_CODENAME" '$2 == release { print $1; exit }')
      if [ -z "$archive" ]; then
        echo "install_deps: no Debian source for $VERSION_CODENAME is configured in apt" >&2
        exit 1
      fi
      echo "deb ${archive} ${VERSION_CODENAME}-backports main" > "$list"
    fi
    apt_install -t "${VERSION_CODENAME}-backports" qemu-user-static
  fi
  if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    # ELF, 32-bit, little endian, executable or shared object, machine i386.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      > /proc/sys/fs/binfmt_misc/register
  fi
  /usr/lib/wine/wine --version >/dev/null
fi
