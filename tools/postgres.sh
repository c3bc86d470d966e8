#!/usr/bin/env bash
# A PostgreSQL server of its own for the SQL tests, from Debian's postgresql
# package: run as the unprivileged user postgres on a temporary directory,
# listening on 127.0.0.1 only, at a free port. Run as root.
#   eval "$(bash tools/postgres.sh start)"   # exports TICKSHEET_PGSQL and TICKSHEET_PGDATA
#   bash tools/postgres.sh stop "$TICKSHEET_PGDATA"
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres() { su postgres -s /bin/sh -c "$1"; }
case ${1:-} in
start)
  dir=$(mktemp -d /tmp/ticksheet-pg.XXXXXX)
  chown postgres "$dir"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # Trust on loopback: a throwaway server of the tests, with no data but theirs.
  as_postgres "$bin/initdb -D '$dir/data' -A trust -U ticksheet >'$dir/initdb.log'"
  as_postgres "$bin/pg_ctl -D '$dir/data' -l '$dir/server.log' -w -o \"-p $port -k '$dir' -c listen_addresses=127.0.0.1\" start >/dev/null"
  as_postgres "$bin/createdb -h 127.0.0.1 -p $port -U ticksheet ticksheet"
  echo "export TICKSHEET_PGSQL='host=127.0.0.1 port=$port dbname=ticksheet user=ticksheet' TICKSHEET_PGDATA='$dir'"
  ;;
stop)
  [ -d "${2:-}/data" ] || { echo "postgres.sh: no server in '${2:-}'" >&2; exit 2; }
  as_postgres "$bin/pg_ctl -D '$2/data' -m fast -w stop >/dev/null"
  rm -rf "$2"
  ;;
*)
  echo "usage: postgres.sh start | stop DIR" >&2
  exit 2
  ;;
esac
