#!/usr/bin/env bash
# Installs the Debian packages Tarvex needs; does nothing when all are present.
#   install-deps.sh programs   what building and running the programs needs (`make run`)
#   install-deps.sh            that and what the tests and benchmarks need, with the npm
#                              package the chart pages' browser check serves (`make test`,
#                              `make bench`)
#   install-deps.sh --list [programs]   prints the packages it would see to, one a line
set -euo pipefail
list_only=0
if [ "${1:-}" = --list ]; then
  list_only=1
  shift
fi
scope=${1:-all}
case "$scope" in
  programs | all) ;;
  *) echo "install-deps.sh: unknown scope \"$scope\" (programs or nothing)" >&2; exit 2 ;;
esac
# The programs: the compiler and build tools, the libraries the libraries and
# apps link (zlib, Boost.Regex, RapidJSON, OpenSSL, argon2, libcurl, the ODBC
# driver manager's headers, the MongoDB C driver of the MongoDB back end, and
# wxWidgets on GTK 3 with pango, cairo and Xlib for tv4gl's window with
# fontconfig's DejaVu faces, GDK's headers for TVDEV's keyboard layout),
# python3 and curl for the web example `make run` shows.
programs=(build-essential cmake ninja-build pkg-config python3
      zlib1g-dev libboost-regex-dev rapidjson-dev libssl-dev libargon2-dev
      libcurl4-openssl-dev openssl
      unixodbc-dev libmongoc-dev
      libwxgtk3.2-dev libpango1.0-dev libcairo2-dev libx11-dev libgtk-3-dev fonts-dejavu-core
      curl)
# The tests and the benchmarks: their frameworks, peers and tools.
checks=(libgtest-dev libgmock-dev libbenchmark-dev
      python3-geographiclib libpcre2-dev
      liblmdb-dev libsqlite3-dev libdb-dev
      lua5.4 valgrind tmux procps sqlite3
      iproute2   # ss -K cuts a record-file service connection in its node test
      socat   # the peer of bench/bench_net.py (1 GB through one connection)
      python3-pandas   # a peer of bench/bench_cluster_import.sh
      python3-numpy python3-scipy            # the column statistics' oracle and benchmark peers
      chromium chromium-driver python3-selenium   # chart pages drawn in a real browser
      python3-pymongo   # the peer of bench/bench_mongo.py (the tests do not need it)
      clang-14   # the fuzz build's compiler: `make test` checks its code compiles with it
      # The ODBC and MongoDB back ends' peers: the driver manager's headers (it is
      # loaded with dlopen), its PostgreSQL and SQLite drivers, a PostgreSQL 15
      # server the tests start privately, and the connector's and benchmark's peers.
      unixodbc odbc-postgresql libsqliteodbc postgresql
      python3-bson python3-mongomock python3-psycopg2
      python3-aiosmtpd swaks libnet-ssleay-perl   # the SMTP peers of the mail tests (swaks --tls needs the last)
      # The web server's peers (curl, of the programs' list, for its tests):
      # php-cgi as a second kind of CGI program, nginx and wrk for its benchmark.
      php-cgi nginx wrk
      # The window shell's tests run under Xvfb, read the window back with xwd
      # and through Xlib, drive it with xdotool, see which windows are shown
      # with xwininfo (x11-utils) and read the clipboard with xclip; its
      # benchmark's peer is xterm.
      xvfb xauth xdotool x11-apps x11-utils xclip
      xterm
      python3-tk   # a foreign window (tkinter) over TVDEV's in the journal playback test
      poppler-utils   # pdftotext reads back what the window test printed to a PDF
      python3-gunicorn   # the WSGI server beside the handler programs in their benchmark
      vim highlight   # the editor core's peers in bench/bench_ide.sh (reading, substituting, colouring)
      ripgrep)   # Find in Files' second peer in bench/bench_ide.sh (grep is the first)
pkgs=("${programs[@]}")
[ "$scope" = all ] && pkgs+=("${checks[@]}")
if ((list_only)); then
  printf '%s\n' "${pkgs[@]}"
  exit 0
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "$scope" = programs ] || command -v npm >/dev/null || missing+=(nodejs npm)   # Chart.js for the chart pages' browser check
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$scope" = programs ] && exit 0
# Chart.js from npm, at the version tests/charts/package-lock.json pins, for
# tests/charts/browser_check.py.
charts="$(dirname "$0")/../tests/charts"
if [ ! -f "$charts/node_modules/chart.js/package.json" ] ||
   ! grep -q "\"version\": \"$(sed -n 's/.*"chart.js": "\(.*\)".*/\1/p' "$charts/package.json")\"" \
        "$charts/node_modules/chart.js/package.json"; then
  echo "installing: chart.js (npm)"
  (cd "$charts" && npm ci --no-audit --no-fund --loglevel=error)
fi
