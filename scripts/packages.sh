# shellcheck shell=bash disable=SC2034 # the lists are read by the scripts that source this
# Debian packages, sourced by run.sh and test.sh.

# To build the tool.
BUILD_PACKAGES=(
  cmake g++ make pkg-config
  nettle-dev libcurl4-openssl-dev zlib1g-dev libqrencode-dev
  libcli11-dev libmicrohttpd-dev libsqlite3-dev libpq-dev nlohmann-json3-dev
  scdoc
)

# To make the release packages (scripts/release.sh) besides building: the unit tests, and
# CPack's Debian package with its computed dependencies; on Linux, debootstrap for the
# Debian 11 system the release is built in, and git, which names the files copied there.
RELEASE_PACKAGES=(
  libgtest-dev dpkg-dev file debootstrap git
)

# Debian 11 packages of that system (scripts/release.sh): the compilers, the libraries the
# tool links and the tools of its build, unit tests and packages. Not CMake, which comes
# from the machine, nor curl's headers (see release.sh).
RELEASE_SYSTEM_PACKAGES=(
  g++ make pkg-config nettle-dev zlib1g-dev scdoc
  libgtest-dev libgmock-dev dpkg-dev file
)

# The Windows release and its tests, cross-built here (scripts/windows-deps.sh, preset
# windows-release) and run under Wine; dpkg-dev unpacks Debian's source packages, zip and
# osslsigncode make and sign the release archive.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev zip osslsigncode
)

# To build and run the tests.
TEST_PACKAGES=(
  clang libgtest-dev
  python3 python3-pytest python3-pil python3-h2
  faketime zbar-tools zxing-cpp-tools
  openssl util-linux mount ca-certificates
  lintian groff man-db mandoc
  # The libc++ build, and the online tests against Debian's GnuTLS flavour of libcurl.
  libc++-14-dev libc++abi-14-dev libcurl3-gnutls
  # The fuzz targets (scripts/fuzz.sh): clang's libFuzzer and sanitizer runtimes.
  libclang-rt-14-dev
  # The registry's end-to-end tests: the proxy in front of it, a load beside a backup, and
  # its status page in a real browser.
  nginx-light wrk chromium chromium-driver python3-selenium
  # Its PostgreSQL store: real servers for the tests (never the 15/main cluster Debian
  # makes), and Patroni with etcd for the failover setup.
  postgresql-15 patroni etcd-server
  # The registry's package: its unit checked by systemd-analyze (systemd itself does not run).
  systemd
  # Each end-to-end run's own network namespace: ip brings its loopback interface up.
  iproute2
  # The workflows read and their steps' shell checked on Linux, and curl to fetch the
  # scdoc archive the macOS build is tested with; every shell script and Python file
  # checked, and the C++ files' formatting (scripts/lint.sh, which asks git for the files).
  python3-yaml shellcheck pyflakes3 clang-format-14 git curl
)
